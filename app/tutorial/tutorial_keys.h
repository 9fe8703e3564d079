#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel_app::tutorial {

// The names of the screen regions the guided tour points at. The frame and
// the pages attach their widgets under these names (TutorialTargets); the
// tour's steps refer to them. A name nobody attached is simply not on screen.
namespace tutorial_keys {

inline const QString kSidebar = QStringLiteral("frame/sidebar");
inline const QString kCompactStrip = QStringLiteral("frame/compact-strip");
inline const QString kBusinessSwitcher = QStringLiteral("top-bar/business-switcher");
inline const QString kGlobalSearch = QStringLiteral("top-bar/global-search");

inline const QString kProductActions = QStringLiteral("products/actions");
inline const QString kProductFilters = QStringLiteral("products/category-filters");
inline const QString kInventoryTools = QStringLiteral("inventory/tools");
inline const QString kPurchaseTools = QStringLiteral("purchases/toolbar");
inline const QString kCustomerTools = QStringLiteral("customers/buttons");
inline const QString kSupplierTools = QStringLiteral("suppliers/manage");
inline const QString kSalesHistoryTools = QStringLiteral("sales-history/filters");
inline const QString kExpenseTools = QStringLiteral("expenses/record");
inline const QString kReportTools = QStringLiteral("reports/cards");
inline const QString kEmployeeTools = QStringLiteral("employees/add-user");
inline const QString kSettingsSave = QStringLiteral("settings/save");
inline const QString kHelpTools = QStringLiteral("help/tour-buttons");

// The entry of `title` in the desktop sidebar or in the compact strip.
inline QString sidebarEntry(const QString& title) { return QStringLiteral("sidebar-entry/") + title; }
inline QString compactStripEntry(const QString& title) { return QStringLiteral("strip-entry/") + title; }
// The menu title of an entry key, none for other keys.
std::optional<QString> menuTitleOfEntry(const QString& key);

}  // namespace tutorial_keys

}  // namespace quorvel_app::tutorial
