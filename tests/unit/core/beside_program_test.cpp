// Where the program finds the files it keeps beside itself: its own folder first (a build
// folder), then ../share/tessarine relative to it (an installed program).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/shell_helpers.h"
#include "fakes/fake_platform.h"
#include "filelist/samples.h"
#include "unit/core/filelist_tree.h"

using namespace tess;

namespace {

using fixtures::TempTree;

// Each case gets a fresh tree whose bin folder is the program's folder, so ../share/tessarine from
// it is share/tessarine under the root; expected paths are taken from that root.
TEST(BesideProgram, ProgramFolderFirstThenShareThenTheProgramFolderPath) {
  struct Case {
    const char* name;
    std::vector<const char*> files;  // made under the tree's root
    const char* relative;
    const char* expected;  // relative to the root
  };
  // In the "neither" and "another name" cases no file exists at the expected bin path, so the
  // result is still the program folder's path, not a proof that the file is there.
  const Case cases[] = {
      {"build folder", {"bin/HAND-M.CUR"}, "HAND-M.CUR", "bin/HAND-M.CUR"},
      {"installed", {"share/tessarine/HAND-M.CUR"}, "HAND-M.CUR", "share/tessarine/HAND-M.CUR"},
      {"both: the program folder wins",
       {"bin/drag.ico", "share/tessarine/drag.ico"},
       "drag.ico",
       "bin/drag.ico"},
      {"neither: the program folder's path", {"share/tessarine/drag.ico"}, "HAND-M.CUR", "bin/HAND-M.CUR"},
      {"a folder", {"share/tessarine/Samples/a.xlsx"}, "Samples", "share/tessarine/Samples"},
      {"a path below a folder", {"share/tessarine/x/o.cjs"}, "x/o.cjs", "share/tessarine/x/o.cjs"},
      {"share of another name is not looked at", {"share/other/HAND-M.CUR"}, "HAND-M.CUR", "bin/HAND-M.CUR"},
  };
  for (const Case& c : cases) {
    // A new tree per case, so files made for one case can't be found by the next.
    TempTree t;
    // bin is made even in cases that put no file in it, since the fake platform takes it as the
    // program's folder.
    t.folder(QStringLiteral("bin"));
    for (const char* f : c.files) t.file(QString::fromUtf8(f));
    fakes::FakePlatform fake;
    const Platform p = fake.platform(t.path(QStringLiteral("bin")));
    EXPECT_EQ(BesideProgram(p, QString::fromUtf8(c.relative)), t.path(QString::fromUtf8(c.expected)))
        << c.name;
  }
}

// Same lookup in an installed layout, usr/bin beside usr/share/tessarine, through the sample
// functions.
TEST(BesideProgram, InstalledExamplesAreRecordedAndLoadedFromShare) {
  TempTree t;
  t.folder(QStringLiteral("usr/bin"));
  const QString a = t.file(QStringLiteral("usr/share/tessarine/Samples/a.xlsx"));
  const QString b = t.file(QStringLiteral("usr/share/tessarine/Samples/b.xls"));
  fakes::FakePlatform fake;
  const Platform p = fake.platform(t.path(QStringLiteral("usr/bin")));
  // usr/bin has no Samples, so the folder resolves under share.
  EXPECT_EQ(SamplesFolder(p), t.path(QStringLiteral("usr/share/tessarine/Samples")));

  SaveSampleSnapshot(p);
  FileList list;
  // The queued Yes answers the question the load puts through the fake dialogs.
  fake.dialogs.answers = {MessageResult::Yes};
  LoadSampleFiles(p, list);
  // Unordered, since the test fixes no order for loaded entries, only that both installed examples
  // are listed.
  EXPECT_THAT(list.entries(), ::testing::UnorderedElementsAreArray({a, b}));
  // "Open the folder" opens the installed one.
  EXPECT_EQ(fake.shell.opened, QStringList{t.path(QStringLiteral("usr/share/tessarine/Samples/"))});
}

}  // namespace
