#include "base/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QStringDecoder>
#include <algorithm>
#include <optional>
#include <vector>

namespace tess {
namespace {

// The file is the one QSettings keeps for this application (IniFormat, UserScope), and it
// stays in QSettings' INI format, so that other programs read it as before. It is read and
// written here directly rather than through QSettings: QSettings caches the file per process
// and keeps a value whose write failed pending in that cache, so that every later settings
// object reports the failure and the next successful write stores the failed value as well;
// and it reads a value with a comma as a list, so the text "1,0" could not be kept as written.

const QString kOrganisation = QStringLiteral("Quillmere");
const QString kApplication = QStringLiteral("Tessarine");
const QString kSection = QStringLiteral("Tessarine");
constexpr int kLockWaitMs = 5000;

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
bool IsHex(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- Values and keys in the INI format -------------------------------------------------------

/// The text of a value as it stands in the file: escapes decoded, quotes removed, blanks
/// around it dropped. Unlike QSettings, a comma outside quotes is part of the text, not a
/// list separator, so "1,0" and "1, 0" read as written.
QString ValueText(QByteArrayView raw) {
  QString out;
  QStringDecoder fromUtf8(QStringDecoder::Utf8);
  qsizetype i = 0;
  qsizetype keepFrom = 0;  // blanks before this position are part of the text
  bool quoted = false, anyQuote = false;
  const auto skipBlanks = [&] {
    while (i < raw.size() && IsSpace(raw[i])) ++i;
    keepFrom = out.size();
  };
  skipBlanks();
  while (i < raw.size()) {
    const char c = raw[i];
    if (c == '\\') {
      if (++i >= raw.size()) break;
      const char e = raw[i++];
      switch (e) {
        case 'a':
          out += QLatin1Char('\a');
          break;
        case 'b':
          out += QLatin1Char('\b');
          break;
        case 'f':
          out += QLatin1Char('\f');
          break;
        case 'n':
          out += QLatin1Char('\n');
          break;
        case 'r':
          out += QLatin1Char('\r');
          break;
        case 't':
          out += QLatin1Char('\t');
          break;
        case 'v':
          out += QLatin1Char('\v');
          break;
        case '"':
        case '?':
        case '\'':
        case '\\':
          out += QLatin1Char(e);
          break;
        case 'x':
          if (i < raw.size() && HexValue(raw[i]) >= 0) {
            char16_t v = 0;
            for (; i < raw.size() && HexValue(raw[i]) >= 0; ++i) v = char16_t(v * 16 + HexValue(raw[i]));
            out += QChar(v);
          }
          break;
        case '\n':
        case '\r':  // a line continued on the next line
          if (i < raw.size() && (raw[i] == '\n' || raw[i] == '\r') && raw[i] != e) ++i;
          break;
        default:
          if (e >= '0' && e <= '7') {
            char16_t v = char16_t(e - '0');
            for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '7'; ++i)
              v = char16_t(v * 8 + (raw[i] - '0'));
            out += QChar(v);
          }
          break;  // any other escaped character is dropped, as QSettings does
      }
      keepFrom = out.size();
    } else if (c == '"') {
      ++i;
      quoted = !quoted;
      anyQuote = true;
      if (!quoted) skipBlanks();
    } else {
      qsizetype j = i + 1;
      while (j < raw.size() && raw[j] != '\\' && raw[j] != '"') ++j;
      out += fromUtf8(raw.sliced(i, j - i));
      i = j;
    }
  }
  if (!anyQuote)
    while (out.size() > keepFrom && (out.back() == QLatin1Char(' ') || out.back() == QLatin1Char('\t')))
      out.chop(1);

  // QSettings' markers for texts of its own kinds.
  if (out.startsWith(QLatin1Char('@'))) {
    if (out.startsWith(QLatin1String("@String(")) && out.endsWith(QLatin1Char(')')))
      return out.mid(8).chopped(1);
    if (out.startsWith(QLatin1String("@ByteArray(")) && out.endsWith(QLatin1Char(')')))
      return QString::fromUtf8(out.mid(11).chopped(1).toLatin1());
    if (out == QLatin1String("@Invalid()")) return QString();
    if (out.startsWith(QLatin1String("@@"))) return out.mid(1);
  }
  return out;
}

/// \p text in the INI format as QSettings writes a text value.
QByteArray ValueBytes(const QString& text) {
  QString s = text;
  if (s.contains(QChar(0)))
    s = QStringLiteral("@String(") + s + QLatin1Char(')');
  else if (s.startsWith(QLatin1Char('@')))
    s.prepend(QLatin1Char('@'));
  QByteArray out;
  bool needsQuotes = false;
  bool escapeHexDigit = false;  // after a numeric escape, a hex digit would extend it
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (c == ';' || c == ',' || c == '=') needsQuotes = true;
    if (escapeHexDigit && IsHex(c)) {
      out += "\\x" + QByteArray::number(c, 16);
      continue;
    }
    escapeHexDigit = false;
    switch (c) {
      case 0:
        out += "\\0";
        escapeHexDigit = true;
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '"':
      case '\\':
        out += '\\';
        out += char(c);
        break;
      default:
        if (c <= 0x1F) {
          out += "\\x" + QByteArray::number(c, 16);
          escapeHexDigit = true;
        } else if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
          out += QStringView(s).sliced(i, 2).toUtf8();
          ++i;
        } else {
          out += QStringView(s).sliced(i, 1).toUtf8();
        }
    }
  }
  if (needsQuotes || out.startsWith(' ') || out.endsWith(' ')) out = '"' + out + '"';
  return out;
}

/// A key as the INI format writes it ("/" becomes "\", other characters outside letters,
/// digits, "_", "-" and "." are percent-escaped).
QByteArray KeyBytes(const QString& key) {
  QByteArray out;
  for (const QChar ch : key) {
    const char16_t c = ch.unicode();
    if (c == '/') {
      out += '\\';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.') {
      out += char(c);
    } else if (c <= 0xFF) {
      out += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    } else {
      out += "%U" + QByteArray::number(c, 16).toUpper().rightJustified(4, '0');
    }
  }
  return out;
}

/// The key a written key stands for ("\" is "/", "%XX" and "%UXXXX" are characters).
QString KeyText(QByteArrayView raw) {
  const QString s = QString::fromUtf8(raw);
  QString out;
  for (qsizetype i = 0; i < s.size();) {
    if (s[i] == QLatin1Char('\\')) {
      out += QLatin1Char('/');
      ++i;
      continue;
    }
    if (s[i] == QLatin1Char('%') && i + 1 < s.size()) {
      const qsizetype digits = s[i + 1] == QLatin1Char('U') ? 4 : 2;
      const qsizetype first = i + 1 + (digits == 4 ? 1 : 0);
      bool ok = false;
      const ushort v = first + digits <= s.size() ? s.mid(first, digits).toUShort(&ok, 16) : 0;
      if (ok) {
        out += QChar(v);
        i = first + digits;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// ---- The file's lines --------------------------------------------------------------------

/// A "key=value" line of the file, with the byte positions a write needs.
struct Entry {
  QString section;           // "Tessarine/"; empty for [General]
  QString key;               // as written in its section: "Column3"
  qsizetype valueBegin = 0;  // the value's bytes, blanks around it excluded
  qsizetype valueEnd = 0;
};

/// A section of the file: where the line after its last line begins.
struct Section {
  QString prefix;  // "Tessarine/"; empty for [General]
  qsizetype end = 0;
};

/// The file's lines as QSettings reads them: a line ends at a line break outside quotes, a
/// backslash escapes the character after it (a line break too), ";" outside quotes starts a
/// comment that runs to the end of the line.
class IniLines {
 public:
  explicit IniLines(const QByteArray& data) : data_(data) {
    qsizetype pos = data_.startsWith("\xef\xbb\xbf") ? 3 : 0;
    sections_.push_back(Section{QString(), pos});
    qsizetype begin = 0, end = 0, equals = -1;
    while (nextLine(pos, begin, end, equals)) {
      const QByteArrayView line(data_.constData() + begin, end - begin);
      if (line.startsWith('[')) {
        qsizetype close = line.indexOf(']');
        if (close < 0) close = line.size();
        const QByteArrayView name = line.sliced(1, close - 1).trimmed();
        QString prefix;
        if (name.compare("general", Qt::CaseInsensitive) == 0)
          prefix.clear();
        else if (name.compare("%general", Qt::CaseInsensitive) == 0)
          prefix = QString::fromLatin1(name.sliced(1)) + QLatin1Char('/');
        else
          prefix = KeyText(name) + QLatin1Char('/');
        sections_.push_back(Section{prefix, lineBreakAfter(end)});
        continue;
      }
      sections_.back().end = lineBreakAfter(end);
      if (equals < 0) continue;  // not a key line
      qsizetype valueBegin = equals + 1, valueEnd = end;
      while (valueBegin < valueEnd && IsSpace(data_[valueBegin])) ++valueBegin;
      while (valueEnd > valueBegin && IsSpace(data_[valueEnd - 1])) --valueEnd;
      const QByteArrayView key = QByteArrayView(data_.constData() + begin, equals - begin).trimmed();
      entries_.push_back(Entry{sections_.back().prefix, KeyText(key), valueBegin, valueEnd});
    }
  }

  /// The line of \p key in the section named \p section (as QSettings looks a key up: in its
  /// own section, not as "section\key" elsewhere), the last when it stands more than once.
  const Entry* find(const QString& section, const QString& key) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->section == section && it->key == key) return &*it;
    return nullptr;
  }
  /// The last section named \p prefix.
  const Section* section(const QString& prefix) const {
    for (auto it = sections_.rbegin(); it != sections_.rend(); ++it)
      if (it->prefix == prefix) return &*it;
    return nullptr;
  }

 private:
  /// Finds the next line from \p pos: [begin, end) and the position of its first "=" outside
  /// quotes (-1 when none). False at the end of the data.
  bool nextLine(qsizetype& pos, qsizetype& begin, qsizetype& end, qsizetype& equals) const {
    const qsizetype n = data_.size();
    equals = -1;
    begin = pos;
    while (begin < n && (IsSpace(data_[begin]) || data_[begin] == '\n' || data_[begin] == '\r')) ++begin;
    bool quoted = false;
    qsizetype i = begin;
    while (i < n) {
      const char c = data_[i];
      if (c == '=' && !quoted) {
        if (equals < 0) equals = i;
      } else if ((c == '\n' || c == '\r') && !quoted) {
        break;
      } else if (c == '\\') {
        ++i;
        if (i < n && i + 1 < n &&
            ((data_[i] == '\n' && data_[i + 1] == '\r') || (data_[i] == '\r' && data_[i + 1] == '\n')))
          ++i;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ';' && !quoted) {
        if (i == begin) {  // a comment line: skip it and start over after it
          while (i < n && data_[i] != '\n' && data_[i] != '\r') ++i;
          while (i < n && (IsSpace(data_[i]) || data_[i] == '\n' || data_[i] == '\r')) ++i;
          begin = i;
          equals = -1;
          continue;
        }
        break;
      }
      ++i;
    }
    i = std::min(i, n);  // a backslash at the very end escapes nothing
    pos = i;
    end = i;
    return end > begin;
  }
  /// The position of the line break that ends the physical line holding \p pos (a comment
  /// after a value belongs to its line), or the end of the data.
  qsizetype lineBreakAfter(qsizetype pos) const {
    while (pos < data_.size() && data_[pos] != '\n' && data_[pos] != '\r') ++pos;
    return pos;
  }

  const QByteArray& data_;
  std::vector<Section> sections_;  // the first is the part before any section header
  std::vector<Entry> entries_;
};

/// \p data with \p key of the section set to \p value; every other byte stays as it was.
QByteArray WithValue(const QByteArray& data, const QString& key, const QString& value) {
  const IniLines lines(data);
  const QByteArray bytes = ValueBytes(value);
  if (const Entry* e = lines.find(kSection + QLatin1Char('/'), key)) {
    QByteArray out = data;
    return out.replace(e->valueBegin, e->valueEnd - e->valueBegin, bytes);
  }
  const QByteArray eol = data.contains("\r\n") ? "\r\n" : "\n";
  const QByteArray line = KeyBytes(key) + '=' + bytes;
  if (const Section* s = lines.section(kSection + QLatin1Char('/'))) {
    QByteArray out = data;
    return out.insert(s->end, eol + line);
  }
  QByteArray out = data;
  if (!out.isEmpty()) {
    if (!out.endsWith('\n') && !out.endsWith('\r')) out += eol;
    out += eol;
  }
  return out + '[' + KeyBytes(kSection) + ']' + eol + line + eol;
}

// ---- The store ---------------------------------------------------------------------------

Failure FileFailure(const QString& error, const QString& path, bool writing) {
  return Failure(QStringLiteral("%1: the settings file %2 cannot be %3.")
                     .arg(error, QDir::toNativeSeparators(path),
                          writing ? QStringLiteral("written") : QStringLiteral("read")));
}

/// The file's bytes; nothing when there is no file. Throws Failure when it cannot be read.
std::optional<QByteArray> ReadFile(const QString& path, bool writing) {
  QFile file(path);
  if (!QFileInfo::exists(path)) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) throw FileFailure(file.errorString(), path, writing);
  QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) throw FileFailure(file.errorString(), path, writing);
  return data;
}

class IniSettingsStore final : public SettingsStore {
 public:
  // The file QSettings would use; QSettings::setPath moves it (tests do).
  IniSettingsStore()
      : path_(QSettings(QSettings::IniFormat, QSettings::UserScope, kOrganisation, kApplication).fileName()) {
  }

  QString read(const QString& key, const QString& defaultValue) override {
    const std::optional<QByteArray> data = ReadFile(path_, false);
    if (!data) return defaultValue;
    const IniLines lines(*data);
    const Entry* e = lines.find(kSection + QLatin1Char('/'), key);
    if (!e) return defaultValue;
    return ValueText(QByteArrayView(data->constData() + e->valueBegin, e->valueEnd - e->valueBegin));
  }

  void write(const QString& key, const QString& value) override {
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath()))
      throw FileFailure(QStringLiteral("The folder cannot be made"), path_, true);
    // The lock QSettings takes, so that two programs writing at once do not lose a value.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs)) {
      QString why = QStringLiteral("The lock file cannot be made");
      if (lock.error() == QLockFile::LockFailedError) why = QStringLiteral("Locked by another program");
      if (lock.error() == QLockFile::PermissionError) why = QStringLiteral("Permission denied");
      throw FileFailure(why, path_, true);
    }
    const std::optional<QByteArray> data = ReadFile(path_, true);
    if (data) {
      // A file the user may not write is not replaced, even where the folder would allow it.
      QFile probe(path_);
      if (!probe.open(QIODevice::WriteOnly | QIODevice::Append))
        throw FileFailure(probe.errorString(), path_, true);
    }
    const QByteArray bytes = WithValue(data.value_or(QByteArray()), key, value);
    // Never a direct write: a failed write leaves the file as it was.
    QSaveFile file(path_);
    // Unbuffered, so that a short write (a full disk) shows in what write() returns; a
    // buffered one can be lost in the flush while the file is still committed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
      throw FileFailure(file.errorString(), path_, true);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
      const QString error = file.errorString();
      file.cancelWriting();
      throw FileFailure(error, path_, true);
    }
  }

 private:
  const QString path_;
};

}  // namespace

QString ReadSetting(SettingsStore& store, const QString& key, const QString& defaultValue) {
  return store.read(key, defaultValue);
}

void WriteSetting(SettingsStore& store, const QString& key, const QString& value) { store.write(key, value); }

std::unique_ptr<SettingsStore> CreateUserSettingsStore() { return std::make_unique<IniSettingsStore>(); }

}  // namespace tess
