/*
 * Turns one fixed table of tour steps into the list a given user sees. Each table row pairs the
 * texts with a rule for when the step belongs and a kind of target. tutorialSteps() walks the rows
 * in table order, lets included() drop those that do not fit the inputs, and resolves the target
 * of the rest to a key for the current window width. No state is kept between calls, so the same
 * inputs give the same list. Because dropped rows shift the positions after them, indexOf() finds
 * a step again by its id.
 */
#include "app/tutorial/tutorial_steps.h"

#include "app/tutorial/tutorial_keys.h"

#include <array>

namespace quorvel_app::tutorial {

namespace {

// The condition for a step to be in the list. `always` does not ask for menu access, while `owner`
// and `settingsManager` ask for it and for their own right on top.
enum class Include { always, wideWindow, menu, owner, settingsManager };
// How the region to highlight is found: `navigation` depends on the window width alone, `key` is
// one fixed key, and `menuEntry` is derived from the row's menu title and the width.
enum class Target { none, navigation, key, menuEntry };

// One table row. The fields depend on each other: a Target::key row must set `key` and a
// Target::menuEntry row must set `menu`, because tutorialSteps() dereferences both without a
// check.
struct StepSpec {
    const char* id;
    Include include;
    const char* title;
    const char* body;
    Target target;
    // An address rather than a copy, so the key's text is read when a list is built and not while
    // the table itself is being initialised.
    const QString* key;  // for Target::key
    // Does three jobs: the title asked about in access and page checks, the step's menuTitle, and
    // for Target::menuEntry the source of the key.
    const char* menu;    // may be null
};

// The tour in the order it is walked.
const std::array<StepSpec, 29> kSteps{{
    {"welcome", Include::always, "Welcome to Quorvel POS",
     "This short interactive tour introduces the tools available to your account. It will not change any shop data.",
     Target::none, nullptr, nullptr},
    {"navigation", Include::always, "Move around your workspace",
     "Use this navigation area to open the sections your role is allowed to access.", Target::navigation, nullptr,
     nullptr},
    {"business_switcher", Include::always, "Choose the active store",
     "Use the store switcher when your account has access to more than one branch.", Target::key, &tutorial_keys::kBusinessSwitcher,
     nullptr},
    {"global_search", Include::wideWindow, "Find things quickly",
     "Global search helps you locate records without leaving your current workflow.", Target::key, &tutorial_keys::kGlobalSearch,
     nullptr},
    {"dashboard", Include::menu, "Understand today at a glance",
     "The Dashboard summarizes sales activity, stock signals, and business performance.", Target::menuEntry, nullptr,
     "Dashboard"},
    {"point_of_sale", Include::menu, "Complete a sale",
     "Point of Sale is where you add products, take payment, and prepare a receipt.", Target::menuEntry, nullptr,
     "Point of Sale"},
    {"products", Include::menu, "Manage the product catalog",
     "Products contains your item details, prices, barcodes, and categories.", Target::menuEntry, nullptr, "Products"},
    {"product_actions", Include::menu, "Add or import products",
     "Use these controls to register one product, import a catalog from Excel, download the template, or move into "
     "Inventory.",
     Target::key, &tutorial_keys::kProductActions, "Products"},
    {"product_filters", Include::menu, "Filter the product catalog",
     "Category filters narrow the catalog. Each product row also provides stock information and edit or delete "
     "actions.",
     Target::key, &tutorial_keys::kProductFilters, "Products"},
    {"inventory", Include::menu, "Keep stock accurate",
     "Inventory shows stock levels, restock alerts, and movement tools.", Target::menuEntry, nullptr, "Inventory"},
    {"inventory_tools", Include::menu, "Use inventory operation tools",
     "Search stock, create or receive purchase orders, manage suppliers, record damaged or withdrawn stock, and "
     "review disposition history here.",
     Target::key, &tutorial_keys::kInventoryTools, "Inventory"},
    {"purchases", Include::menu, "Manage purchasing",
     "Purchases is where you create purchase orders, receive deliveries, and track supplier buying.",
     Target::menuEntry, nullptr, "Purchases"},
    {"purchase_tools", Include::menu, "Order and receive stock",
     "Create a purchase order, open the receiving queue, or manage supplier records from this toolbar.", Target::key,
     &tutorial_keys::kPurchaseTools, "Purchases"},
    {"customers", Include::menu, "Know your customers",
     "Customers keeps buyer profiles and the information needed for repeat and credit sales.", Target::menuEntry,
     nullptr, "Customers"},
    {"customer_tools", Include::menu, "Manage customer activity",
     "Add customer profiles, review their sales, or return to POS to capture a customer during checkout.",
     Target::key, &tutorial_keys::kCustomerTools, "Customers"},
    {"suppliers", Include::menu, "Organize suppliers",
     "Suppliers stores vendor details and provides access to their purchasing activity.", Target::menuEntry, nullptr,
     "Suppliers"},
    {"supplier_tools", Include::menu, "Maintain supplier records",
     "Use supplier management to add vendors and update their contact and purchasing details.", Target::key,
     &tutorial_keys::kSupplierTools, "Suppliers"},
    {"sales_history", Include::menu, "Review completed sales",
     "Sales History lets you find completed transactions, inspect receipts, and review sale details.",
     Target::menuEntry, nullptr, "Sales History"},
    {"sales_history_tools", Include::menu, "Find and inspect past sales",
     "Use these filters to narrow transactions. Select a receipt-ready sale to inspect or print its receipt.",
     Target::key, &tutorial_keys::kSalesHistoryTools, "Sales History"},
    {"expenses", Include::menu, "Track business expenses",
     "Expenses records store costs, cash-outs, and other operating spending.", Target::menuEntry, nullptr,
     "Expenses"},
    {"expense_tools", Include::menu, "Record operating expenses",
     "Record a store cost with its category, payment method, description, and amount. Existing entries can be "
     "reviewed or removed below.",
     Target::key, &tutorial_keys::kExpenseTools, "Expenses"},
    {"reports", Include::menu, "Understand business performance",
     "Reports brings together sales, product, stock, and operational insights.", Target::menuEntry, nullptr,
     "Reports"},
    {"report_tools", Include::menu, "Choose a detailed report",
     "Open sales, stock, profit and loss, cashier performance, or product performance reporting from these cards.",
     Target::key, &tutorial_keys::kReportTools, "Reports"},
    {"employees", Include::menu, "Manage employees",
     "Employees contains staff accounts, roles, access permissions, and account status controls.",
     Target::menuEntry, nullptr, "Employees"},
    {"employee_tools", Include::owner, "Administer staff access",
     "Create staff users and refresh membership data. Staff cards below provide role, branch, permission, and "
     "activation controls.",
     Target::key, &tutorial_keys::kEmployeeTools, "Employees"},
    {"settings", Include::menu, "Configure Quorvel POS",
     "Settings contains the business profile, branding, currency, tax, printer, and workspace preferences available "
     "to your role.",
     Target::menuEntry, nullptr, "Settings"},
    {"settings_save", Include::settingsManager, "Save business configuration",
     "After changing business identity, location, currency, branding, or contact details, save those changes here. "
     "Tax and printer options continue below.",
     Target::key, &tutorial_keys::kSettingsSave, "Settings"},
    {"help", Include::always, "Come back whenever you need help",
     "The Help section always lets you resume an unfinished tour or restart it from the beginning.",
     Target::menuEntry, nullptr, "Help"},
    {"help_tools", Include::always, "Resume or restart training",
     "These controls let you resume saved progress or restart the Quorvel POS tutorial whenever you want.",
     Target::key, &tutorial_keys::kHelpTools, "Help"},
}};

// Decides on one row in two stages: first the row's own Include rule, then, for steps about a
// page's tools, whether that page exists. A row has to pass both. With no menu open and no
// pageAvailable callback, a 700 wide window still gets six steps: the first four rows and the two
// about Help.
bool included(const StepSpec& spec, const TutorialStepInputs& in) {
    const QString menu = spec.menu ? QString::fromUtf8(spec.menu) : QString();
    // A missing canAccessMenu callback counts as access to everything, but a row without a menu is
    // never open. That is why rows such as "navigation" use Include::always or wideWindow and not
    // Include::menu.
    const bool menuOpen = spec.menu && (!in.canAccessMenu || in.canAccessMenu(menu));
    switch (spec.include) {
    // Goes on to the page check instead of returning true: "help_tools" is an `always` row, yet it
    // is dropped when the Help page is not available.
    case Include::always: break;
    case Include::wideWindow:
        // The limit itself is included: at 700 the search step stays, at 699 it goes and each
        // later step moves down by one, so "help" is at index 27 or 26 when nothing else is
        // dropped.
        if (in.windowWidth < kSearchStepWidth) return false;
        break;
    case Include::menu:
        if (!menuOpen) return false;
        break;
    case Include::owner:
        // Owning the business does not replace menu access; both are required here, as both are
        // for the settings manager below.
        if (!menuOpen || !in.isOwner) return false;
        break;
    case Include::settingsManager:
        if (!menuOpen || !in.canManageBusinessSettings) return false;
        break;
    }
    // A step about a page's own tools needs that page to exist.
    if (spec.target == Target::key && spec.menu && in.pageAvailable && !in.pageAvailable(menu)) return false;
    return true;
}

}  // namespace

// Builds the list in one pass and keeps the table's order, which is the order Next and Back
// follow. Texts and keys are copied into the steps, so the result does not refer back to the
// table.
QList<QuorvelTutorialStep> tutorialSteps(const TutorialStepInputs& inputs) {
    QList<QuorvelTutorialStep> steps;
    for (const StepSpec& spec : kSteps) {
        if (!included(spec, inputs)) continue;
        QuorvelTutorialStep step{.id = QString::fromUtf8(spec.id),
                                 .title = QString::fromUtf8(spec.title),
                                 .body = QString::fromUtf8(spec.body),
                                 .targetKey = std::nullopt,
                                 .menuTitle = std::nullopt};
        // Set before the target is resolved, since the menuEntry case below reads it. It is also
        // set for Target::key rows, so that the tour can open the page whose tools the step
        // explains.
        if (spec.menu) step.menuTitle = QString::fromUtf8(spec.menu);
        switch (spec.target) {
        case Target::none: break;
        case Target::navigation:
            // A width of exactly 1180 already points at the sidebar, 1179 at the compact strip.
            // This has to agree with the rule in tutorialMenuTargetKey(), or steps in one tour
            // would point at different navigations.
            step.targetKey = inputs.windowWidth >= kDesktopWidth ? tutorial_keys::kSidebar : tutorial_keys::kCompactStrip;
            break;
        case Target::key: step.targetKey = *spec.key; break;
        case Target::menuEntry:
            // May give no key when the title is outside the retail menu. The step then stays in
            // the list with its text and menu title, only without a region to highlight.
            step.targetKey = tutorialMenuTargetKey(*step.menuTitle, inputs.windowWidth, inputs.retailMenuTitles);
            break;
        }
        steps.append(std::move(step));
    }
    return steps;
}

// Checks the title first and picks the navigation second, so an unknown title gives none at every
// width. The comparison with the retail titles is exact, including upper and lower case.
std::optional<QString> tutorialMenuTargetKey(const QString& title, int windowWidth,
                                              const QStringList& retailMenuTitles) {
    if (!retailMenuTitles.contains(title)) return std::nullopt;
    return windowWidth >= kDesktopWidth ? tutorial_keys::sidebarEntry(title) : tutorial_keys::compactStripEntry(title);
}

// Searches from the front and returns the first match. None is a normal answer: a stored id may
// belong to a step that the current width, role or pages leave out, so callers need a fallback.
std::optional<int> indexOf(const QList<QuorvelTutorialStep>& steps, const QString& id) {
    for (int i = 0; i < steps.size(); ++i)
        if (steps.at(i).id == id) return i;
    return std::nullopt;
}

}  // namespace quorvel_app::tutorial
