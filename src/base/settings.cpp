#include "base/settings.h"

#include <QSettings>
#include <QStringList>

namespace tess {
namespace {

QString StatusText(QSettings::Status status, const QSettings& s) {
  switch (status) {
    case QSettings::AccessError:
      return QStringLiteral("Permission denied: the settings file %1 cannot be accessed.").arg(s.fileName());
    case QSettings::FormatError:
      return QStringLiteral("The settings file %1 is not in a readable format.").arg(s.fileName());
    default:
      return QStringLiteral("The settings store failed.");
  }
}

class QSettingsStore final : public SettingsStore {
 public:
  QString read(const QString& key, const QString& defaultValue) override {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmere"),
                QStringLiteral("Tessarine"));
    if (s.status() != QSettings::NoError) throw Failure(StatusText(s.status(), s));
    s.beginGroup(QStringLiteral("Tessarine"));
    if (!s.contains(key)) return defaultValue;
    const QVariant v = s.value(key);
    // A hand-edited value with commas reads back as a list; keep it as the text it was.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
  }

  void write(const QString& key, const QString& value) override {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmere"),
                QStringLiteral("Tessarine"));
    if (s.status() != QSettings::NoError) throw Failure(StatusText(s.status(), s));
    s.beginGroup(QStringLiteral("Tessarine"));
    s.setValue(key, value);
    s.endGroup();
    s.sync();
    if (s.status() != QSettings::NoError) throw Failure(StatusText(s.status(), s));
  }
};

}  // namespace

QString ReadSetting(SettingsStore& store, const QString& key, const QString& defaultValue) {
  return store.read(key, defaultValue);
}

void WriteSetting(SettingsStore& store, const QString& key, const QString& value) {
  store.write(key, value);
}

std::unique_ptr<SettingsStore> CreateUserSettingsStore() { return std::make_unique<QSettingsStore>(); }

}  // namespace tess
