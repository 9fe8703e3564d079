/*
 * Turns a constant product table into model objects and fills two fixed workspaces with them. The
 * table holds plain C strings and a symbolic accent, so one constexpr copy serves both themes;
 * demoProducts() converts the text and resolves the accent. Accents are stored as final numbers,
 * so a theme change shows only in newly built lists.
 */
#include "app/shell/home/demo_workspaces.h"

#include <array>

namespace quorvel_app {

namespace {

// Names a choice, not a colour; accentValue() resolves it for the theme.
enum class Accent { primary, red, green };

struct DemoProduct {
    const char* name;
    const char* category;
    const char* code;
    const char* description;
    qint64 stock;
    double purchasePrice;
    double sellingPrice;
    // Up to three tags; unused slots are null and are skipped when the product is built.
    std::array<const char*, 3> tags;
    qint64 iconCodePoint;  // Material icons
    Accent accent;
};

// Values follow the member order of DemoProduct: the first row has 28 in stock, bought at 62 and
// sold at 85. The size must match the rows, since a missing row would leave a product with null
// strings.
constexpr std::array<DemoProduct, 8> kProducts{{
    {"Fresh Milk 500ml", "Groceries", "110011001100", "Half-litre fresh milk pack for daily household use.", 28, 62,
     85, {"dairy", "milk", "daily"}, 0xe544, Accent::primary},
    {"Brown Bread Loaf", "Bakery", "220022002200", "Whole grain brown bread loaf baked for everyday shelves.", 16, 48,
     70, {"bread", "bakery", nullptr}, 0xea54, Accent::red},
    {"Basmati Rice 2kg", "Groceries", "330033003300", "Premium basmati rice bag with a fast-moving family size.", 12,
     280, 340, {"rice", "grain", nullptr}, 0xf1f5, Accent::green},
    {"Dishwashing Liquid", "Home Care", "440044004400", "Grease-cutting dishwashing liquid bottle for kitchen use.", 20,
     150, 210, {"cleaning", "soap", nullptr}, 0xf0ff, Accent::primary},
    {"Tea Leaves Premium", "Beverages", "550055005500", "Loose premium tea leaves packed for strong daily brews.", 18,
     108, 145, {"tea", "beverage", nullptr}, 0xea1b, Accent::green},
    {"Soap Bar Aloe", "Personal Care", "660066006600", "Aloe soap bar for bath and personal care shelves.", 34, 38, 60,
     {"soap", "bath", nullptr}, 0xeb4c, Accent::primary},
    {"Cooking Oil 1L", "Groceries", "770077007700", "One-litre cooking oil bottle for home and retail restock.", 14, 215,
     280, {"oil", "kitchen", nullptr}, 0xf5b8, Accent::red},
    {"Sparkling Water", "Beverages", "880088008800", "Chilled sparkling water bottle for ready-to-drink sales.", 24, 68,
     95, {"water", "drink", nullptr}, 0xeb44, Accent::primary},
}};

// Red and green have their own value for each theme, so red gives 0xFFF87171 in dark and
// 0xFFEF4444 in light. Primary leaves the switch and takes the theme's accent.
quint32 accentValue(Accent accent, bool dark) {
    switch (accent) {
        case Accent::red: return dark ? 0xFFF87171 : 0xFFEF4444;
        case Accent::green: return dark ? 0xFF10B981 : 0xFF22C55E;
        case Accent::primary: break;
    }
    return dark ? kDarkThemeAccent : kLightThemeAccent;
}

// The six texts share one type, so two swapped arguments would still compile; keep the order id,
// name, type, role, address, phone.
BusinessWorkspace demoWorkspace(const char* id, const char* name, const char* type, const char* role,
                                const char* address, const char* phone, Supplier supplier, bool dark) {
    BusinessWorkspace business;
    // fromLatin1 reads one byte per character, so the demo texts must stay within Latin-1; a UTF-8
    // letter of two bytes would become two wrong characters.
    business.id = QString::fromLatin1(id);
    business.name = QString::fromLatin1(name);
    business.businessType = QString::fromLatin1(type);
    business.currency = QStringLiteral("KES - Kenyan Shilling");
    business.location = QStringLiteral("Kenya");
    business.roleLabel = QString::fromLatin1(role);
    business.address = QString::fromLatin1(address);
    business.phone = QString::fromLatin1(phone);
    // The workspace takes the theme's accent, while its products can also be red or green.
    business.accentValue = dark ? kDarkThemeAccent : kLightThemeAccent;
    business.suppliers = {std::move(supplier)};
    business.products = demoProducts(dark);
    return business;
}

}  // namespace

QList<Product> demoProducts(bool darkTheme) {
    QList<Product> products;
    products.reserve(qsizetype(kProducts.size()));
    for (const DemoProduct& demo : kProducts) {
        Product product;
        product.name = QString::fromLatin1(demo.name);
        product.category = QString::fromLatin1(demo.category);
        product.productCode = QString::fromLatin1(demo.code);
        // Code and barcode hold the same digits, 110011001100 for the milk.
        product.barcode = product.productCode;
        product.description = QString::fromLatin1(demo.description);
        product.stockQuantity = demo.stock;
        // Below every stock figure in the table, the lowest being 12 for the rice, so no demo
        // product starts under its threshold.
        product.restockThreshold = 10;
        product.purchasePrice = demo.purchasePrice;
        product.sellingPrice = demo.sellingPrice;
        for (const char* tag : demo.tags) {
            // The bread has two tags and a null slot, so it gets a list of two, without an empty
            // third entry.
            if (tag) product.tags.append(QString::fromLatin1(tag));
        }
        product.icon.codePoint = demo.iconCodePoint;
        product.accentValue = accentValue(demo.accent, darkTheme);
        products.append(std::move(product));
    }
    return products;
}

QList<BusinessWorkspace> createDemoBusinessWorkspaces(bool darkTheme) {
    // Each call to demoWorkspace() builds its own products, and the same flag goes to both so
    // their accents belong to one theme.
    return {
        demoWorkspace("biz-hq", "Quorvel POS", "Retail Shop", "Owner", "14 Moi Avenue, Nairobi", "+254712345678",
                      Supplier{QStringLiteral("sup-default"), QStringLiteral("Default Supplier"),
                               QStringLiteral("+254722000111")},
                      darkTheme),
        demoWorkspace("biz-riverside", "Riverside Branch", "Supermarket", "Manager", "7 Riverside Drive, Nairobi",
                      "+254733456789",
                      Supplier{QStringLiteral("sup-riverside"), QStringLiteral("Riverside Suppliers"),
                               QStringLiteral("+254711222333")},
                      darkTheme),
    };
}

}  // namespace quorvel_app
