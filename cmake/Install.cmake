# Installation (make install) and the Debian package (make package).
#
#   bin/tessarine, bin/tessarine-cli
#   share/tessarine/          the files the program looks for beside itself when it is not in
#                             its build folder: Samples/, HAND-M.CUR, drag.ico (and an optional
#                             skin file x/o.cjs, which is not shipped)
#   share/applications/tessarine.desktop, share/metainfo/com.quillmere.tessarine.metainfo.xml,
#   share/mime/packages/tessarine.xml, share/icons/hicolor/NxN/apps/tessarine.png,
#   share/man/man1/tessarine.1.gz, share/man/man1/tessarine-cli.1.gz,
#   share/doc/tessarine/copyright, share/doc/tessarine/changelog.Debian.gz
#
# Every destination is relative, so that `cmake --install --prefix` and DESTDIR decide where.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(TESSARINE_ICON_SIZES 16 22 24 32 48 64 128 256)
set(icon_dir ${CMAKE_BINARY_DIR}/icons)
set(icon_files)
foreach(size ${TESSARINE_ICON_SIZES})
  list(APPEND icon_files ${icon_dir}/hicolor/${size}x${size}/apps/tessarine.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/make_icons.py --out ${icon_dir}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make_icons.py
  COMMENT "Drawing the program icon at the icon theme's sizes"
  VERBATIM)

set(desktop_dir ${CMAKE_SOURCE_DIR}/resources/desktop)
configure_file(${desktop_dir}/com.quillmere.tessarine.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/desktop/com.quillmere.tessarine.metainfo.xml @ONLY)

set(man_pages)
foreach(page tessarine tessarine-cli)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
    COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/man/${page}.1
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1
    VERBATIM)
  list(APPEND man_pages ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
endforeach()

# The package's copyright file (machine-readable) and Debian changelog. The package is not
# native (its version carries a Debian revision), so the changelog is changelog.Debian.gz.
set(TESSARINE_PACKAGE_RELEASE 1)
set(TESSARINE_PACKAGE_VERSION ${PROJECT_VERSION}-${TESSARINE_PACKAGE_RELEASE})
set(TESSARINE_MAINTAINER "Tessarine developers <${TESSARINE_SUPPORT_ADDRESS}>")
execute_process(COMMAND date -u -R -d ${TESSARINE_RELEASE_DATE} OUTPUT_VARIABLE TESSARINE_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(debian_dir ${CMAKE_SOURCE_DIR}/resources/debian)
configure_file(${debian_dir}/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${debian_dir}/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
  COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/debian/changelog.Debian
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian
  VERBATIM)

add_custom_target(desktop_files ALL DEPENDS ${icon_files} ${man_pages} ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)

include(GNUInstallDirs)
install(TARGETS tessarine tessarine-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SAMPLE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/tessarine/Samples)
install(FILES resources/HAND-M.CUR resources/drag.ico DESTINATION ${CMAKE_INSTALL_DATADIR}/tessarine)
install(FILES ${desktop_dir}/tessarine.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/desktop/com.quillmere.tessarine.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${desktop_dir}/tessarine-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME tessarine.xml)
install(DIRECTORY ${icon_dir}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tessarine)

# A direct install (no DESTDIR, as `sudo make install`) updates the desktop's caches; a
# package leaves that to the system's triggers.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    set(share "${CMAKE_INSTALL_PREFIX}/share")
    find_program(update_mime update-mime-database)
    find_program(update_desktop update-desktop-database)
    find_program(update_icons gtk-update-icon-cache)
    if(update_mime)
      execute_process(COMMAND ${update_mime} "${share}/mime")
    endif()
    if(update_desktop)
      execute_process(COMMAND ${update_desktop} -q "${share}/applications")
    endif()
    if(update_icons)
      execute_process(COMMAND ${update_icons} -q -t "${share}/icons/hicolor")
    endif()
  endif()
]])

# The Debian package: build/tessarine_<version>-<revision>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessarine)
set(CPACK_PACKAGE_VENDOR Quillmere)
set(CPACK_PACKAGE_CONTACT "${TESSARINE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TESSARINE_PACKAGE_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "list the document properties of many spreadsheet workbooks in one table")
# Every format the program reads (README.md lists them), each line within 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tessarine reads the document properties of many spreadsheet workbooks at once\n\
(title, subject, author, company, dates, revision, editing time, number of\n\
worksheets, ...) and lays them out as a table that can be saved as a text\n\
report, copied or opened as a new workbook. It reads the files itself, telling\n\
each format by its content:\n\
 - .xlsx, .xlsm, .xltx, .xltm, .xlam and .xlsb;\n\
 - .xls, .xlt and .xla (BIFF8 and BIFF5/7), and Excel 2, 3 and 4 files;\n\
 - OpenDocument spreadsheets (.ods, .ots, flat .fods);\n\
 - XML Spreadsheet 2003 (.xml);\n\
 - web pages (.htm, .html) and web archives (.mht, .mhtml);\n\
 - text: CSV, tab-separated, SYLK (.slk) and DIF.\n\
tessarine-cli does the same job for scripts and prints JSON Lines.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so not found by dpkg-shlibdeps: the window system's platform plugin, and
# libpq for tessarine-cli's PostgreSQL store.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libpq5")
# A CJK font for the Japanese example's name (and any other), Arial's metrics, and the
# desktop's "open" for exported workbooks.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-liberation2, xdg-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)
