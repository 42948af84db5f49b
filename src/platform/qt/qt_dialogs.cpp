#include "platform/qt/qt_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>

namespace tess {

QString QtFileFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) pattern = pattern.trimmed();
    const QString group = QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    // A description that already ends with its patterns keeps them once.
    const QString raw = QLatin1Char('(') + parts[i + 1] + QLatin1Char(')');
    if (description.endsWith(raw))
      out << description.left(description.size() - raw.size()) + group;
    else if (description.endsWith(group))
      out << description;
    else
      out << description + QLatin1Char(' ') + group;
  }
  return out.join(QStringLiteral(";;"));
}

QStringList OpenFilesResults(const QStringList& paths) {
  // The dialog's Recent and Search views, and names typed with a folder, give files from
  // several folders: each keeps its own folder.
  QStringList results;
  for (qsizetype i = 0; i < paths.size();) {
    const QString folder = QFileInfo(paths[i]).absolutePath();
    qsizetype end = i + 1;
    while (end < paths.size() && QFileInfo(paths[end]).absolutePath() == folder) ++end;
    if (end - i == 1) {
      results << paths[i];
    } else {
      QString result = folder;
      for (qsizetype k = i; k < end; ++k) result += QChar(0) + QFileInfo(paths[k]).fileName();
      results << result;
    }
    i = end;
  }
  return results;
}

namespace {
// Qt's file dialog saves its history, last folder and view as the user's "QtProject" settings
// (~/.config/QtProject.conf) whenever one closes. The program writes no file but its own
// settings and those the user asks for: that state goes to a folder of this run instead,
// removed when the program ends, so that the dialogs still remember it until then.
void KeepFileDialogStateForThisRun() {
  static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tessarine-dialogs-XXXXXX"));
  static const bool redirected = [] {
    if (!folder.isValid()) return false;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    return true;
  }();
  (void)redirected;
}

// The report uses lone carriage returns as line breaks; show every break kind as one.
QString DisplayText(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}
}  // namespace

MessageResult QtDialogs::message(const QString& text, const QString& title, MessageIcon icon,
                                 MessageButtons buttons) {
  const QMessageBox::Icon shown = icon == MessageIcon::Warning       ? QMessageBox::Warning
                                  : icon == MessageIcon::Information ? QMessageBox::Information
                                                                     : QMessageBox::NoIcon;
  QMessageBox box(shown, caption(title), DisplayText(text),
                  buttons == MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                  parent_);
  box.setTextFormat(Qt::PlainText);
  const int answer = box.exec();
  if (buttons == MessageButtons::Ok) return MessageResult::Ok;
  return answer == QMessageBox::Yes ? MessageResult::Yes : MessageResult::No;
}

std::optional<QString> QtDialogs::input(const QString& prompt, const QString& title, const QString& initial) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(parent_, caption(title), DisplayText(prompt), QLineEdit::Normal, initial, &ok);
  if (!ok) return std::nullopt;
  return text;
}

QStringList QtDialogs::openFiles(const OpenFilesRequest& request) {
  KeepFileDialogStateForThisRun();
  const QString filter = QtFileFilter(request.filter);
  QStringList paths;
  if (request.multiSelect) {
    paths = QFileDialog::getOpenFileNames(parent_, caption(request.title), QString(), filter);
  } else {
    const QString path = QFileDialog::getOpenFileName(parent_, caption(request.title), QString(), filter);
    if (!path.isEmpty()) paths << path;
  }
  const QStringList results = OpenFilesResults(paths);
  if (results.join(QChar(0)).size() > request.capacity) throw SelectionTooLarge();
  return results;
}

QString QtDialogs::saveFile(const QString& title, const QString& filter, bool confirmOverwrite) {
  KeepFileDialogStateForThisRun();
  return QFileDialog::getSaveFileName(
      parent_, caption(title), QString(), QtFileFilter(filter), nullptr,
      confirmOverwrite ? QFileDialog::Options() : QFileDialog::Options(QFileDialog::DontConfirmOverwrite));
}

QString QtDialogs::browseForFolder(const QString& title, const QString& start) {
  KeepFileDialogStateForThisRun();
  return QFileDialog::getExistingDirectory(parent_, caption(title), start);
}

}  // namespace tess
