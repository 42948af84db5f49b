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

/// The settings store of this user, kept by QSettings in an INI file
/// (~/.config/Quillmere/Tessarine.ini, group "Tessarine").
std::unique_ptr<SettingsStore> CreateUserSettingsStore();

}  // namespace tess
