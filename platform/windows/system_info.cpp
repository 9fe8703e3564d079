/*
 * Answers separate questions about the machine and desktop: uptime, temporary folder, random
 * identifiers, monitor DPI and the light theme setting. The functions keep no state between calls.
 * The theme lookup tries the environment before the INI file and parses either text with the same
 * helper.
 */
#include "platform/windows/system_info.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

#include <cmath>
#include <limits>

#ifdef __linux__
#include <time.h>
#endif

namespace windows_services {

namespace {

constexpr int kDefaultDpi = 96;

std::optional<quint32> parseThemeValue(const QString& text) {
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok);
    // Larger numbers are refused rather than cut to 32 bits: 4294967296 would become 0, which
    // means dark.
    if (!ok || value > std::numeric_limits<quint32>::max()) return std::nullopt;
    return static_cast<quint32>(value);
}

}  // namespace

quint64 tickCount() {
#ifdef __linux__
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
        // This clock also counts time spent suspended. 12 s and 345678901 ns give 12345.
        return static_cast<quint64>(now.tv_sec) * 1000u + static_cast<quint64>(now.tv_nsec) / 1000000u;
    }
#endif
    QElapsedTimer timer;
    timer.start();
    return static_cast<quint64>(timer.msecsSinceReference());
}

QString tempFolder() { return QDir::tempPath(); }

QString uuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

int monitorDpi(const QPoint& point) {
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) {
        // Nearest screen by distance to its geometry.
        qint64 best = std::numeric_limits<qint64>::max();
        for (QScreen* candidate : QGuiApplication::screens()) {
            const QRect g = candidate->geometry();
            // Each axis counts only how far the point lies outside the screen: x = -30 beside a
            // screen starting at 0 gives 30, and an x within its width gives 0.
            const qint64 dx = point.x() < g.left() ? g.left() - point.x() : std::max(0, point.x() - g.right());
            const qint64 dy = point.y() < g.top() ? g.top() - point.y() : std::max(0, point.y() - g.bottom());
            const qint64 distance = dx * dx + dy * dy;
            if (distance < best) {
                best = distance;
                screen = candidate;
            }
        }
    }
    if (!screen) return kDefaultDpi;
    // The monitor's scale as the window system applies it: Qt's own scaling
    // (the pixel ratio) times the DPI it reports per logical inch.
    const double dpi = screen->logicalDotsPerInch() * screen->devicePixelRatio();
    // 96 DPI at a pixel ratio of 1.5 gives 144.
    return dpi > 0 ? static_cast<int>(std::lround(dpi)) : kDefaultDpi;
}

QString defaultThemeSettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quorvel Apps/Quorvel POS.conf");
}

std::optional<quint32> appsUseLightTheme(const QString& settingsFile) {
    const QByteArray fromEnvironment = qgetenv("QUORVEL_APPS_USE_LIGHT_THEME");
    // Once the variable is set it decides alone: text that is not a number yields no value, and
    // the file is not consulted.
    if (!fromEnvironment.isNull()) return parseThemeValue(QString::fromUtf8(fromEnvironment));

    QSettings settings(settingsFile.isEmpty() ? defaultThemeSettingsFile() : settingsFile, QSettings::IniFormat);
    const QVariant stored = settings.value(QStringLiteral("Personalize/AppsUseLightTheme"));
    if (!stored.isValid()) return 1u;
    return parseThemeValue(stored.toString());
}

}  // namespace windows_services
