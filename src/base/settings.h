// Per-user settings: text values under application "Quillmere", section "Tessarine".
#pragma once

#include <QString>
#include <memory>

#include "platform/platform.h"

namespace tess {

/// The stored text of \p key, or \p defaultValue when the key is missing; a stored empty
/// text is returned as it is. Throws Failure when the store cannot be read.
QString ReadSetting(SettingsStore& store, const QString& key, const QString& defaultValue);
/// Stores \p value under \p key at once. Throws Failure when the store cannot be written.
void WriteSetting(SettingsStore& store, const QString& key, const QString& value);

/// The settings store of this user: the INI file QSettings uses for it
/// (~/.config/Quillmere/Tessarine.ini, group "Tessarine"), in QSettings' format, read on every
/// read and changed one key at a time on every write. Values are exact texts ("1,0" stays one
/// text); a failed write changes nothing.
std::unique_ptr<SettingsStore> CreateUserSettingsStore();

}  // namespace tess
