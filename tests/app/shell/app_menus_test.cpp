/*
 * Checks the two navigation menus, retail and spa, and the rules that decide what a user sees and
 * where a choice leads. AppMenus builds each list once, on first request, and hands out references
 * to it. The functions in app_menus work on those lists with a user's access record, and return
 * pointers into them or answers found by title. Titles are thus the key between entries,
 * permissions and pages, while the active entry is recognised by its address. The tests follow
 * that path from building and filtering to selecting an entry, routing to its page and choosing
 * the menu for a business.
 */
#include "app/accounts/staff_member.h"
#include "app/page_contract/app_menus.h"

#include <QHash>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

using namespace quorvel_app;

namespace {

// The full retail menu in display order. It also serves as the expected result for users who see
// everything, so a new entry has to be added here and in the role rows it concerns.
const QStringList kRetailTitles{
    "Dashboard", "Point of Sale", "Products", "Inventory", "Purchases", "Customers",  "Suppliers",
    "Sales History", "Expenses", "Reports", "Employees", "Settings", "Help",
};
// The spa menu shares some titles with retail, such as "Customers" and "Reports". Those are
// separate entries that have to lead to the same page.
const QStringList kSpaTitles{
    "Dashboard", "Calendar", "Appointments", "Services", "Customers", "Staff", "Rooms & Resources",
    "Products & Inventory", "Checkout", "Expenses", "Reports", "Settings", "Help",
};

QStringList titlesOf(const QList<AppMenuItem>& menu) {
    QStringList titles;
    for (const AppMenuItem& item : menu) titles.append(item.title);
    return titles;
}

// Takes the filter's result, which points at entries owned by a menu, so the AppMenus object must
// still be alive.
QStringList titlesOf(const QList<const AppMenuItem*>& items) {
    QStringList titles;
    for (const AppMenuItem* item : items) titles.append(item->title);
    return titles;
}

// A staff member is told apart from the owner by a user id that differs from the owner id. The
// role is stored as given and adds no permissions here, so a test can pair any role name with any
// set.
quorvel_app::accounts::StaffAccess staffWith(const QString& role, QList<quorvel_app::accounts::WorkspacePermission> permissions) {
    quorvel_app::accounts::StaffAccess access;
    access.userId = QStringLiteral("staff-1");
    access.ownerId = QStringLiteral("owner-1");
    access.role = role;
    access.permissions = std::move(permissions);
    return access;
}

// Takes the permissions from the role, so the rows for manager, cashier and reporter also pin down
// what each role grants.
quorvel_app::accounts::StaffAccess staffInRole(const QString& role) { return staffWith(role, quorvel_app::accounts::staff_role::permissionsForRole(role)); }

// One size and one pixel format for each icon, so two images can be compared by content and each
// pixel carries an alpha value.
QImage iconImage(const AppMenuItem& item) {
    return item.icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
}

// True as soon as one pixel is not fully transparent. An icon that failed to load gives an empty
// image, the loops do not run and the answer is false.
bool hasInk(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
    return false;
}

// Holds a pointer to a palette getter instead of a colour, so one kind of table can be checked
// against either the light or the dark palette.
struct AccentCase {
    const char* title;
    QColor (AppPalette::*accent)() const;
};

}  // namespace

TEST(AppMenusTest, MenusHoldTheirEntriesInOrderWithTextsAndIcons) {
    AppMenus menus;
    const AppPalette light(true);
    EXPECT_EQ(titlesOf(menus.appMenuItems(light)), kRetailTitles);
    EXPECT_EQ(titlesOf(menus.spaMenuItems(light)), kSpaTitles);

    EXPECT_EQ(menus.appMenuItems(light).first().description,
              QStringLiteral("Review the current business pulse and quick actions."));
    EXPECT_EQ(menus.spaMenuItems(light).last().description, QStringLiteral("Access support and guides."));
    // Position 6, counted from 0, is "Rooms & Resources".
    EXPECT_EQ(menus.spaMenuItems(light).at(6).description,
              QStringLiteral("Manage treatment rooms and equipment availability."));
    for (const AppMenuItem& item : menus.appMenuItems(light) + menus.spaMenuItems(light)) {
        EXPECT_FALSE(item.description.isEmpty()) << item.title.toStdString();
        EXPECT_TRUE(hasInk(iconImage(item))) << item.title.toStdString();
    }

    // Each retail entry has its own glyph; the spa menu reuses two of them.
    QList<QImage> retailIcons;
    for (const AppMenuItem& item : menus.appMenuItems(light)) {
        const QImage image = iconImage(item);
        // Compares pixels, not names, so two entries drawn with the same glyph are caught even if
        // their icons were loaded separately.
        EXPECT_FALSE(retailIcons.contains(image)) << item.title.toStdString();
        retailIcons.append(image);
    }
    const auto iconOf = [&](const QList<AppMenuItem>& menu, const char* title) {
        // A null access record means no filtering, so the lookup fails only for a title the menu
        // lacks. The result is dereferenced at once, so callers must pass a title that exists.
        return iconImage(*app_menus::menuItemForTitle(menu, nullptr, title));
    };
    EXPECT_EQ(iconOf(menus.spaMenuItems(light), "Staff"), iconOf(menus.appMenuItems(light), "Employees"));
    EXPECT_EQ(iconOf(menus.spaMenuItems(light), "Products & Inventory"),
              iconOf(menus.appMenuItems(light), "Inventory"));
    EXPECT_NE(iconOf(menus.spaMenuItems(light), "Checkout"), iconOf(menus.appMenuItems(light), "Point of Sale"));
}

TEST(AppMenusTest, AccentsComeFromThePaletteInForceWhenFirstBuiltAndStay) {
    AppMenus menus;
    const AppPalette light(true);
    const AppPalette dark(false);
    const QList<AppMenuItem>& retail = menus.appMenuItems(light);
    // The address is kept to show later that the list was not built again. A rebuilt list could
    // have equal content at another address.
    const AppMenuItem* firstEntry = &retail.first();
    // Asking for the retail menu must not build the spa menu as well, or the spa list would take
    // its colours from the wrong palette.
    EXPECT_FALSE(menus.hasSpaMenuItems());
    // Built under the dark palette after retail was built under the light one, so each list must
    // remember the palette of its own first request.
    const QList<AppMenuItem>& spa = menus.spaMenuItems(dark);

    const AccentCase retailCases[] = {{"Products", &AppPalette::tertiary},
                                      {"Purchases", &AppPalette::secondary},
                                      {"Employees", &AppPalette::primary}};
    for (const AccentCase& c : retailCases) {
        const AppMenuItem* item = app_menus::menuItemForTitle(retail, nullptr, c.title);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->accentColor, (light.*c.accent)()) << c.title;
    }
    const AccentCase spaCases[] = {{"Rooms & Resources", &AppPalette::secondary},
                                   {"Services", &AppPalette::tertiary},
                                   {"Checkout", &AppPalette::primary}};
    for (const AccentCase& c : spaCases) {
        const AppMenuItem* item = app_menus::menuItemForTitle(spa, nullptr, c.title);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->accentColor, (dark.*c.accent)()) << c.title;
    }

    // Asking again under another appearance returns the same entries.
    EXPECT_EQ(&menus.appMenuItems(dark).first(), firstEntry);
    // "Dashboard" still has the light palette's primary colour although the dark palette was
    // passed in.
    EXPECT_EQ(menus.appMenuItems(dark).first().accentColor, light.primary());

    // Another app instance builds its own lists.
    AppMenus other;
    EXPECT_EQ(other.appMenuItems(dark).first().accentColor, dark.primary());
}

TEST(AppMenusTest, EveryPermissionOpensTheEntryOfItsLabel) {
    const struct {
        const char* title;
        // Empty when no permission stands for the title, which covers entries reserved for the
        // owner as well as text that is no menu title.
        std::optional<quorvel_app::accounts::WorkspacePermission> permission;
    } cases[] = {
        {"Dashboard", quorvel_app::accounts::WorkspacePermission::dashboard},
        {"Calendar", quorvel_app::accounts::WorkspacePermission::calendar},
        {"Appointments", quorvel_app::accounts::WorkspacePermission::appointments},
        {"Services", quorvel_app::accounts::WorkspacePermission::services},
        {"Staff", quorvel_app::accounts::WorkspacePermission::spaStaff},
        {"Rooms & Resources", quorvel_app::accounts::WorkspacePermission::resources},
        {"Checkout", quorvel_app::accounts::WorkspacePermission::checkout},
        {"Point of Sale", quorvel_app::accounts::WorkspacePermission::pointOfSale},
        {"Products", quorvel_app::accounts::WorkspacePermission::products},
        {"Inventory", quorvel_app::accounts::WorkspacePermission::inventory},
        {"Purchases", quorvel_app::accounts::WorkspacePermission::purchases},
        {"Customers", quorvel_app::accounts::WorkspacePermission::customers},
        {"Suppliers", quorvel_app::accounts::WorkspacePermission::suppliers},
        {"Sales History", quorvel_app::accounts::WorkspacePermission::salesHistory},
        {"Expenses", quorvel_app::accounts::WorkspacePermission::expenses},
        {"Reports", quorvel_app::accounts::WorkspacePermission::reports},
        {"Settings", quorvel_app::accounts::WorkspacePermission::settings},
        {"Help", quorvel_app::accounts::WorkspacePermission::help},
        {"Employees", std::nullopt},
        {"Products & Inventory", std::nullopt},
        {"sales history", std::nullopt},
        {"", std::nullopt},
    };
    // Matching is exact, so "sales history" finds nothing while "Sales History" does. The
    // comparison covers both whether a permission exists and which one it is: "Staff" must give
    // spaStaff, not just some value.
    for (const auto& c : cases) {
        EXPECT_EQ(app_menus::permissionForTitle(c.title), c.permission) << c.title;
    }
    // Every menu title but the two owner-only ones has a permission.
    AppMenus menus;
    const AppPalette light;
    for (const AppMenuItem& item : menus.appMenuItems(light) + menus.spaMenuItems(light)) {
        // These two have no permission that could be granted, so an owner's access is what opens
        // them.
        const bool ownerOnly = item.title == "Employees" || item.title == "Products & Inventory";
        EXPECT_EQ(app_menus::permissionForTitle(item.title).has_value(), !ownerOnly) << item.title.toStdString();
    }
}

TEST(AppMenusTest, FilterShowsEachUserTheEntriesTheyMayOpenInMenuOrder) {
    AppMenus menus;
    const AppPalette light;
    const QList<AppMenuItem>& retail = menus.appMenuItems(light);
    const QList<AppMenuItem>& spa = menus.spaMenuItems(light);

    const quorvel_app::accounts::StaffAccess owner = quorvel_app::accounts::StaffAccess::owner("owner-1", "owner@example.com", "Owner");
    // An owner record without stored permissions still sees everything.
    quorvel_app::accounts::StaffAccess bareOwner = owner;
    // The owner is recognised without help from the list of permissions, so clearing it must not
    // hide anything.
    bareOwner.permissions.clear();
    const quorvel_app::accounts::StaffAccess manager = staffInRole("Manager");
    const quorvel_app::accounts::StaffAccess cashier = staffInRole("Cashier");
    const quorvel_app::accounts::StaffAccess reporter = staffInRole("Reporter");
    // Settings and Help are open to every staff member, with or without their permissions.
    const quorvel_app::accounts::StaffAccess custom = staffWith("Staff", {quorvel_app::accounts::WorkspacePermission::expenses, quorvel_app::accounts::WorkspacePermission::inventory,
                                                   quorvel_app::accounts::WorkspacePermission::calendar, quorvel_app::accounts::WorkspacePermission::checkout});
    // Even with an empty list the user keeps two entries, so the filter does not come back empty
    // for staff.
    const quorvel_app::accounts::StaffAccess nothing = staffWith("Staff", {});

    const struct {
        const char* who;
        // Null stands for nobody signed in, and the filter then leaves the menu whole.
        const quorvel_app::accounts::StaffAccess* access;
        QStringList retail;
        QStringList spa;
    } cases[] = {
        {"signed out", nullptr, kRetailTitles, kSpaTitles},
        {"owner", &owner, kRetailTitles, kSpaTitles},
        {"owner without permissions", &bareOwner, kRetailTitles, kSpaTitles},
        {"manager",
         &manager,
         {"Dashboard", "Point of Sale", "Products", "Inventory", "Purchases", "Customers", "Suppliers",
          "Sales History", "Expenses", "Reports", "Settings", "Help"},
         {"Dashboard", "Calendar", "Appointments", "Services", "Customers", "Staff", "Rooms & Resources", "Checkout",
          "Expenses", "Reports", "Settings", "Help"}},
        {"cashier",
         &cashier,
         {"Point of Sale", "Customers", "Sales History", "Settings", "Help"},
         {"Customers", "Settings", "Help"}},
        {"reporter",
         &reporter,
         {"Sales History", "Expenses", "Reports", "Settings", "Help"},
         {"Expenses", "Reports", "Settings", "Help"}},
        {"custom",
         &custom,
         {"Inventory", "Expenses", "Settings", "Help"},
         {"Calendar", "Checkout", "Expenses", "Settings", "Help"}},
        {"no permissions", &nothing, {"Settings", "Help"}, {"Settings", "Help"}},
    };
    // The custom user's permissions name expenses before inventory, yet Inventory is expected
    // first, because the result follows the menu's order. The inventory permission opens retail's
    // "Inventory" but not the spa's "Products & Inventory", which is why that entry is missing
    // from the manager's and the custom user's spa rows.
    for (const auto& c : cases) {
        EXPECT_EQ(titlesOf(app_menus::accessibleMenuItems(retail, c.access)), c.retail) << c.who;
        EXPECT_EQ(titlesOf(app_menus::accessibleMenuItems(spa, c.access)), c.spa) << c.who;
    }

    // The filter points into the menu itself.
    EXPECT_EQ(app_menus::accessibleMenuItems(retail, &cashier).first(), &retail.at(1));
}

TEST(AppMenusTest, SelectionByTitleIgnoresTitlesTheUserMayNotOpen) {
    AppMenus menus;
    const AppPalette light;
    const QList<AppMenuItem>& retail = menus.appMenuItems(light);
    const quorvel_app::accounts::StaffAccess cashier = staffInRole("Cashier");
    const quorvel_app::accounts::StaffAccess owner = quorvel_app::accounts::StaffAccess::owner("owner-1", "", "Owner");

    // A title is refused for one of three reasons: the user lacks the permission, as with Reports
    // for the cashier; the entry belongs to the other menu, as with Calendar; or the letter case
    // differs.
    const struct {
        const quorvel_app::accounts::StaffAccess* access;
        const char* title;
        bool taken;
    } cases[] = {
        {&cashier, "Point of Sale", true},  {&cashier, "Settings", true},   {&cashier, "Reports", false},
        {&cashier, "Employees", false},     {&owner, "Employees", true},    {&owner, "Calendar", false},
        {nullptr, "Inventory", true},       {&owner, "point of sale", false},
    };
    for (const auto& c : cases) {
        const AppMenuItem* item = app_menus::menuItemForTitle(retail, c.access, c.title);
        EXPECT_EQ(item != nullptr, c.taken) << c.title;
        // The yes-or-no check and the lookup have to agree for each case, since callers may use
        // either one.
        EXPECT_EQ(app_menus::canAccessMenu(retail, c.access, c.title), c.taken) << c.title;
        if (item) {
            EXPECT_EQ(item->title, QString(c.title));
        }
    }

    // A refused choice leaves the shown page alone.
    const AppMenuItem* reports = app_menus::menuItemForTitle(retail, nullptr, "Reports");
    ASSERT_NE(reports, nullptr);
    EXPECT_FALSE(app_menus::maySelect(retail, &cashier, *reports));
    // With nothing selected, the first entry the user may open is shown. For a cashier that is
    // "Point of Sale", because "Dashboard" comes earlier but is closed to them.
    EXPECT_EQ(app_menus::activeMenu(retail, &cashier, nullptr)->title, QStringLiteral("Point of Sale"));
}

TEST(AppMenusTest, ActiveEntryIsTheSelectedOneOnlyWhenItIsAnAccessibleEntryOfThisMenu) {
    AppMenus menus;
    const AppPalette light;
    const QList<AppMenuItem>& retail = menus.appMenuItems(light);
    const QList<AppMenuItem>& spa = menus.spaMenuItems(light);
    const quorvel_app::accounts::StaffAccess owner = quorvel_app::accounts::StaffAccess::owner("owner-1", "", "Owner");
    const AppMenuItem* inventory = app_menus::menuItemForTitle(retail, &owner, "Inventory");
    ASSERT_NE(inventory, nullptr);

    EXPECT_EQ(app_menus::activeMenu(retail, &owner, inventory), inventory);
    // A spa workspace shows its own first entry, and switching back finds the choice again.
    EXPECT_EQ(app_menus::activeMenu(spa, &owner, inventory), &spa.first());
    // The earlier question about the spa menu changed nothing: the selection stays with the
    // caller, and activeMenu only works out what to show for it.
    EXPECT_EQ(app_menus::activeMenu(retail, &owner, inventory), inventory);

    // A spa entry chosen while a retail business is active: the title passes the
    // retail check, but the shown entry stays retail's first.
    const AppMenuItem* spaCustomers = app_menus::menuItemForTitle(spa, &owner, "Customers");
    ASSERT_NE(spaCustomers, nullptr);
    // The check goes by title, and "Customers" exists in both menus.
    EXPECT_TRUE(app_menus::maySelect(retail, &owner, *spaCustomers));
    // Here the address decides. The spa's "Customers" is not an element of the retail list, so the
    // result falls back to the first retail entry instead of retail's own "Customers".
    EXPECT_EQ(app_menus::activeMenu(retail, &owner, spaCustomers), &retail.first());

    // An entry the user lost access to gives way to the first accessible one.
    const quorvel_app::accounts::StaffAccess cashier = staffInRole("Cashier");
    // The selected entry does belong to this menu, but a cashier has no inventory permission, so
    // belonging is not enough.
    EXPECT_EQ(app_menus::activeMenu(retail, &cashier, inventory)->title, QStringLiteral("Point of Sale"));

    // Only point of sale: that is the page shown.
    const quorvel_app::accounts::StaffAccess tillOnly = staffWith("Cashier", {quorvel_app::accounts::WorkspacePermission::pointOfSale});
    // The role says "Cashier", yet Customers and Sales History are absent because only one
    // permission was given. What the user holds counts, not the role's name.
    EXPECT_EQ(titlesOf(app_menus::accessibleMenuItems(retail, &tillOnly)),
              (QStringList{"Point of Sale", "Settings", "Help"}));
    EXPECT_EQ(app_menus::activeMenu(retail, &tillOnly, nullptr)->title, QStringLiteral("Point of Sale"));
}

TEST(AppMenusTest, PagesFollowTheActiveTitle) {
    // Every entry of either menu opens a page of its own in that menu, whose
    // page test takes the entry's title; the menus share only entries of the
    // same title, which open the same page.
    AppMenus menus;
    const AppPalette light;
    // Remembers the page of each title across both menus, while the list inside the loop covers
    // one menu at a time.
    QHash<QString, ShellPage> pageOfTitle;
    for (const QList<AppMenuItem>* menu : {&menus.appMenuItems(light), &menus.spaMenuItems(light)}) {
        QList<ShellPage> pages;
        for (const AppMenuItem& item : *menu) {
            const ShellPage page = app_menus::pageForTitle(item.title);
            // Routing and page test must agree: the page a title leads to has to accept that same
            // title, or choosing the entry would show nothing.
            EXPECT_TRUE(app_menus::showsPage(page, item.title)) << item.title.toStdString();
            EXPECT_FALSE(pages.contains(page)) << item.title.toStdString();
            pages.append(page);
            // For a title not seen before, the default is the page itself and the check passes
            // trivially. For one met in the retail menu, such as "Customers", the spa entry has to
            // lead to the same page.
            const ShellPage shared = pageOfTitle.value(item.title, page);
            EXPECT_EQ(shared, page) << item.title.toStdString();
            // Looks at titles from both menus, so retail's "Employees" and the spa's "Staff" may
            // not lead to one page even though they share a glyph.
            for (auto it = pageOfTitle.cbegin(); it != pageOfTitle.cend(); ++it) {
                if (it.key() != item.title) {
                    EXPECT_NE(it.value(), page) << item.title.toStdString();
                }
            }
            // Stored only after the checks. Stored earlier, it would overwrite the page noted from
            // the first menu and the shared comparison could not fail.
            pageOfTitle.insert(item.title, page);
        }
    }
    // Titles are matched exactly; one no entry has shows the Help page.
    for (const char* title : {"Unknown", "products", "", "Help "})
        EXPECT_EQ(app_menus::pageForTitle(title), ShellPage::help) << title;

    EXPECT_TRUE(app_menus::showsPage(ShellPage::spaAppointments, "Appointments"));
    // A page test may accept more than one title. The appointments page takes "Checkout" too,
    // while the loop above requires routing to give "Appointments" and "Checkout" different pages.
    EXPECT_TRUE(app_menus::showsPage(ShellPage::spaAppointments, "Checkout"));
    EXPECT_FALSE(app_menus::showsPage(ShellPage::spaAppointments, "Calendar"));
    EXPECT_TRUE(app_menus::showsPage(ShellPage::spaProducts, "Products & Inventory"));
    // The retail and spa product pages are separate, and the retail one must not answer to the
    // longer spa title.
    EXPECT_FALSE(app_menus::showsPage(ShellPage::products, "Products & Inventory"));
    EXPECT_TRUE(app_menus::showsPage(ShellPage::help, "Help"));
    // The help page's own test is exact; only the route falls back to it.
    EXPECT_FALSE(app_menus::showsPage(ShellPage::help, "Unknown"));
    EXPECT_TRUE(app_menus::showsPage(ShellPage::pointOfSale, "Point of Sale"));
}

TEST(AppMenusTest, OnlyASpaServiceBusinessTakesTheSpaMenu) {
    const struct {
        const char* category;
        const char* serviceType;
        bool spa;
    } cases[] = {
        {"service", "spa", true},      {"product", "spa", false}, {"service", "salon", false},
        {"service", "", false},        {"Service", "spa", false}, {"service", "Spa", false},
    };
    // Both fields must match, letter case included: "service" with "spa" qualifies, while
    // "Service" with "spa" or "service" with "Spa" does not. Changing how either value is stored
    // would therefore switch a business to the other menu.
    for (const auto& c : cases) {
        quorvel_app::BusinessWorkspace workspace;
        workspace.businessCategory = c.category;
        workspace.serviceType = c.serviceType;
        EXPECT_EQ(app_menus::isSpaBusiness(&workspace), c.spa) << c.category << "/" << c.serviceType;
    }
    // Having no active business is a valid input and counts as not being a spa.
    EXPECT_FALSE(app_menus::isSpaBusiness(nullptr));
}
