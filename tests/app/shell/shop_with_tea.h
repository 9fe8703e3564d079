#pragma once

// A new owner's shop with one product, in the cloud too: the start of the
// tests of what a restart does with the sale queue.

#include "app/inventory/inventory_feature.h"
#include "app/inventory/inventory_operations.h"
#include "app/inventory/product_catalog.h"
#include "tests/app/shell/cloud_home_fixture.h"

namespace cloud_home_testing {

class ShopWithTeaTest : public ProcessingCloudHomeTest {
protected:
    // Signed in, with 20 of "Tea 250g" (code "TEA") at 150, saved here and in the cloud.
    void openShopWithTea() {
        signInNewOwner();
        inventory::ProductForm form{.name = "Tea 250g", .code = "TEA", .category = "Drinks", .stock = "20",
                                    .purchase = "100", .retail = "150"};
        ASSERT_EQ(runTask(home->inventory().operations().catalog().registerProduct(form, false)),
                  inventory::CatalogOutcome::saved);
        ASSERT_TRUE(runTask(home->persistence().persistBusinessesAndWait()));
        runSyncCycle();
    }
    const BusinessWorkspace& business() { return *home->workspaces().activeBusiness(); }
    // How many documents of the business's `collection` are, or name, the sale.
    int inCloud(const QString& collection, const QString& saleId) {
        const cloud_client::QuerySnapshot documents = runTask(
            cloudSide.firestore().instance().collection(QStringLiteral("businesses/%1/%2").arg(business().id, collection)).get());
        int count = 0;
        for (const cloud_client::DocumentSnapshot& document : documents.documents())
            count += document.id() == saleId || document.data().value("saleId") == rt::Value(saleId);
        return count;
    }
};

}  // namespace cloud_home_testing
