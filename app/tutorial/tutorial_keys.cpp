/*
 * Undoes sidebarEntry and compactStripEntry by cutting their prefix off a key; a bare prefix gives
 * an empty title, not none.
 */
#include "app/tutorial/tutorial_keys.h"

namespace quorvel_app::tutorial {

namespace tutorial_keys {

namespace {
// Both prefixes must match the literals in those two functions.
const QString kSidebarPrefix = QStringLiteral("sidebar-entry/");
const QString kStripPrefix = QStringLiteral("strip-entry/");
}  // namespace

std::optional<QString> menuTitleOfEntry(const QString& key) {
    for (const QString& prefix : {kSidebarPrefix, kStripPrefix})
        if (key.startsWith(prefix)) return key.mid(prefix.size());
    return std::nullopt;
}

}  // namespace tutorial_keys

}  // namespace quorvel_app::tutorial
