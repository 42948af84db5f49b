// The spreadsheet automation service with our workbook engine behind it: opening a workbook
// reads its properties and sheet list at once; an added workbook collects cells and is
// written to a new .xlsx file when it is shown.
#include "extraction/engine_spreadsheet.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "extraction/read_ahead.h"
#include "extraction/value_text.h"
#include "tessarine/workbook.h"
#include "tessarine/xlsx_writer.h"

namespace tess {
namespace {

namespace wb = tess::workbook;

// Files read ahead of a run, and the threads that read them: enough to keep the run supplied
// from a network share, where each file waits for several round trips.
constexpr int kReadAheadFiles = 128;
constexpr int kReadAheadThreads = 48;

static_assert(kMaxCellTextLength == wb::XlsxWriter::kMaxCellLength);

/// What every workbook of an engine instance has: whether it was closed.
class EngineWorkbook : public SpreadsheetWorkbook {
 public:
  void close() override { closed_ = true; }
  bool closed() const { return closed_; }

 private:
  bool closed_ = false;
};

/// A workbook read from a file: the engine's findings, read-only.
class OpenedWorkbook final : public EngineWorkbook {
 public:
  explicit OpenedWorkbook(wb::WorkbookInfo info) : info_(std::move(info)) {}

  QVariant builtinDocumentProperty(const QString& name) override {
    QVariant value = builtinDocumentPropertyIfAny(name);
    if (!value.isValid())
      throw Failure(QStringLiteral("The document property \"%1\" has no value").arg(name));
    return value;
  }

  QVariant builtinDocumentPropertyIfAny(const QString& name) override {
    const auto property = wb::PropertyByName(name.toStdString());
    if (!property) throw Failure(QStringLiteral("Unknown document property \"%1\"").arg(name));
    const wb::PropertyValue& value = info_.get(*property);
    if (const auto* text = std::get_if<std::string>(&value))
      return QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
    if (const auto* number = std::get_if<std::int64_t>(&value)) return QVariant::fromValue<qint64>(*number);
    if (const auto* date = std::get_if<wb::UtcDateTime>(&value))
      return QDateTime::fromSecsSinceEpoch(date->unixSeconds, Qt::UTC);
    return {};
  }

  int worksheetsCount() override {
    const std::int64_t n = info_.worksheetCount;
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
  }

  void setCell(int, int, const QVariant&) override { throw ReadOnly(); }
  void autoFitColumns() override { throw ReadOnly(); }

 private:
  static Failure ReadOnly() { return Failure(QStringLiteral("The workbook was opened for reading only")); }

  wb::WorkbookInfo info_;
};

/// A new workbook: one sheet of cells, written when the application is shown. Numbers and
/// dates are shown as the results table shows them.
class AddedWorkbook final : public EngineWorkbook {
 public:
  QVariant builtinDocumentProperty(const QString& name) override {
    throw Failure(QStringLiteral("The document property \"%1\" has no value").arg(name));
  }
  int worksheetsCount() override { return 1; }

  void setCell(int row, int column, const QVariant& value) override {
    if (row < 1 || column < 1 || row > wb::XlsxWriter::kMaxRows || column > wb::XlsxWriter::kMaxColumns)
      throw Failure(QStringLiteral("Cell (%1, %2) is outside the worksheet").arg(row).arg(column));
    switch (value.typeId()) {
      case QMetaType::LongLong:
      case QMetaType::Int: {
        // Whole numbers show every digit; beyond 15 digits a spreadsheet would round them.
        const qint64 n = value.toLongLong();
        if (n > -kExactDigits && n < kExactDigits)
          writer_.SetNumber(row, column, double(n), "0", QString::number(n).toStdString());
        else
          writer_.SetCell(row, column, QString::number(n).toStdString());
        break;
      }
      case QMetaType::Double:
        writer_.SetNumber(row, column, value.toDouble(), std::string(), toText_(value).toStdString());
        break;
      case QMetaType::QDateTime: {
        const QDateTime local = value.toDateTime().toLocalTime();
        const QDate d = local.date();
        const QTime t = local.time();
        const wb::CellDateTime when{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
        // The date alone at midnight, as the table shows it.
        writer_.SetDateTime(row, column, when, toText_.spreadsheetFormat(t != QTime(0, 0)).toStdString(),
                            toText_(value).toStdString());
        break;
      }
      default:
        writer_.SetCell(row, column, value.toString().toStdString());
    }
  }
  // Fits the columns to what they hold now, as AutoFit does.
  void autoFitColumns() override { writer_.AutoFitColumns(); }

  /// The file it was written to when the application was shown; empty before.
  QString savedAs;

  /// Writes the workbook to \p path; throws Failure with the writer's message.
  void save(const QString& path) {
    const std::string error = writer_.Save(QFile::encodeName(path).toStdString());
    if (!error.empty()) throw Failure(QString::fromStdString(error));
  }

 private:
  static constexpr qint64 kExactDigits = 1'000'000'000'000'000;  // 10^15
  const PropertyValueText toText_;
  wb::XlsxWriter writer_;
};

/// The folders opened last, shared by the threads that read ahead; a few at a time.
class OpenFolders {
 public:
  /// The open folder \p path (ending with "/"), or null when it cannot be opened.
  std::shared_ptr<const wb::OpenFolder> Open(const QByteArray& path) {
    std::lock_guard lock(mutex_);
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      if (it->first != path) continue;
      // The most recent first: a run goes through a folder's files one after another.
      std::rotate(open_.begin(), it, it + 1);
      return open_.front().second;
    }
    const int fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    open_.insert(open_.begin(), {path, std::make_shared<const wb::OpenFolder>(fd)});
    if (open_.size() > kKept) open_.pop_back();  // closed once its last reader is done
    return open_.front().second;
  }

 private:
  static constexpr std::size_t kKept = 8;
  std::mutex mutex_;
  std::vector<std::pair<QByteArray, std::shared_ptr<const wb::OpenFolder>>> open_;
};

class EngineApplication final : public SpreadsheetApplication {
 public:
  EngineApplication(Shell& shell, Dialogs& dialogs, QString title, ResultsPathMaker resultsPath)
      : shell_(shell), dialogs_(dialogs), title_(std::move(title)), resultsPath_(std::move(resultsPath)) {}

  void workbooksOpen(const QString& path) override {
    checkRunning();
    prune();
    wb::ReadResult result = readAhead_ ? readAhead_->Take(path) : ReadFile(path);
    if (!result.ok()) throw Failure(path + QStringLiteral(": ") + QString::fromStdString(result.error));
    workbooks_.push_back(std::make_unique<OpenedWorkbook>(std::move(*result.info)));
  }

  void readAhead(const QStringList& paths) override {
    checkRunning();
    // Reading ahead pays where reading waits for the network; from a local disk a file is
    // read sooner than it is handed over from another thread.
    if (paths.isEmpty()) return;
    const QByteArray first = QFile::encodeName(paths.front());
    const auto folder = folders_.Open(first.left(first.lastIndexOf('/') + 1));
    if (!folder || !folder->remote) return;
    if (!readAhead_)
      readAhead_ = std::make_unique<ReadAhead>([this](const QString& p) { return ReadFileInFolder(p); },
                                               kReadAheadThreads, kReadAheadFiles);
    readAhead_->Want(paths);
  }

  // The engine never prompts and never follows links: nothing to switch off.
  void setDisplayAlerts(bool) override { checkRunning(); }
  void setAskToUpdateLinks(bool) override { checkRunning(); }

  SpreadsheetWorkbook& activeWorkbook() override {
    checkRunning();
    for (auto it = workbooks_.rbegin(); it != workbooks_.rend(); ++it)
      if (!(*it)->closed()) return **it;
    throw Failure(QStringLiteral("No workbook is open"));
  }

  void quit() override {
    checkRunning();
    running_ = false;
    readAhead_.reset();
    workbooks_.clear();
  }

  SpreadsheetWorkbook& workbooksAdd() override {
    checkRunning();
    prune();
    workbooks_.push_back(std::make_unique<AddedWorkbook>());
    return *workbooks_.back();
  }

  void setVisible(bool visible) override {
    checkRunning();
    if (!visible) return;
    // Each added workbook still open is handed to the user once, as a file of its own.
    for (const auto& w : workbooks_) {
      auto* added = dynamic_cast<AddedWorkbook*>(w.get());
      if (added == nullptr || added->closed() || !added->savedAs.isEmpty()) continue;
      const QString path = resultsPath_ ? resultsPath_() : NewResultsPath();
      added->save(path);
      added->savedAs = path;
      // Handed over as a new untitled document where the application can, so that the user
      // saves it where they choose rather than in the temporary folder.
      if (!shell_.openAsUntitled(path))
        dialogs_.message(QStringLiteral("The results were saved in the workbook %1, but no application "
                                        "could open it. Please open it from there.")
                             .arg(QDir::toNativeSeparators(path)),
                         title_, MessageIcon::None, MessageButtons::Ok);
    }
  }

 private:
  /// A fresh name in the temporary folder; the empty file holds the name until it is written.
  static QString NewResultsPath() {
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/Tessarine-results-XXXXXX.xlsx"));
    file.setAutoRemove(false);
    if (!file.open())
      throw Failure(
          QStringLiteral("Cannot create a file in %1: %2").arg(QDir::tempPath(), file.errorString()));
    return file.fileName();
  }

  static wb::ReadResult ReadFile(const QString& path) {
    return wb::ReadWorkbook(QFile::encodeName(path).toStdString());
  }

  /// ReadFile for the threads that read ahead: the file is opened relative to its folder,
  /// which stays open for the next files of the same folder (on a share, a path is looked up
  /// folder by folder, each a round trip).
  wb::ReadResult ReadFileInFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const qsizetype slash = native.lastIndexOf('/');
    if (slash < 0) return wb::ReadWorkbook(native.toStdString());
    const std::shared_ptr<const wb::OpenFolder> folder = folders_.Open(native.left(slash + 1));
    if (!folder) return wb::ReadWorkbook(native.toStdString());
    // On a share the file's type is learnt from reading it, not asked first (a round trip): a
    // folder fails to read, and a pipe, opened without waiting, gives nothing.
    wb::FileHints hints;
    hints.regularFile = folder->remote;
    hints.remote = folder->remote;
    return wb::ReadWorkbookAt(folder->fd, native.constData() + slash + 1, hints);
  }

  void checkRunning() const {
    if (!running_) throw Failure(QStringLiteral("The application instance has ended"));
  }

  /// Forgets closed workbooks, so that a long run holds only the one it works on. Called
  /// only where no reference to a workbook can be in use.
  void prune() {
    std::erase_if(workbooks_, [](const std::unique_ptr<EngineWorkbook>& w) { return w->closed(); });
  }

  Shell& shell_;
  Dialogs& dialogs_;
  QString title_;
  ResultsPathMaker resultsPath_;
  std::vector<std::unique_ptr<EngineWorkbook>> workbooks_;
  bool running_ = true;
  OpenFolders folders_;
  // Last, so that the reads under way end before anything they could touch goes.
  std::unique_ptr<ReadAhead> readAhead_;
};

class EngineFactory final : public SpreadsheetFactory {
 public:
  EngineFactory(Shell& shell, Dialogs& dialogs, QString title, ResultsPathMaker resultsPath)
      : shell_(shell), dialogs_(dialogs), title_(std::move(title)), resultsPath_(std::move(resultsPath)) {}
  std::unique_ptr<SpreadsheetApplication> create() override {
    return std::make_unique<EngineApplication>(shell_, dialogs_, title_, resultsPath_);
  }

 private:
  Shell& shell_;
  Dialogs& dialogs_;
  QString title_;
  ResultsPathMaker resultsPath_;
};

}  // namespace

std::unique_ptr<SpreadsheetFactory> CreateEngineSpreadsheetFactory(Shell& shell, Dialogs& dialogs,
                                                                   const QString& applicationTitle,
                                                                   ResultsPathMaker resultsPath) {
  return std::make_unique<EngineFactory>(shell, dialogs, applicationTitle, std::move(resultsPath));
}

std::unique_ptr<SpreadsheetWorkbook> OpenedEngineWorkbook(workbook::WorkbookInfo info) {
  return std::make_unique<OpenedWorkbook>(std::move(info));
}

}  // namespace tess
