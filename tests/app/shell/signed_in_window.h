#pragma once

// The main window as the program builds it (every page registered, the real
// home state) over the cloud stand-in, with a new verified owner signed in
// online; where a test asks, in an engine of its own beside the transaction
// window's. What it shows is read back the way a person would see it.

#include "app/inventory/inventory_operations.h"
#include "app/firebase/sync_feature.h"
#include "app/pos/pos_feature.h"
#include "app/firebase/cloud_core_sync.h"
#include "app/inventory/inventory_feature.h"
#include "app/inventory/product_catalog.h"
#include "app/model/business_change.h"
#include "app/shell/frame/app_frame.h"
#include "app/shell/pages/registered_pages.h"
#include "app/shell/frame/quorvel_home_page.h"
#include "app/state/message_center.h"
#include "app/shell/home/sign_in.h"
#include "app/pos/checkout.h"
#include "app/pos/sale_sessions.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "tests/support/cloud_home_base.h"
#include "tests/support/run_task.h"
#include "tests/support/two_window_engines.h"

#include <QAbstractItemModel>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace signed_in_window {

using namespace quorvel_app;
using testing_support::runTask;
using testing_support::waitUntil;

class SignedInWindowTest : public testing_support::CloudHomeBase {
protected:
    void SetUp() override { start(false); }

    // With `transactionWindow`, the main window runs in its engine beside the
    // transaction window's, as in the program.
    void start(bool transactionWindow) {
        startCloud();
        if (transactionWindow) {
            engines = std::make_unique<testing_support::TwoWindowEngines>(clock, homeEnvironment(), &registerAllPages);
            ASSERT_TRUE(engines->started());
            window = engines->main->window.get();
        } else {
            ownWindow = std::make_unique<QuorvelHomePage>(homeEnvironment(), &registerAllPages);
            window = ownWindow.get();
        }
        window->resize(1280, 720);
        window->show();
        recordMessages(state(), window);
        ASSERT_TRUE(waitUntil([&] { return !state().session().isRestoringSession(); }));
        signInNewOwner();
    }

    void TearDown() override {
        if (!window) return;
        waitUntil([&] {
            return !state().syncCycle().isRunning() && !state().syncStatus().counters().hasPendingLocalPersist &&
                   state().sync().coreSync().isIdle();
        });
        cloud.sdkFirestore()->waitForIdle();
        window = nullptr;
        ownWindow.reset();
        engines.reset();
    }

    QuorvelHomePageState& state() { return window->state(); }
    const quorvel_app::BusinessWorkspace& business() { return *state().workspaces().activeBusiness(); }

    // A new verified owner, signed in online.
    void signInNewOwner() {
        createVerifiedOwner(window->signIn());
        runTask(window->signIn().loginCashier(testing_support::kOwnerEmail, testing_support::kOwnerPassword));
        ASSERT_TRUE(state().session().isSignedIn()) << messages.join(" | ").toStdString();
        ASSERT_TRUE(waitUntil([&] { return window->frame()->isVisible() && !state().isLoadingWorkspace(); }));
    }

    // Registers products as the product form does (saved here, queued for the
    // cloud), until the cloud's copy of the catalogue holds them all.
    void stock(const QList<quorvel_app::Product>& products) {
        for (const quorvel_app::Product& product : products) {
            quorvel_app::inventory::ProductForm form;
            form.name = product.name;
            form.code = product.productCode;
            form.category = product.category;
            form.stock = QString::number(product.stockQuantity);
            form.threshold = QString::number(product.restockThreshold);
            form.purchase = QString::number(product.purchasePrice);
            form.retail = QString::number(product.sellingPrice);
            ASSERT_EQ(runTask(state().inventory().operations().catalog().registerProduct(form, false)), quorvel_app::inventory::CatalogOutcome::saved)
                << messages.join(" | ").toStdString();
        }
        ASSERT_TRUE(waitUntil([&] {
            for (const quorvel_app::Product& product : products)
                if (!business().productWithCode(product.productCode)) return false;
            return true;
        }));
    }

    // Sells `quantity` of the product with that code as the till does, paid in cash.
    void sell(const QString& code, qint64 quantity) {
        const quorvel_app::Product* product = business().productWithCode(code);
        ASSERT_NE(product, nullptr);
        state().pos().saleSessions().addProduct(*product, quantity);
        state().pos().saleSessions().editForm({.amountPaidText = QString::number(product->sellingPrice * double(quantity), 'f', 2)});
        runTask(state().pos().checkout().checkout());
        ASSERT_TRUE(messages.last().startsWith(QStringLiteral("Checkout complete."))) << messages.join(" | ").toStdString();
    }

    // How many documents the cloud holds in a list of the active business.
    qsizetype cloudCount(const QString& collection) {
        auto read = cloud.sdkFirestore()->collection(QStringLiteral("businesses/") + business().id + u'/' + collection).get();
        EXPECT_TRUE(read.wait(std::chrono::seconds(10)));
        return read.result() ? qsizetype(read.result()->size()) : -1;
    }

    template <typename P>
    P* open(const QString& title) {
        EXPECT_TRUE(state().navigation().selectTitle(title)) << title.toStdString();
        QCoreApplication::processEvents();
        auto* shown = qobject_cast<P*>(window->frame()->currentPage());
        EXPECT_NE(shown, nullptr) << title.toStdString();
        return shown;
    }

    QuorvelHomePage* window = nullptr;
    std::unique_ptr<QuorvelHomePage> ownWindow;
    std::unique_ptr<testing_support::TwoWindowEngines> engines;
};

// The texts of the row of `model` whose first column reads `first`, joined by " | ".
inline QString rowReading(const QAbstractItemModel& model, const QString& first) {
    for (int row = 0; row < model.rowCount(); ++row) {
        if (!model.index(row, 0).data().toString().contains(first)) continue;
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells << model.index(row, column).data().toString();
        return cells.join(QStringLiteral(" | "));
    }
    return QStringLiteral("<no row %1>").arg(first);
}

}  // namespace signed_in_window
