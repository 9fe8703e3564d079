// A sale queue file damaged while the program was closed, seen through the
// real home state and the cloud stand-in: the sale stays on the books, for
// review, and the notice stays until the cashier has read it.

#include "app/backoffice/backoffice_feature.h"
#include "app/backoffice/business_reports.h"
#include "app/firebase/shared_listeners.h"
#include "app/offline/sale_outbox.h"
#include "app/pos/checkout.h"
#include "app/pos/pos_feature.h"
#include "app/pos/sale_sessions.h"
#include "app/shell/frame/sync_issue_dialogs.h"
#include "app/shell/frame/top_bar.h"
#include "platform/connectivity/connectivity_client.h"
#include "platform/runtime/async.h"
#include "tests/app/shell/shop_with_tea.h"
#include "tests/support/qt_printers.h"

#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace cloud_home_testing;
using quorvel_app::offline::FileWorkspaceStore;
using testing_support::waitUntil;

namespace {

class DamagedQueueTest : public ShopWithTeaTest {
protected:
    const SaleRecord* sale(const QString& saleId) {
        for (const SaleRecord& sale : business().recentSales)
            if (sale.saleId == saleId) return &sale;
        return nullptr;
    }
    // The open sync-issue dialog, once it shows.
    static QDialog* issuesDialog() {
        QDialog* found = nullptr;
        waitUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(widget);
                    dialog && dialog->isVisible() && dialog->objectName() == QLatin1String("syncIssuesDialog"))
                    found = dialog;
            return found != nullptr;
        });
        return found;
    }
    // Sells one tea as the till does, paid in cash; the new sale's id.
    QString sellTea() {
        pos::SaleSessions& sessions = home->pos().saleSessions();
        EXPECT_TRUE(sessions.addProduct(business().products.first(), 1));
        sessions.editForm({.amountPaidText = "150"});
        runTask(home->pos().checkout().checkout());
        EXPECT_TRUE(sessions.cart().isEmpty()) << messages.join(" | ").toStdString();
        return business().recentSales.first().saleId;
    }
    // Opens the program again once it is signed in and its sales are listened to.
    void reopen() {
        open();
        ASSERT_TRUE(waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
        ASSERT_TRUE(waitUntil([&] { return home->sync().listeners().isListening(); }));
    }
    static QPushButton* button(QDialog* dialog, const QString& text) {
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == text) return button;
        return nullptr;
    }
    // Opens the sale dialog; `done` turns true once it closed and what was
    // chosen in it is done.
    QDialog* openSaleDialog(bool& done) {
        auto showing = [](QuorvelHomePageState& state, bool& finished) -> QCoro::Task<> {
            co_await showSaleSyncIssues(state, nullptr);
            finished = true;
        };
        rt::startDetached(showing(*home, done), QStringLiteral("show the sale synchronization"));
        return issuesDialog();
    }
    // Opens the sale dialog, presses `choice` and waits until what it does is done.
    QStringList pressInSaleDialog(const QString& choice) {
        bool done = false;
        QDialog* dialog = openSaleDialog(done);
        if (!dialog) return {QStringLiteral("<no dialog>")};
        QStringList notices;
        for (const QLabel* label : dialog->findChildren<QLabel*>(QStringLiteral("queueDamageNotice")))
            notices.append(label->text());
        QPushButton* chosen = button(dialog, choice);
        if (!chosen) {
            dialog->reject();
            waitUntil([&] { return done; });
            return {QStringLiteral("<no button ") + choice + u'>'};
        }
        chosen->click();
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return notices;
    }
};

}  // namespace

// The issue's case: a sale rung up offline, then one byte of its queue record
// changed (its own id) while the program was closed.
TEST_F(DamagedQueueTest, ASaleWhoseRecordWasDamagedStaysOnTheBooksForReviewUntilSent) {
    openShopWithTea();
    ASSERT_FALSE(HasFatalFailure());

    home->handleConnectivityChanged({connectivity::ConnectivityResult::none});
    pos::SaleSessions& sessions = home->pos().saleSessions();
    ASSERT_TRUE(sessions.addProduct(business().products.first(), 1));
    sessions.editForm({.amountPaidText = "150"});
    runTask(home->pos().checkout().checkout());
    ASSERT_TRUE(sessions.cart().isEmpty()) << messages.join(" | ").toStdString();
    const QString saleId = business().recentSales.first().saleId;
    const QString key = home->saleOutbox().storageKey();
    close();

    QFile file(FileWorkspaceStore().fileFor(key));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf(("\"saleId\":\"" + saleId + "\"").toUtf8());
    ASSERT_GE(at, 0);
    bytes[at + 12] = char(bytes.at(at + 12) ^ 0x01);  // "TW-..." becomes "TV-..."
    file.seek(0);
    file.write(bytes);
    file.close();

    open();  // the saved sign-in comes back online and reads the queue
    ASSERT_TRUE(waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
    ASSERT_TRUE(waitUntil([&] { return home->sync().listeners().isListening(); }));
    runSyncCycle();
    // Kept, under its own id, counted as needing review; not sent on its own.
    EXPECT_EQ(home->syncStatus().needsReviewSaleIds(), QSet<QString>{saleId});
    EXPECT_EQ(home->syncStatus().counters().salesNeedingReview, 1);
    EXPECT_EQ(home->syncStatus().counters().pendingSales, 0);
    EXPECT_EQ(inCloud(QStringLiteral("saleSubmissions"), saleId), 0);
    // On the books: Sales History, the day's figures and the stock.
    ASSERT_NE(sale(saleId), nullptr);
    EXPECT_EQ(home->backoffice().reports().dashboardFigures().itemsSold, 1);
    EXPECT_EQ(business().products.first().stockQuantity, 19);

    // The notice lasts, with the copy's full path under a name a person can read.
    const QString copy = FileWorkspaceStore::keptCopyPath(key + ".unreadable");
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_EQ(home->saleOutbox().damageNotices().size(), 1);
    const QStringList shown = pressInSaleDialog("Send kept entries");
    ASSERT_EQ(shown.size(), 1) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.first().startsWith("1 queued sale was damaged and is kept for review (receipt " +
                                         sale(saleId)->receipt->reference + "). A copy of the damaged queue file is "
                                         "kept at " + QDir::toNativeSeparators(copy) + "."))
        << shown.first().toStdString();

    // Sent once the cashier has checked it: the cloud takes it like any sale.
    ASSERT_TRUE(waitUntil([&] { return !home->syncCycle().isRunning(); }));
    runSyncCycle();
    EXPECT_EQ(inCloud(QStringLiteral("saleSubmissions"), saleId), 1);
    EXPECT_EQ(processor->processWaiting().confirmed, 1);
    runSyncCycle();
    EXPECT_TRUE(home->syncStatus().unconfirmedSaleIds().isEmpty());
    EXPECT_NE(sale(saleId), nullptr);

    // The notice goes only when dismissed.
    EXPECT_EQ(home->saleOutbox().damageNotices().size(), 1);
    EXPECT_EQ(pressInSaleDialog("Dismiss notice").size(), 1);
    EXPECT_EQ(home->saleOutbox().damageNotices().size(), 0);
    open();
    ASSERT_TRUE(waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
    EXPECT_EQ(home->saleOutbox().damageNotices().size(), 0);
}

// The other case: one byte of a sale's record, a space of its product's
// name, became a zero while the program was closed. The record is whole, so
// this is damage, not the end of an append a crash cut short: the sale stays
// on the books for review and the next sale is written after it. The sale
// counts once on the sale button, the notice names it by its receipt, and
// once "Send kept entries" sent it, says it was sent.
TEST_F(DamagedQueueTest, ASaleWithAZeroedByteIsKeptCountedOnceAndNamedByItsReceipt) {
    openShopWithTea();
    ASSERT_FALSE(HasFatalFailure());
    home->handleConnectivityChanged({connectivity::ConnectivityResult::none});
    const QString saleId = sellTea();
    const QString receipt = sale(saleId)->receipt->reference;
    const QString key = home->saleOutbox().storageKey();
    close();

    QFile file(FileWorkspaceStore().fileFor(key));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.lastIndexOf("Tea 250g");
    ASSERT_GE(at, 0);
    bytes[at + 3] = '\0';
    file.seek(0);
    file.write(bytes);
    file.close();

    reopen();
    ASSERT_FALSE(HasFatalFailure());
    runSyncCycle();
    EXPECT_EQ(home->syncStatus().keptForReviewSaleIds(), QSet<QString>{saleId});
    EXPECT_EQ(inCloud(QStringLiteral("saleSubmissions"), saleId), 0);
    ASSERT_NE(sale(saleId), nullptr);

    // The next sale goes after it: both are queued at the next start.
    const QString next = sellTea();
    reopen();
    ASSERT_FALSE(HasFatalFailure());
    QHash<QString, bool> queued;  // sale id -> kept for review
    for (const offline::LocalSaleSubmission& entry : runTask(home->saleOutbox().entries()))
        queued.insert(entry.saleId, entry.keptForReview);
    EXPECT_EQ(queued, (QHash<QString, bool>{{saleId, true}, {next, false}}));
    runSyncCycle();
    processor->processWaiting();
    runSyncCycle();

    // One damaged sale, one on the badge; the notice names its receipt.
    TopBar bar(*home);
    QLabel* badge = bar.saleQueueButton()->findChild<QLabel*>(QStringLiteral("saleQueueBadge"));
    const auto shows = [&](const QString& count, const QString& tip) {
        return waitUntil([&] { return badge->text() == count && bar.saleQueueButton()->toolTip() == tip; });
    };
    EXPECT_TRUE(shows("1", "1 sale needs review")) << badge->text().toStdString();
    QStringList shown = pressInSaleDialog("Send kept entries");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith("1 queued sale was damaged and is kept for review (receipt " + receipt + ")."))
        << shown.first().toStdString();

    // Sent: waiting like any sale, then confirmed; the notice says it was sent
    // and counts once until it is read.
    ASSERT_TRUE(waitUntil([&] { return !home->syncCycle().isRunning(); }));
    runSyncCycle();
    EXPECT_EQ(inCloud(QStringLiteral("saleSubmissions"), saleId), 1);
    EXPECT_TRUE(shows("1", "1 sale is waiting to sync")) << badge->text().toStdString();
    EXPECT_EQ(processor->processWaiting().confirmed, 1);
    runSyncCycle();
    EXPECT_TRUE(home->syncStatus().unconfirmedSaleIds().isEmpty());
    EXPECT_TRUE(shows("1", "1 queue issue needs attention")) << badge->text().toStdString();
    shown = pressInSaleDialog("Dismiss notice");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith("1 queued sale was damaged, kept for review and sent (receipt " + receipt +
                                         ")."))
        << shown.first().toStdString();
    EXPECT_FALSE(shown.first().contains("Send kept entries")) << shown.first().toStdString();
    EXPECT_TRUE(waitUntil([&] { return bar.saleQueueButton()->isHidden(); }));
    EXPECT_NE(sale(saleId), nullptr);
}

namespace {

// One byte of a kept sale's title, "Order <receipt>", changed in its queue
// record: to another letter, or to a zero, which reads as U+FFFD.
struct TitleDamage {
    const char* name;
    char byte;
    QString reads;  // what "Order" then reads as
};

class KeptSaleTest : public DamagedQueueTest, public ::testing::WithParamInterface<TitleDamage> {};

}  // namespace

// The till shows its own whole copy of the kept sale. The dialog shows the
// damaged record as it reads, its receipt, and where it differs from the
// till's copy; "Send kept entries" sends the till's copy without asking for
// a tick, so the cloud, Sales History and every page built on them hold the
// till's text, never the damaged one.
TEST_P(KeptSaleTest, GoesAsTheTillsOwnCopyNeverAsItsDamagedText) {
    const TitleDamage& damage = GetParam();
    openShopWithTea();
    ASSERT_FALSE(HasFatalFailure());
    home->handleConnectivityChanged({connectivity::ConnectivityResult::none});
    const QString saleId = sellTea();
    const QString receipt = sale(saleId)->receipt->reference;
    const QString title = QStringLiteral("Order ") + receipt;
    const QString key = home->saleOutbox().storageKey();
    close();

    QFile file(FileWorkspaceStore().fileFor(key));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.lastIndexOf(("\"title\":\"" + title + "\"").toUtf8());
    ASSERT_GE(at, 0);
    bytes[at + 10] = damage.byte;  // the "r" of "Order"
    file.seek(0);
    file.write(bytes);
    file.close();

    reopen();
    ASSERT_FALSE(HasFatalFailure());
    runSyncCycle();
    ASSERT_EQ(home->syncStatus().keptForReviewSaleIds(), QSet<QString>{saleId});
    EXPECT_EQ(sale(saleId)->title, title);  // the till's own copy stays as it was

    bool done = false;
    QDialog* dialog = openSaleDialog(done);
    ASSERT_NE(dialog, nullptr);
    const QList<QFrame*> panels = dialog->findChildren<QFrame*>(QStringLiteral("keptEntry"));
    ASSERT_EQ(panels.size(), 1);
    const auto texts = [&](const char* name) {
        QStringList out;
        for (const QLabel* label : panels.first()->findChildren<QLabel*>(QLatin1String(name))) out.append(label->text());
        return out;
    };
    EXPECT_EQ(texts("keptEntryHeading"), QStringList{"Kept sale " + saleId + " · receipt " + receipt});
    const QString record = texts("keptEntryRecord").join(u'|');
    EXPECT_TRUE(record.startsWith(damage.reads + QStringLiteral(" ") + receipt + "\nReceipt " + receipt))
        << record.toStdString();
    EXPECT_TRUE(record.contains(QStringLiteral("1 × Tea 250g"))) << record.toStdString();
    // The one difference: the title, as the record reads it and as the till has it.
    EXPECT_EQ(texts("keptDifferenceWhere"), QStringList{"sale \u203A title"});
    EXPECT_EQ(texts("keptDifferenceKept"), QStringList{"\"" + damage.reads + " " + receipt + "\""});
    EXPECT_EQ(texts("keptDifferenceOwn"), QStringList{"\"" + title + "\""});
    EXPECT_TRUE(panels.first()->findChildren<QCheckBox*>().isEmpty());  // no tick needed
    QPushButton* send = button(dialog, "Send kept entries");
    ASSERT_NE(send, nullptr);
    ASSERT_TRUE(send->isEnabled());
    send->click();
    ASSERT_TRUE(waitUntil([&] { return done; }));

    ASSERT_TRUE(waitUntil([&] { return !home->syncCycle().isRunning(); }));
    runSyncCycle();
    EXPECT_EQ(processor->processWaiting().confirmed, 1);
    runSyncCycle();
    EXPECT_TRUE(home->syncStatus().unconfirmedSaleIds().isEmpty());
    const QString businessPath = QStringLiteral("businesses/") + business().id;
    EXPECT_EQ(stored(businessPath + "/sales/" + saleId).value("title"), rt::Value(title));
    const rt::Map submitted = stored(businessPath + "/saleSubmissions/" + saleId);
    EXPECT_EQ(submitted.value("sale").asMap().value("title"), rt::Value(title));
    // Sales History as the cloud now has it, after a start that reads it there.
    reopen();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(sale(saleId), nullptr);
    EXPECT_EQ(sale(saleId)->title, title);
    EXPECT_EQ(business().products.first().stockQuantity, 19);
}

INSTANTIATE_TEST_SUITE_P(Damages, KeptSaleTest,
                         ::testing::Values(TitleDamage{"AChangedLetter", 'X', QStringLiteral("OXder")},
                                           TitleDamage{"AZero", '\0', QStringLiteral("O\uFFFDder")}),
                         [](const auto& info) { return std::string(info.param.name); });
