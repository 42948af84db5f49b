// Message boxes, the input box and the file and folder dialogs, with Qt widgets.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/platform.h"

namespace tess {

/// Converts a filter written as "Description|pattern|Description|pattern" (patterns separated
/// by ";") to Qt's "Description (pattern pattern);;..." form.
QString QtFileFilter(const QString& filter);

/// The result of the open-file dialog as the program reads it, from the chosen paths in order:
/// one text per run of paths in the same folder, the full path for a single file, the folder
/// then each name separated by NUL characters for several; empty when nothing was chosen.
QStringList OpenFilesResults(const QStringList& paths);

class QtDialogs final : public Dialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  /// Caption of boxes that name none of their own (the application title).
  void setDefaultTitle(const QString& title) { defaultTitle_ = title; }

  MessageResult message(const QString& text, const QString& title, MessageIcon icon,
                        MessageButtons buttons) override;
  std::optional<QString> input(const QString& prompt, const QString& title, const QString& initial) override;
  QStringList openFiles(const OpenFilesRequest& request) override;
  QString saveFile(const QString& title, const QString& filter, bool confirmOverwrite) override;
  QString browseForFolder(const QString& title, const QString& start) override;

 private:
  QString caption(const QString& title) const { return title.isEmpty() ? defaultTitle_ : title; }

  QPointer<QWidget> parent_;
  QString defaultTitle_;
};

}  // namespace tess
