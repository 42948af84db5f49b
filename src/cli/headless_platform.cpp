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
      messages_.problem(first);
    } else {
      ++reports_;
      if (failuresAreFatal_)
        messages_.fatal(first);
      else
        messages_.problem(first);
    }
    return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
  }
  std::optional<QString> input(const QString&, const QString&, const QString&) override { throw NoWindow(); }
  QStringList openFiles(const OpenFilesRequest&) override { throw NoWindow(); }
  QString saveFile(const QString&, const QString&, bool) override { throw NoWindow(); }
  QString browseForFolder(const QString&, const QString&) override { throw NoWindow(); }

  int reports_ = 0;
  bool failuresAreFatal_ = false;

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
class OutputTextFile final : public TextFile {
 public:
  explicit OutputTextFile(Output& output) : output_(output) {}
  void writeLine(const QString& text) override {
    QByteArray bytes = text.toUtf8();
    bytes.append("\r\n", 2);
    output_.Write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    check();
  }
  void close() override {
    output_.Flush();
    check();
  }

 private:
  void check() const {
    if (output_.failed()) throw Failure(QString::fromStdString(output_.error()));
  }
  Output& output_;
};

/// The machine's file system; the one text file a writer creates is the run's output.
///
/// The folder walk tests each file it lists two or three times (exists, exists, attributes),
/// each a lookup of the whole path, in listing order. Here a listing remembers what it says of
/// each file (a regular file or not, from the listing itself) and answers the tests of those
/// paths from that until the next listing, looking from where the last answer was found;
/// attributes, which need a look at the file, are read only when asked for.
class OutputFileSystem final : public FileSystem {
 public:
  OutputFileSystem(Output* output, Dialogs& dialogs) : output_(output), dialogs_(dialogs) {}
  int attributes(const QString& path) override {
    Listed* f = Find(path);
    if (f == nullptr) return local().attributes(path);
    if (f->attributes < 0) f->attributes = local().attributes(path);
    return f->attributes;
  }
  QStringList subfolders(const QString& folder) override { return local().subfolders(folder); }
  QStringList files(const QString& folder, const QString& pattern) override {
    std::vector<LocalFileSystem::ListedFile> found = local().listFiles(folder, pattern);
    base_ = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    listed_.clear();
    listed_.reserve(found.size());
    next_ = 0;
    QStringList names;
    names.reserve(static_cast<qsizetype>(found.size()));
    for (const LocalFileSystem::ListedFile& f : found) {
      // Paths are Unicode here: a name that is not UTF-8 cannot lead back to its file. It is
      // said once and left out of the walk, not read as a file that is not there.
      if (!f.utf8Name) {
        dialogs_.message(base_ + f.name + QStringLiteral(": the file's name is not valid UTF-8; it was not read"),
                         kTitle, MessageIcon::Warning, MessageButtons::Ok);
      }
      names << f.name;
      listed_.push_back({f.name, -1, f.regular && f.utf8Name});
    }
    return names;
  }
  bool isExistingFile(const QString& path) override {
    if (const Listed* f = Find(path)) return f->existing;
    return local().isExistingFile(path);
  }
  bool mayBeHidden(const QString& path) override { return local().mayBeHidden(path); }
  bool hasModificationTime(const QString& path) override { return local().hasModificationTime(path); }
  std::unique_ptr<TextFile> createTextFile(const QString& path) override {
    if (output_ == nullptr) return local().createTextFile(path);
    return std::make_unique<OutputTextFile>(*output_);
  }

 private:
  struct Listed {
    QString name;
    int attributes;  // -1 until asked for
    bool existing;   // a regular file, links followed
  };

  // The listed file at `path`, or nullptr. Looks from the last one found on, around once:
  // the walk asks in listing order, so that each answer is found at once.
  Listed* Find(const QString& path) {
    if (listed_.empty() || path.size() <= base_.size() || !path.startsWith(base_)) return nullptr;
    const QStringView name = QStringView(path).mid(base_.size());
    for (std::size_t k = 0; k < listed_.size(); ++k) {
      const std::size_t i = (next_ + k) % listed_.size();
      if (listed_[i].name == name) {
        next_ = i + 1 == listed_.size() ? 0 : i + 1;
        return &listed_[i];
      }
    }
    return nullptr;
  }

  static LocalFileSystem& local() { return LocalFileSystem::instance(); }
  Output* output_;
  Dialogs& dialogs_;
  QString base_;
  std::vector<Listed> listed_;
  std::size_t next_ = 0;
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
  Services(Messages& messages, Output* output) : dialogs(messages), files(output, dialogs) {}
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

void HeadlessPlatform::SayFailuresEvenWhenQuiet() { services_->dialogs.failuresAreFatal_ = true; }

}  // namespace tess::cli
