// Qt implementations of the small services: clipboard, shell, event loop, a window's pointer
// and the progress bar.
#pragma once

#include <QElapsedTimer>

#include <QCursor>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>
#include <optional>

#include "platform/platform.h"

namespace tess {

class QtClipboard final : public Clipboard {
 public:
  bool clear() override;
  bool setText(const QString& text) override;
};

/// Opens with the desktop's application for the file's type. Where that is this program
/// itself, the next application the desktop lists opens it (see desktop_handlers.h); with none,
/// the file counts as not opened.
class QtShell final : public Shell {
 public:
  bool open(const QString& path) override;
  /// Where the desktop opens the file's type with LibreOffice, starts it with "-n": the file
  /// becomes a new untitled document, which is saved only where the user chooses.
  bool openAsUntitled(const QString& path) override;
};

class QtEventLoop final : public EventLoop {
 public:
  void yield() override;

 private:
  QElapsedTimer clock_;  // since the last processing of events
};

/// The pointer shape of one window: the arrow, the wait cursor, or the custom cursor (the
/// arrow while no custom image is loaded).
class WindowPointer final : public PointerDisplay {
 public:
  explicit WindowPointer(QWidget* window) : window_(window) {}
  void setCustomCursor(const QCursor& cursor) { custom_ = cursor; }
  bool hasCustomCursor() const { return custom_.has_value(); }
  void set(Pointer p) override;
  Pointer current() const override { return current_; }

 private:
  QPointer<QWidget> window_;
  std::optional<QCursor> custom_;
  Pointer current_ = Pointer::Default;
};

/// A progress bar that shows a text of its own instead of a percentage.
class TextProgressBar final : public QProgressBar {
  Q_OBJECT
 public:
  explicit TextProgressBar(QWidget* parent = nullptr);
  /// The text is shown as given: no "%p" or other placeholder is expanded.
  void setDisplayText(const QString& text);
  QString displayText() const { return text_; }
  QString text() const override { return text_; }

 private:
  QString text_;
};

/// The progress display over a TextProgressBar: values are percentages, rounded for display.
class BarProgress final : public ProgressDisplay {
 public:
  explicit BarProgress(TextProgressBar* bar) : bar_(bar) {}
  void setValue(double percent) override;
  void setText(const QString& text) override;

 private:
  QPointer<TextProgressBar> bar_;
};

}  // namespace tess
