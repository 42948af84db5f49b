/*
 * Scripted fakes of the platform services. Each dialog call records its arguments and answers from
 * the front of a queue, falling back to Yes or to a cancel when the queue is empty. Settings,
 * clipboard and shell fail on demand, and the event loop runs callbacks by yield number.
 * FakePlatform::platform hands out pointers to these members, so its result is only valid while
 * the FakePlatform lives.
 */
#include "fakes/fake_platform.h"

#include "platform/local_file_system.h"

namespace tess::fakes {

MessageResult FakeDialogs::message(const QString& text, const QString& title, MessageIcon icon,
                                   MessageButtons buttons) {
  messages.push_back({text, title, icon, buttons});
  if (onMessage) onMessage();
  // A message with only an Ok button returns Ok without taking a queued answer, so the answers are
  // used by questions alone.
  if (buttons == MessageButtons::Ok) return MessageResult::Ok;
  if (answers.empty()) return MessageResult::Yes;
  const MessageResult r = answers.front();
  answers.pop_front();
  return r;
}

std::optional<QString> FakeDialogs::input(const QString& prompt, const QString&, const QString& initial) {
  inputPrompts.push_back(prompt);
  inputInitials.push_back(initial);
  if (inputs.empty()) return std::nullopt;
  auto r = inputs.front();
  inputs.pop_front();
  return r;
}

QStringList FakeDialogs::openFiles(const OpenFilesRequest& request) {
  openRequests.push_back(request);
  if (openTooLarge) {
    // The flag is cleared before the throw, so only this call fails and the next one reads
    // openResults.
    openTooLarge = false;
    throw SelectionTooLarge();
  }
  if (openResults.empty()) return {};
  QStringList r = openResults.front();
  openResults.pop_front();
  return r;
}

QString FakeDialogs::saveFile(const QString& title, const QString& filter, bool confirmOverwrite) {
  saveTitles.push_back(title);
  saveConfirms.push_back(confirmOverwrite);
  saveFilters.push_back(filter);
  if (saveResults.empty()) return {};
  QString r = saveResults.front();
  saveResults.pop_front();
  return r;
}

QString FakeDialogs::browseForFolder(const QString&, const QString& start) {
  folderStarts.push_back(start);
  if (folderResults.empty()) return {};
  QString r = folderResults.front();
  folderResults.pop_front();
  return r;
}

QStringList FakeDialogs::reports() const {
  QStringList out;
  for (const auto& m : messages)
    if (m.title == QLatin1String("Application Error")) out << m.text;
  return out;
}

QStringList FakeDialogs::plainMessages() const {
  QStringList out;
  for (const auto& m : messages)
    if (m.title != QLatin1String("Application Error")) out << m.text;
  return out;
}

QString FakeSettings::read(const QString& key, const QString& defaultValue) {
  if (failRead || failReadKeys.contains(key)) throw Failure(QStringLiteral("Settings store unreadable"));
  auto it = values.constFind(key);
  return it == values.constEnd() ? defaultValue : *it;
}

void FakeSettings::write(const QString& key, const QString& value) {
  // The write throws before storing, so neither values nor writes shows it.
  if (failWrite) throw Failure(QStringLiteral("Settings store unwritable"));
  values[key] = value;
  writes.emplace_back(key, value);
}

bool FakeClipboard::clear() {
  // Both operations share failuresLeft and count every attempt. With failuresLeft 2, a clear, a
  // setText and a clear return false, false, true, and attempts ends at 3.
  ++attempts;
  if (failuresLeft > 0) {
    --failuresLeft;
    return false;
  }
  text.clear();
  hasText = false;
  return true;
}

bool FakeClipboard::setText(const QString& t) {
  ++attempts;
  if (failuresLeft > 0) {
    --failuresLeft;
    return false;
  }
  text = t;
  hasText = true;
  return true;
}

bool FakeShell::open(const QString& path) {
  opened << path;
  return !fail;
}

bool FakeShell::openAsUntitled(const QString& path) {
  untitled << path;
  // The path lands in both untitled and opened, and the result is open's.
  return open(path);
}

void FakeEventLoop::yield() {
  // Counting first makes the keys 1-based, so an action at key 2 runs on the second yield, and
  // only once.
  ++count;
  auto it = actions.find(count);
  if (it != actions.end()) it->second();
}

FakePlatform::FakePlatform() : files(&LocalFileSystem::instance()) {}

Platform FakePlatform::platform(const QString& programFolder) {
  Platform p;
  p.dialogs = &dialogs;
  p.settings = &settings;
  // files is copied at this call, so point it at another file system before calling platform().
  p.files = files;
  p.clipboard = &clipboard;
  p.shell = &shell;
  p.events = &events;
  p.pointer = &pointer;
  p.progress = &progress;
  p.programFolder = programFolder;
  p.applicationTitle = QStringLiteral("Tessarine");
  return p;
}

}  // namespace tess::fakes
