# Installation (make install) and the Debian package (make package).
#
#   bin/tessarine, bin/tessarine-cli
#   share/tessarine/          the files the program looks for beside itself when it is not in
#                             its build folder: Samples/, HAND-M.CUR, drag.ico (and an optional
#                             skin file x/o.cjs, which is not shipped)
#   share/applications/tessarine.desktop, share/metainfo/com.quillmere.tessarine.metainfo.xml,
#   share/mime/packages/tessarine.xml, share/icons/hicolor/NxN/apps/tessarine.png,
#   share/man/man1/tessarine.1.gz, share/man/man1/tessarine-cli.1.gz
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

add_custom_target(desktop_files ALL DEPENDS ${icon_files} ${man_pages})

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

# The Debian package: build/tessarine_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessarine)
set(CPACK_PACKAGE_VENDOR Quillmere)
set(CPACK_PACKAGE_CONTACT "Tessarine developers <${TESSARINE_SUPPORT_ADDRESS}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "list the document properties of many spreadsheet workbooks in one table")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tessarine reads the document properties of many spreadsheet workbooks at once (title,\n\
subject, author, company, dates, revision, editing time, number of worksheets, ...) and lays\n\
them out as a table that can be saved as a text report, copied or opened as a new workbook.\n\
It reads .xlsx, .xlsm, .xltx, .xltm, .xlam, .xlsb and .xls files itself. tessarine-cli\n\
does the same job for scripts and prints JSON Lines.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so not found by dpkg-shlibdeps: the window system's platform plugin.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# A CJK font for the Japanese example's name (and any other), Arial's metrics, and the
# desktop's "open" for exported workbooks.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-liberation2, xdg-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)
