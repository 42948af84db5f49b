// In-memory platform services for tests: they record what the logic asked for, answer from
// scripts, and fail on demand.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace tess::fakes {

struct ShownMessage {
  QString text;
  QString title;
  MessageIcon icon;
  MessageButtons buttons;
};

class FakeDialogs : public Dialogs {
 public:
  std::vector<ShownMessage> messages;
  std::deque<MessageResult> answers;          ///< for Yes/No questions; default Yes
  std::deque<std::optional<QString>> inputs;  ///< input box answers; default cancelled
  std::deque<QStringList> openResults;        ///< open-file results; default cancelled
  bool openTooLarge = false;                  ///< next openFiles throws SelectionTooLarge
  std::deque<QString> saveResults;            ///< save-file results; default cancelled
  std::deque<QString> folderResults;          ///< folder chooser results; default cancelled
  std::vector<QString> inputPrompts, inputInitials, folderStarts, saveTitles, saveFilters;
  std::vector<bool> saveConfirms;  ///< confirmOverwrite of each save dialog
  std::vector<OpenFilesRequest> openRequests;
  std::function<void()> onMessage;  ///< runs while a message is shown

  MessageResult message(const QString& text, const QString& title, MessageIcon icon,
                        MessageButtons buttons) override;
  std::optional<QString> input(const QString& prompt, const QString& title, const QString& initial) override;
  QStringList openFiles(const OpenFilesRequest& request) override;
  QString saveFile(const QString& title, const QString& filter, bool confirmOverwrite) override;
  QString browseForFolder(const QString& title, const QString& start) override;

  /// Texts of the "Application Error" reports shown so far.
  QStringList reports() const;
  /// Texts of the other messages shown so far.
  QStringList plainMessages() const;
};

class FakeSettings : public SettingsStore {
 public:
  QMap<QString, QString> values;
  bool failRead = false;
  bool failWrite = false;
  QStringList failReadKeys;  ///< keys whose read fails
  std::vector<std::pair<QString, QString>> writes;

  QString read(const QString& key, const QString& defaultValue) override;
  void write(const QString& key, const QString& value) override;
};

class FakeClipboard : public Clipboard {
 public:
  QString text;
  bool hasText = false;
  int failuresLeft = 0;  ///< the next n operations fail
  int attempts = 0;
  bool clear() override;
  bool setText(const QString& t) override;
};

class FakeShell : public Shell {
 public:
  QStringList opened;    ///< every path handed over, either way
  QStringList untitled;  ///< the paths handed over as untitled documents
  bool fail = false;
  bool open(const QString& path) override;
  bool openAsUntitled(const QString& path) override;
};

class FakeEventLoop : public EventLoop {
 public:
  int count = 0;
  std::map<int, std::function<void()>> actions;  ///< run at the n-th yield (1-based)
  void yield() override;
};

class FakePointer : public PointerDisplay {
 public:
  Pointer shape = Pointer::Default;
  std::vector<Pointer> history;
  void set(Pointer p) override {
    shape = p;
    history.push_back(p);
  }
  Pointer current() const override { return shape; }
};

class FakeProgress : public ProgressDisplay {
 public:
  std::vector<double> values;
  QStringList texts;
  void setValue(double v) override { values.push_back(v); }
  void setText(const QString& t) override { texts.push_back(t); }
};

/// All fakes together; files defaults to the real file system of the machine.
struct FakePlatform {
  FakeDialogs dialogs;
  FakeSettings settings;
  FakeClipboard clipboard;
  FakeShell shell;
  FakeEventLoop events;
  FakePointer pointer;
  FakeProgress progress;
  FileSystem* files = nullptr;

  FakePlatform();
  Platform platform(const QString& programFolder = QString());
};

}  // namespace tess::fakes
