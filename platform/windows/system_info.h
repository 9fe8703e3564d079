#pragma once

#include <QPoint>
#include <QString>

#include <optional>

namespace windows_services {

// Milliseconds since the machine started (the trace log's time column).
quint64 tickCount();

// The temporary folder, without a trailing separator.
QString tempFolder();

// A new random UUID as lower-case text without braces
// ("0f8fad5b-d9cb-469f-a165-70867728950e").
QString uuidText();

// The DPI of the monitor that holds `point` (the nearest one when none does);
// 96 means 100 % scaling.
int monitorDpi(const QPoint& point);

// The desktop's "apps use light theme" value: 0 for dark, anything else for
// light; no value when the setting exists but cannot be read as a number.
// It comes from the environment variable QUORVEL_APPS_USE_LIGHT_THEME, else
// from the key "Personalize/AppsUseLightTheme" of `settingsFile` (the
// default file when empty), else it is 1 (light).
std::optional<quint32> appsUseLightTheme(const QString& settingsFile = {});
QString defaultThemeSettingsFile();

}  // namespace windows_services
