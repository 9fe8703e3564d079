#pragma once

#include "app/model/business_workspace.h"

// A large shop for the benchmarks: `products` catalogue entries with barcodes
// and cost layers, half as many sales (a year of trade) and one and a half
// times as many audit entries. The same count always gives the same shop.
namespace shop_generator {

struct ShopSize {
    int products = 0;
    int sales = 0;
    int auditEntries = 0;
};

// The proportions of the measured shop: 100,000 products, 50,000 sales, 150,000 audit entries.
ShopSize sizeFor(int products);

quorvel_app::BusinessWorkspace makeShop(const ShopSize& size);
// The same shop as the program has it once opened from its cache: written
// and read back as the cache is, so its long lists are laid out as the open
// lays them out (with room in front for the records a sale adds).
quorvel_app::BusinessWorkspace openedShop(const ShopSize& size);

// The product code and barcode of the n-th generated product.
QString productCode(int n);
QString barcode(int n);

}  // namespace shop_generator
