#include "cli/headless_platform.h"

#include <QFile>

#include "platform/local_file_system.h"

namespace tess::cli {
namespace {

const QString kTitle = QStringLiteral("tessarine-cli");

Failure NoWindow() { return Failure(kTitle + QStringLiteral(" has no windows")); }

/// Messages and error reports as lines on standard error: the first line of the text (an
/// error report's description) is what a script's log needs. Every message but an
/// information counts as a report of something that failed.
class StderrDialogs final : public Dialogs {
 public:
  explicit StderrDialogs(Messages& messages) : messages_(messages) {}

  MessageResult message(const QString& text, const QString&, MessageIcon icon,
                        MessageButtons buttons) override {
    const std::string first =
        text.section(QLatin1Char('\r'), 0, 0).section(QLatin1Char('\n'), 0, 0).toStdString();
    if (icon == MessageIcon::Information) {
      messages_.notice(first);
    } else {
      ++reports_;
      messages_.problem(first);
    }
    return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
  }
  std::optional<QString> input(const QString&, const QString&, const QString&) override { throw NoWindow(); }
  QStringList openFiles(const OpenFilesRequest&) override { throw NoWindow(); }
  QString saveFile(const QString&, const QString&, bool) override { throw NoWindow(); }
  QString browseForFolder(const QString&, const QString&) override { throw NoWindow(); }

  int reports_ = 0;

 private:
  Messages& messages_;
};

/// The run's selection comes from the command line, not from the desktop program's store:
/// every key reads as its default, and nothing is stored.
class DefaultSettings final : public SettingsStore {
 public:
  QString read(const QString&, const QString& defaultValue) override { return defaultValue; }
  void write(const QString&, const QString&) override {}
};

/// A text file whose lines (UTF-8, CR LF, as the desktop program writes them) go to the output.
/// A failed write is not reported here: the report writer would report it again for every
/// line after it. The output keeps the error, and the run says it once at the end.
class OutputTextFile final : public TextFile {
 public:
  explicit OutputTextFile(Output& output) : output_(output) {}
  void writeLine(const QString& text) override {
    QByteArray bytes = text.toUtf8();
    bytes.append("\r\n", 2);
    output_.Write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  }
  void close() override { output_.Flush(); }

 private:
  Output& output_;
};

/// The machine's file system; the one text file a writer creates is the run's output.
class OutputFileSystem final : public FileSystem {
 public:
  explicit OutputFileSystem(Output* output) : output_(output) {}
  int attributes(const QString& path) override { return local().attributes(path); }
  QStringList subfolders(const QString& folder) override { return local().subfolders(folder); }
  QStringList files(const QString& folder, const QString& pattern) override {
    return local().files(folder, pattern);
  }
  bool isExistingFile(const QString& path) override { return local().isExistingFile(path); }
  bool mayBeHidden(const QString& path) override { return local().mayBeHidden(path); }
  bool hasModificationTime(const QString& path) override { return local().hasModificationTime(path); }
  std::unique_ptr<TextFile> createTextFile(const QString& path) override {
    if (output_ == nullptr) return local().createTextFile(path);
    return std::make_unique<OutputTextFile>(*output_);
  }

 private:
  static LocalFileSystem& local() { return LocalFileSystem::instance(); }
  Output* output_;
};

class NoClipboard final : public Clipboard {
 public:
  bool clear() override { return false; }
  bool setText(const QString&) override { return false; }
};

/// The workbook a writer hands over is already where the output goes: nothing to open.
class NoShell final : public Shell {
 public:
  bool open(const QString&) override { return true; }
};

class NoEvents final : public EventLoop {
 public:
  void yield() override {}
};

class NoPointer final : public PointerDisplay {
 public:
  void set(Pointer p) override { current_ = p; }
  Pointer current() const override { return current_; }

 private:
  Pointer current_ = Pointer::Default;
};

class NoProgress final : public ProgressDisplay {
 public:
  void setValue(double) override {}
  void setText(const QString&) override {}
};

}  // namespace

struct HeadlessPlatform::Services {
  Services(Messages& messages, Output* output) : dialogs(messages), files(output) {}
  StderrDialogs dialogs;
  DefaultSettings settings;
  OutputFileSystem files;
  NoClipboard clipboard;
  NoShell shell;
  NoEvents events;
  NoPointer pointer;
  NoProgress progress;
};

HeadlessPlatform::HeadlessPlatform(Messages& messages, Output* output)
    : services_(std::make_unique<Services>(messages, output)) {
  Services& s = *services_;
  platform_.dialogs = &s.dialogs;
  platform_.settings = &s.settings;
  platform_.files = &s.files;
  platform_.clipboard = &s.clipboard;
  platform_.shell = &s.shell;
  platform_.events = &s.events;
  platform_.pointer = &s.pointer;
  platform_.progress = &s.progress;
  platform_.applicationTitle = kTitle;
}

HeadlessPlatform::~HeadlessPlatform() = default;

int HeadlessPlatform::reports() const { return services_->dialogs.reports_; }


}  // namespace tess::cli
