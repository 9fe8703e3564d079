// Writes PNGs of the main screens, light and dark, for the people who work on
// the screens. Run through take_screenshots.sh (Xvfb); not part of the tests.
//
//   quorvel-screenshots <output folder> [<width>x<height>]
//
// The size is the window's client area; 1280x720 (the main window at 96 DPI)
// when none is given.

#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/floating_messages.h"
#include "app/accounts/admin/accounts_feature.h"
#include "app/accounts/ui/staff_dialogs.h"
#include "app/backoffice/ui/product_performance_dialog.h"
#include "app/backoffice/ui/purchase_order_dialogs.h"
#include "app/backoffice/ui/reports_page.h"
#include "app/inventory/inventory_feature.h"
#include "app/inventory/ui/stock_dialogs.h"
#include "app/pos/pos_feature.h"
#include "app/pos/sale_returns.h"
#include "app/pos/ui/sale_dialogs.h"
#include "app/page_contract/page_context.h"
#include "app/shell/home/logout_flow.h"
#include "app/accounts/staff_access.h"
#include "app/offline/queue_decoding.h"
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_store_native.h"
#include "app/pos/window/cash_sale_popup_bridge_desktop.h"
#include "app/pos/checkout.h"
#include "app/pos/sale_sessions.h"
#include "app/pos/transaction_window_catalogue.h"
#include "app/pos/transaction_window_messages.h"
#include "app/pos/ui/cash_sale_popup_page.h"
#include "app/pos/receipt_printer.h"
#include "app/accounts/ui/settings_page.h"
#include "platform/printing/system_print_backend.h"
#include "app/shell/frame/app_frame.h"
#include "app/accounts/sign_in_texts.h"
#include "app/shell/frame/login_screen.h"
#include "app/state/session_state.h"
#include "app/shell/home/sign_in.h"
#include "app/shell/pages/registered_pages.h"
#include "app/shell/frame/quorvel_home_page.h"
#include "app/shell/frame/global_search_dialog.h"
#include "app/shell/frame/top_bar.h"
#include "app/shell/home/home_tutorial.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/shell/splash_screen.h"
#include "app/shell/quorvel_app.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/json.h"
#include "platform/runtime/random_source.h"
#include "platform/runtime/work_pool.h"

#include "platform/runtime/async.h"

#include <QApplication>
#include <QThread>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>

#include <cmath>
#include <functional>

QString fileNameOf(const QString& title);

namespace {

void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void save(QWidget& window, const QString& folder, const QString& name) {
    settle();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    window.grab().save(path);
    QTextStream(stdout) << path << '\n';
}

// The whole screen: the window with the dialogs open over it.
void saveScreen(const QString& folder, const QString& name) {
    settle();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    QTextStream(stdout) << path << '\n';
}

// The screen's pixels over the program's window: the dialogs open over it
// and whatever of them lies inside it (a part outside would be missing).
void saveWindowArea(QWidget& window, const QString& folder, const QString& name) {
    settle();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
    QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path);
    QTextStream(stdout) << path << '\n';
}

void closeDialogs() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
    settle();
}

// Changes one letter of the last sale's title in a queue file ("Order" reads
// "OXder"); false when the file holds no sale.
bool damageLastSaleTitle(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = file.readAll();
    const QByteArray marker = QByteArrayLiteral("\"title\":\"Order ");
    const qsizetype at = bytes.lastIndexOf(marker);
    if (at < 0) return false;
    bytes[at + marker.size() - 5] = 'X';
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// Waits, turning the event loop, until `done` holds or a few seconds passed.
bool settleUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) {
        settle();
        QThread::msleep(10);
    }
    return done();
}

// The sale dialog over the window; none when it did not open.
QDialog* openSaleDialog(quorvel_app::QuorvelHomePage& home) {
    home.frame()->topBar()->saleQueueButton()->click();
    QDialog* open = nullptr;
    settleUntil([&open] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) open = dialog;
        return open != nullptr;
    });
    return open;
}

// The signed-in owner's last sale, its title damaged in the queue file while
// the queue was bound to someone else, read again: the sale dialog shows the
// record beside this device's own copy of the sale, and where they differ.
void saveKeptSale(quorvel_app::QuorvelHomePage& home, QWidget& root, QSize size, const QString& userId,
                  const QString& folder, const QString& theme) {
    namespace offline = quorvel_app::offline;
    const offline::FileWorkspaceStore files;
    const QString queueKey = offline::SaleQueue::keyPrefix() + u'.' + userId;
    root.resize(size);
    home.state().bindQueuesTo(userId + QStringLiteral("-elsewhere"));
    settle();
    if (!damageLastSaleTitle(files.fileFor(queueKey))) {
        QTextStream(stderr) << "No sale to damage in " << files.fileFor(queueKey) << '\n';
        home.state().bindQueuesTo(userId);
        return;
    }
    home.state().bindQueuesTo(userId);
    const QString kept = offline::FileWorkspaceStore::keptCopyPath(offline::UnreadableQueueBackup::unreadableKey(queueKey));
    if (!settleUntil([&] { return QFile::exists(kept); }))
        QTextStream(stderr) << "The damaged queue was not kept aside: " << kept << '\n';
    for (auto* messages : home.window()->findChildren<quorvel_app::FloatingMessages*>()) messages->hide();
    QDialog* dialog = openSaleDialog(home);
    if (!dialog) return;
    // Its panel in view, below the sales still waiting.
    const QList<QWidget*> panels = dialog->findChildren<QWidget*>(QStringLiteral("keptEntry"));
    for (QScrollArea* area : dialog->findChildren<QScrollArea*>())
        if (area->isVisible() && !panels.isEmpty()) area->ensureWidgetVisible(panels.last());
    saveScreen(folder, QStringLiteral("queue-kept-dialog-") + theme);
    // Sent as this device's copy and the notice read, so the next theme shows only its own.
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Send kept entries")) button->click();
    offline::SaleOutbox& sales = home.state().saleOutbox();
    settleUntil([&sales] { return sales.counts().keptIds.isEmpty(); });
    rt::startDetached(sales.acknowledgeDamage(), QStringLiteral("read the notice of a damaged queue"));
    settleUntil([&sales] { return sales.damageNotices().isEmpty(); });
    closeDialogs();
    QFile::remove(kept);
}

// The page's outermost scroll area scrolled to its end, for long pages.
void scrollToEnd(QWidget& page) {
    for (QScrollArea* area : page.findChildren<QScrollArea*>())
        if (area->isVisible()) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            return;
        }
}

// The transaction window at both sizes: a sale with three products, then the
// same window after Save with the change due, as its snapshots show them.
void saveTill(quorvel_app::QuorvelHomePageState& state, rt::Clock& clock, bool light, const QString& folder,
              const QString& theme) {
    quorvel_app::pos::SaleSessions& sessions = state.pos().saleSessions();
    sessions.createSaleSession(false);
    const QList<quorvel_app::Product> products = sessions.activeBusiness()->products;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, products.size()); ++i) sessions.addProduct(products[i], i + 1);
    // Paid with the next round 500 above the total.
    const double paid = std::ceil((sessions.total() + 1) / 500) * 500;
    sessions.editForm({.amountPaidText = QString::number(paid, 'f', 0)});
    const QString during = quorvel_app::pos::transaction_window_messages::buildCashSalePopupSnapshotJson(
        sessions, {.useLightTheme = light, .settingsCurrency = state.pos().displayCurrency()});
    // The same cart on credit, part of it paid down by mobile money.
    sessions.setPaymentMethod(quorvel_app::PaymentMethod::creditSale);
    sessions.editForm({.amountPaidText = QStringLiteral("100"), .downPaymentMethod = sessions.mobileMoneyLabel()});
    const QString onCredit = quorvel_app::pos::transaction_window_messages::buildCashSalePopupSnapshotJson(
        sessions, {.useLightTheme = light, .settingsCurrency = state.pos().displayCurrency()});
    // A split payment left without its amount: the checkout asks for it.
    sessions.setPaymentMethod(quorvel_app::PaymentMethod::splitPayment);
    sessions.editForm({.amountPaidText = QString()});
    rt::startDetached(state.pos().checkout().checkout(), QStringLiteral("check out a split payment for the screenshots"));
    settle();
    const QString split = quorvel_app::pos::transaction_window_messages::buildCashSalePopupSnapshotJson(
        sessions, {.useLightTheme = light, .settingsCurrency = state.pos().displayCurrency()});
    sessions.setPaymentMethod(quorvel_app::PaymentMethod::cashSale);
    sessions.editForm({.amountPaidText = QString::number(paid, 'f', 0)});
    rt::Map after = rt::json::decodeText(during).asMap();
    const double total = after.value(QStringLiteral("total")).asDouble();
    for (const char* zero : {"cartItems", "subtotal", "tax", "total"}) after.insert(QString::fromLatin1(zero), 0);
    after.insert(QStringLiteral("items"), rt::List{});
    after.insert(QStringLiteral("amountPaidText"), QString());
    after.insert(QStringLiteral("orderNumber"), QStringLiteral("SO-000002"));
    after.insert(QStringLiteral("completedSale"), rt::Map{{QStringLiteral("reference"), QStringLiteral("A-250307-7KQ")},
                                                          {QStringLiteral("total"), total},
                                                          {QStringLiteral("amountPaid"), paid},
                                                          {QStringLiteral("change"), paid - total},
                                                          {QStringLiteral("credit"), false}});
    sessions.closeCashSaleWindow();

    quorvel_app::pos::ui::cash_sale_popup_bridge_desktop::TextStream snapshots;
    quorvel_app::pos::ui::cash_sale_popup_bridge_desktop::TextStream feedback;
    quorvel_app::pos::ui::cash_sale_popup_bridge_desktop::TextStream catalogue;
    // The catalogue the snapshots name (revision 0), as the main window sends it when asked.
    quorvel_app::pos::transaction_window_catalogue::WholeCatalogue whole;
    for (const quorvel_app::Product& product : products) whole.items.append(quorvel_app::pos::transaction_window_catalogue::CatalogueEntry::ofProduct(product));
    quorvel_app::AppRootContext context;
    context.runsTransactionWindow = true;
    context.latestSnapshotJson = [during] { return std::optional(during); };
    context.buildTransactionPage = [&](quorvel_app::QuorvelApp&) -> QWidget* {
        quorvel_app::pos::ui::PopupChannel channel;
        channel.snapshots = &snapshots;
        channel.feedback = &feedback;
        channel.catalogue = &catalogue;
        channel.requestCatalogue = [&](const QString&) {
            QTimer::singleShot(0, &catalogue, [&] {
                emit catalogue.received(quorvel_app::pos::transaction_window_catalogue::wholeCatalogueJson(whole));
            });
        };
        channel.latestSnapshot = during;
        return new quorvel_app::pos::ui::CashSalePopupPage(std::move(channel), clock);
    };
    quorvel_app::QuorvelApp till(false, context);
    till.setLightTheme(light);
    till.setWindowTitle(QStringLiteral("Quorvel POS - Transaction"));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        const QString suffix = QStringLiteral("-%1-%2").arg(size.width()).arg(theme);
        till.resize(size);
        till.show();
        emit snapshots.received(split);
        emit feedback.received(quorvel_app::pos::transaction_window_messages::buildCashSaleFeedbackJson(
            QStringLiteral("Amount received must cover the amount due."), clock.now()));
        save(till, folder, QStringLiteral("till-split") + suffix);
        // The split typed short of the total: what is still owed, never a minus.
        if (auto* amount = till.findChild<QLineEdit*>(QStringLiteral("popup-amount-paid"))) {
            amount->setText(QStringLiteral("100"));
            emit amount->returnPressed();
        }
        save(till, folder, QStringLiteral("till-split-short") + suffix);
        emit snapshots.received(onCredit);
        if (auto* amount = till.findChild<QLineEdit*>(QStringLiteral("popup-amount-paid"))) emit amount->returnPressed();
        save(till, folder, QStringLiteral("till-credit") + suffix);
        emit snapshots.received(during);
        // An edit of the amount drops the one committed for the credit sale.
        if (auto* amount = till.findChild<QLineEdit*>(QStringLiteral("popup-amount-paid"))) emit amount->textEdited(amount->text());
        save(till, folder, QStringLiteral("till") + suffix);
        emit snapshots.received(rt::json::encodeText(after));
        emit feedback.received(quorvel_app::pos::transaction_window_messages::buildCashSaleFeedbackJson(
            QStringLiteral("Checkout complete. Receipt A-250307-7KQ ready. Change due KES ") +
                QString::number(paid - total, 'f', 2) +
                QStringLiteral(". The sale is saved locally and will sync automatically."),
            clock.now()));
        save(till, folder, QStringLiteral("till-complete") + suffix);
        // Ctrl+P there: the print dialog over the till, as the printing service places it.
        till.activateWindow();
        settle();
        auto printer = printing::makeSystemPrintBackend([] { return printing::activeWindowOr(nullptr); });
        rt::startDetached(
            [](std::shared_ptr<printing::PrintBackend> backend) -> QCoro::Task<> {
                auto dialog = backend->showPrintDialog(QStringLiteral("receipt-A-250307-7KQ"),
                                                       quorvel_app::pos::ReceiptPrinter::thermal80mm(), {}, {});
                co_await std::move(dialog);
            }(printer),
            QStringLiteral("show the print dialog for the screenshots"));
        saveScreen(folder, QStringLiteral("till-print-dialog") + suffix);
        closeDialogs();
        // A search that matches nothing: the list gives way to the text that says so.
        if (auto* search = till.findChild<QLineEdit*>(QStringLiteral("catalogSearch"))) {
            search->setText(QStringLiteral("no such product"));
            save(till, folder, QStringLiteral("till-no-match") + suffix);
            search->clear();
        }
    }
}

// The receive dialog of an order of many lines, refusing a delivery of
// twelve of ten: its lines, its refusal and both of its buttons, at the main
// window's size and in a larger window.
void saveReceiveRefusal(quorvel_app::QuorvelHomePageState& state, QWidget& root, const QString& folder,
                        const QString& theme) {
    const quorvel_app::BusinessWorkspace* business = state.workspaces().activeBusiness();
    if (!business || business->products.isEmpty()) return;
    QList<quorvel_app::POLine> lines;
    for (const quorvel_app::Product& product : business->products)
        if (lines.size() < 12) lines.append({product.productCode, product.name, product.purchasePrice, 10, 0});
    quorvel_app::PurchaseOrder order(QStringLiteral("PO-SHOT"), std::nullopt, lines,
                                     quorvel_app::PurchasePaymentType::cash, rt::SystemClock().nowUtc(), std::nullopt,
                                     quorvel_app::PurchaseOrderStatus::ordered);
    state.workspaces().editActive(quorvel_app::RecordKind::purchaseOrders,
                                  [&](quorvel_app::BusinessWorkspace& workspace) { workspace.purchaseOrders.prepend(order); });
    quorvel_app::PageContext context = quorvel_app::homePageContext(state);
    for (const QSize size : {QSize(1280, 720), QSize(1600, 1000)}) {
        root.resize(size);
        settle();
        // Opened from the Receiving Queue, as a cashier does: the queue is its parent.
        rt::startDetached(quorvel_app::backoffice::ui::showReceivingQueue(context, &root),
                          QStringLiteral("open the receiving queue for the screenshots"));
        settle();
        QDialog* queue = root.findChild<QDialog*>(QStringLiteral("receivingQueue"));
        auto* dialog = new quorvel_app::backoffice::ui::ReceivePurchaseOrderDialog(
            context, order, {}, queue ? static_cast<QWidget*>(queue) : &root);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        dialog->lines()->model()->setData(dialog->lines()->model()->index(0, 1), QStringLiteral("12"), Qt::EditRole);
        dialog->receiveButton()->click();
        saveScreen(folder, QStringLiteral("receive-refused-%1-%2").arg(size.width()).arg(theme));
        closeDialogs();
    }
    state.workspaces().editActive(quorvel_app::RecordKind::purchaseOrders, [](quorvel_app::BusinessWorkspace& workspace) {
        workspace.purchaseOrders.removeIf([](const quorvel_app::PurchaseOrder& o) { return o.id == u"PO-SHOT"; });
    });
}

// The open dialog of that title, when one is.
QDialog* openDialogTitled(const QString& title) {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog->windowTitle() == title)
            return dialog;
    return nullptr;
}

// "New stock transfer" with two items from the shop, and the Receiving Queue with orders
// of long product names, one of them chosen: at the main window's size and
// in a larger window.
void saveTransferAndQueue(quorvel_app::QuorvelHomePageState& state, QWidget& root, const QString& folder,
                          const QString& theme) {
    const quorvel_app::BusinessWorkspace* business = state.workspaces().activeBusiness();
    if (!business || business->products.size() < 2) return;
    const QList<quorvel_app::Product> products = business->products;
    QList<quorvel_app::POLine> lines;
    for (const quorvel_app::Product& product : products)
        if (lines.size() < 5) lines.append({product.productCode, product.name, product.purchasePrice, 12, 0});
    QList<quorvel_app::POLine> partly = lines.mid(0, 2);
    partly.first().receivedQuantity = 5;
    const auto now = rt::SystemClock().nowUtc();
    state.workspaces().editActive(quorvel_app::RecordKind::purchaseOrders, [&](quorvel_app::BusinessWorkspace& workspace) {
        workspace.purchaseOrders.prepend(quorvel_app::PurchaseOrder(
            QStringLiteral("PO-SHOT-2"), std::nullopt, partly, quorvel_app::PurchasePaymentType::credit, now,
            std::nullopt, quorvel_app::PurchaseOrderStatus::partiallyReceived));
        workspace.purchaseOrders.prepend(quorvel_app::PurchaseOrder(QStringLiteral("PO-SHOT-1"), std::nullopt, lines,
                                                                    quorvel_app::PurchasePaymentType::cash, now,
                                                                    std::nullopt,
                                                                    quorvel_app::PurchaseOrderStatus::ordered));
    });
    quorvel_app::PageContext context = quorvel_app::homePageContext(state);
    // The last page's passing message would float below the dialogs.
    for (auto* messages : root.findChildren<quorvel_app::FloatingMessages*>()) messages->hide();
    for (const QSize size : {QSize(1280, 720), QSize(1600, 1000)}) {
        root.resize(size);
        state.navigation().selectTitle(QStringLiteral("Inventory"));
        settle();
        rt::startDetached(quorvel_app::inventory::ui::inventory_dialogs::newTransfer(&root, state.inventory().operations()),
                          QStringLiteral("open a transfer for the screenshots"));
        settle();
        if (QDialog* transfer = openDialogTitled(QStringLiteral("New stock transfer"))) {
            // From the shop, whose stock the demo's products have.
            for (QComboBox* direction : transfer->findChildren<QComboBox*>())
                if (direction->accessibleName() == u"Transfer direction") direction->setCurrentIndex(1);
            for (const QString& name : {products.at(0).name, products.at(1).name}) {
                for (QLineEdit* edit : transfer->findChildren<QLineEdit*>())
                    if (edit->accessibleName() == u"Search product") edit->setText(name);
                for (QListView* matches : transfer->findChildren<QListView*>())
                    if (matches->accessibleName() == u"Matching products" && matches->model()->rowCount() > 0)
                        emit matches->clicked(matches->model()->index(0, 0));
                for (QLineEdit* edit : transfer->findChildren<QLineEdit*>())
                    if (edit->accessibleName() == u"Quantity to dispatch") edit->setText(QStringLiteral("1"));
                for (QPushButton* button : transfer->findChildren<QPushButton*>())
                    if (button->text() == u"Add item") button->click();
                settle();
            }
            saveWindowArea(root, folder, QStringLiteral("transfer-with-items-%1-%2").arg(size.width()).arg(theme));
        }
        closeDialogs();
        state.navigation().selectTitle(QStringLiteral("Purchases"));
        settle();
        rt::startDetached(quorvel_app::backoffice::ui::showReceivingQueue(context, &root),
                          QStringLiteral("open the receiving queue for the screenshots"));
        settle();
        if (auto* queue = root.findChild<QDialog*>(QStringLiteral("receivingQueue"))) {
            if (auto* table = queue->findChild<QTableView*>(); table && table->model()->rowCount() > 1)
                table->setCurrentIndex(table->model()->index(1, 0));
            saveWindowArea(root, folder, QStringLiteral("receiving-queue-%1-%2").arg(size.width()).arg(theme));
        }
        closeDialogs();
    }
    state.workspaces().editActive(quorvel_app::RecordKind::purchaseOrders, [](quorvel_app::BusinessWorkspace& workspace) {
        workspace.purchaseOrders.removeIf([](const quorvel_app::PurchaseOrder& o) { return o.id.startsWith(u"PO-SHOT-"); });
    });
}

// The sales pages once the till has sold: a cash sale of a cart with a third
// off one line, a large credit sale paid down by mobile money, and three of
// one product less 7 % of which two came back one at a time, with the
// receipt preview, the return dialog and the reports of that day.
void saveSold(quorvel_app::QuorvelHomePage& home, QWidget& root, const QString& folder, const QString& theme) {
    quorvel_app::QuorvelHomePageState& state = home.state();
    quorvel_app::pos::SaleSessions& sessions = state.pos().saleSessions();
    const QList<quorvel_app::Product> products = sessions.activeBusiness()->products;
    if (products.size() < 3) return;
    const auto sell = [&](quorvel_app::PaymentMethod method, const QString& paid) {
        const qsizetype before = sessions.activeBusiness()->recentSales.size();
        sessions.setPaymentMethod(method);
        sessions.editForm({.amountPaidText = paid, .downPaymentMethod = sessions.mobileMoneyLabel()});
        rt::startDetached(state.pos().checkout().checkout(), QStringLiteral("sell for the screenshots"));
        for (int i = 0; i < 500 && sessions.activeBusiness()->recentSales.size() == before; ++i) {
            settle();
            QThread::msleep(10);
        }
    };
    sessions.createSaleSession(false);
    sessions.addProduct(products[0], 1);
    sessions.addProduct(products[1], 2);
    sessions.updateLineDiscount(sessions.cart().last(), 0, 100.0 / 3.0);
    sell(quorvel_app::PaymentMethod::cashSale, QString::number(std::ceil(sessions.total() / 1000 + 1) * 1000, 'f', 0));
    sessions.addProduct(products[2], std::clamp<qint64>(products[2].stockQuantity, 1, 5));
    sell(quorvel_app::PaymentMethod::creditSale, QStringLiteral("500"));
    // Three of one product at 33.33 less 7 % (92.99), two of them brought
    // back one at a time (31.00, then 30.99).
    sessions.addProduct(products[1], 3);
    sessions.updateUnitPrice(sessions.cart().last(), 33.33);
    sessions.updateLineDiscount(sessions.cart().last(), 0, 7);
    sell(quorvel_app::PaymentMethod::cashSale, QString::number(std::ceil(sessions.total() / 1000 + 1) * 1000, 'f', 0));
    const QString discountedId = sessions.activeBusiness()->recentSales.first().saleId;
    const auto discounted = [&] {
        for (const quorvel_app::SaleRecord& sale : sessions.activeBusiness()->recentSales)
            if (sale.saleId == discountedId) return sale;
        return quorvel_app::SaleRecord{};
    };
    quorvel_app::pos::SaleReturns& returns = state.pos().saleReturns();
    for (int i = 0; i < 2; ++i) {
        quorvel_app::pos::SaleReturnDraft draft;
        draft.selected.insert(0, 1);
        draft.refundMethod = QStringLiteral("Cash");
        const quorvel_app::SaleRecord sale = discounted();
        if (const std::optional<quorvel_app::SaleReturnRecord> record = returns.completeReturn(sale, draft)) {
            rt::startDetached(returns.processSaleReturn(sale, *record), QStringLiteral("return for the screenshots"));
            for (int wait = 0; wait < 500 && discounted().returns.size() == qsizetype(i); ++wait) {
                settle();
                QThread::msleep(10);
            }
        }
    }
    const auto money = [&](double amount) { return state.pos().formatCurrency(amount); };
    root.resize(1280, 720);
    state.navigation().selectTitle(QStringLiteral("Sales History"));
    if (const quorvel_app::SaleRecord sale = discounted(); sale.receipt) {
        auto* preview = new quorvel_app::pos::ui::ReceiptPreviewDialog(*sale.receipt, sale, true, false, money, &root);
        preview->setAttribute(Qt::WA_DeleteOnClose);
        preview->show();
        saveScreen(folder, QStringLiteral("sold-receipt-preview-") + theme);
        closeDialogs();
        auto* back = new quorvel_app::pos::ui::ReturnItemsDialog(sale, returns, money, &root);
        back->setAttribute(Qt::WA_DeleteOnClose);
        back->show();
        if (QComboBox* quantity = back->quantityField(0)) quantity->setCurrentIndex(1);
        saveScreen(folder, QStringLiteral("sold-return-items-") + theme);
        closeDialogs();
    }
    // The reports over the day's sales and refunds.
    state.navigation().selectTitle(QStringLiteral("Reports"));
    settle();
    using Report = quorvel_app::backoffice::ui::ReportsPage::Report;
    if (auto* reports = home.frame()->findChild<quorvel_app::backoffice::ui::ReportsPage*>()) {
        for (const auto& [report, name] : {std::pair{Report::sales, "sales"}, std::pair{Report::profitAndLoss, "profit-and-loss"},
                                           std::pair{Report::productPerformance, "product-performance"}}) {
            rt::startDetached(reports->openReport(report), QStringLiteral("open a report for the screenshots"));
            for (int wait = 0; wait < 300 && !reports->openDialog() && !reports->openPerformanceDialog(); ++wait) {
                settle();
                QThread::msleep(10);
            }
            if (auto* performance = reports->openPerformanceDialog()) {
                for (int wait = 0; wait < 300 && performance->isComputing(); ++wait) {
                    settle();
                    QThread::msleep(10);
                }
                performance->groups()->setCurrentIndex(3);  // most profitable
            }
            saveScreen(folder, QStringLiteral("sold-report-%1-%2").arg(QString::fromLatin1(name), theme));
            closeDialogs();
        }
    }
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        root.resize(size);
        for (const QString& title : {QStringLiteral("Sales History"), QStringLiteral("Point of Sale"),
                                     QStringLiteral("Dashboard"), QStringLiteral("Reports")}) {
            state.navigation().selectTitle(title);
            save(root, folder,
                 QStringLiteral("sold-%1-%2-%3").arg(fileNameOf(title)).arg(size.width()).arg(theme));
        }
    }
}

}  // namespace

// "Rooms & Resources" -> "rooms-resources".
QString fileNameOf(const QString& title) {
    QString name = title.toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    return name;
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    rt::WorkPool workPool;
    if (argc < 2) {
        QTextStream(stderr) << "usage: quorvel-screenshots <output folder>\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QSize size(1280, 720);
    if (argc > 2) {
        const QStringList parts = QString::fromLocal8Bit(argv[2]).split(QLatin1Char('x'));
        if (parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());
    }
    QDir().mkpath(folder);
    // The program's stores go to a throw-away folder, never the user's.
    QTemporaryDir data;
    qputenv("APPDATA", data.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    // The fonts travel in the program's data folder beside this tool.
    const QString dataFonts = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets/fonts"));
    quorvel_app::app_theme::loadFonts(QDir(dataFonts).exists() ? dataFonts
                                                                 : quorvel_app::app_theme::fontsDirectory());

    rt::SystemClock clock;
    rt::SecureRandom random;
    quorvel_app::QuorvelHomePage* home = nullptr;
    quorvel_app::AppRootContext context;
    context.buildHomePage = [&](quorvel_app::QuorvelApp& app) -> QWidget* {
        quorvel_app::HomeEnvironment environment;
        // The appearance switch of Settings reads and sets the root's theme.
        environment.isLightTheme = [&app] { return app.useLightTheme(); };
        environment.setLightTheme = [&app](bool light) { app.setLightTheme(light); };
        environment.clock = &clock;
        environment.random = &random;
        home = new quorvel_app::QuorvelHomePage(std::move(environment), &quorvel_app::registerAllPages);
        return home;
    };
    quorvel_app::QuorvelApp root(false, context);
    root.setWindowTitle(QStringLiteral("Quorvel POS"));
    root.resize(size);
    root.show();
    settle();
    if (!home) return 1;
    {
        // The splash, as the main window shows it while the cloud starts.
        quorvel_app::SplashScreen splash;
        splash.resize(size);
        splash.show();
        settle();
        save(splash, folder, QStringLiteral("splash"));
    }

    for (const bool light : {true, false}) {
        const QString theme = light ? QStringLiteral("light") : QStringLiteral("dark");
        root.setLightTheme(light);
        root.resize(size);
        // A cached workspace opening: on a restored session's progress, then
        // on the sign-in screen.
        quorvel_app::SessionState& session = home->state().session();
        session.setRestoringSession(true);
        session.setWorkspaceOpening(42);
        settle();
        save(root, folder, QStringLiteral("opening-") + theme);
        session.setRestoringSession(false);
        settle();
        save(root, folder, QStringLiteral("login-opening-") + theme);
        session.setWorkspaceOpening(-1);
        settle();
        save(root, folder, QStringLiteral("login-") + theme);
        home->loginScreen()->emailField()->setText(QStringLiteral("front.desk@example.com"));
        home->loginScreen()->passwordField()->setText(QStringLiteral("demo"));
        // As a sign-in of an address not verified yet leaves the form.
        emit home->signIn().verificationPending(QStringLiteral("front.desk@example.com"),
                                                quorvel_app::accounts::sign_in_texts::kVerifyNewLink);
        save(root, folder, QStringLiteral("login-unverified-") + theme);
        home->loginScreen()->loginButton()->click();
        settle();
        // A first sign-in starts the guided tour: its first two steps, then
        // it is put off so the pages show unobstructed.
        quorvel_app::tutorial::TutorialTour& tour = home->state().tutorial().tour();
        // Put off after the first theme's: started again from Help's button.
        if (!tour.isShown()) {
            tour.startTutorial(false);
            settle();
        }
        if (tour.isShown()) {
            save(root, folder, QStringLiteral("tour-welcome-") + theme);
            tour.advanceTutorial();
            save(root, folder, QStringLiteral("tour-navigation-") + theme);
            for (int step = 0; step < 4 && tour.shownStep() && tour.shownStep()->step.id != u"global_search"; ++step)
                tour.advanceTutorial();
            save(root, folder, QStringLiteral("tour-search-") + theme);
            tour.closeTutorial(false);
        }
        // Every page of every demo business (the spa's pages differ).
        quorvel_app::WorkspacesState& workspaces = home->state().workspaces();
        const QString firstBusiness = workspaces.activeBusinessId();
        for (const quorvel_app::BusinessWorkspace& business : QList(workspaces.businesses())) {
            workspaces.setActiveBusinessId(business.id);
            settle();
            const QString prefix = business.id == firstBusiness ? QString() : business.id + QLatin1Char('-');
            for (const quorvel_app::AppMenuItem* item : home->state().navigation().accessibleMenuItems()) {
                const QString title = item->title;
                home->state().navigation().selectTitle(title);
                save(root, folder,
                     prefix + fileNameOf(title) + QLatin1Char('-') + theme);
            }
        }
        workspaces.setActiveBusinessId(firstBusiness);
        home->state().logoutFlow().resetToSignedOut();
        settle();
        // The owner's administration: staff, settings and the branch switcher.
        const quorvel_app::accounts::StaffAccess owner = quorvel_app::accounts::StaffAccess::owner(
            QStringLiteral("owner-1"), QStringLiteral("owner@example.com"), QStringLiteral("Ama Owner"));
        home->state().completeSignIn(owner);
        home->state().bindQueuesTo(owner.userId);
        settle();
        if (home->state().tutorial().tour().isShown()) home->state().tutorial().tour().closeTutorial(false);
        for (const QString& title : {QStringLiteral("Employees"), QStringLiteral("Settings")}) {
            home->state().navigation().selectTitle(title);
            save(root, folder, QStringLiteral("owner-") + fileNameOf(title) + QLatin1Char('-') + theme);
        }
        // The global search over a long list of results.
        emit home->frame()->topBar()->globalSearchRequested();
        settle();
        if (auto* search = home->findChild<quorvel_app::GlobalSearchDialog*>()) {
            search->field()->setText(QStringLiteral("e"));
            emit search->field()->textEdited(search->field()->text());
            for (int wait = 0; wait < 100 && search->model().rowCount() == 0; ++wait) {
                settle();
                QThread::msleep(10);
            }
            saveScreen(folder, QStringLiteral("owner-global-search-") + theme);
            closeDialogs();
        }
        // The business made a service business in Settings, then a shop again:
        // the spa's menu beside Settings, then the shop's.
        if (auto* settings = qobject_cast<quorvel_app::accounts::ui::SettingsPage*>(home->frame()->currentPage())) {
            for (const QString& category : {QStringLiteral("Service Business"), QStringLiteral("Retail / Wholesale")}) {
                QComboBox* choice = settings->categoryChoice();
                if (!choice->isEnabled()) break;
                choice->setCurrentIndex(choice->findText(category));
                emit choice->activated(choice->currentIndex());
                settle();
                settings->saveButton()->click();
                save(root, folder, QStringLiteral("owner-settings-") + fileNameOf(category) + QLatin1Char('-') + theme);
            }
        }
        {
            // A member of this shop who still holds a spa's calendar: a new
            // role leaves it as it was.
            quorvel_app::accounts::StaffMember member;
            member.userId = QStringLiteral("staff-1");
            member.name = QStringLiteral("Amina Wanjiru");
            member.role = QStringLiteral("Cashier");
            member.businessIds = {firstBusiness};
            member.permissions = {quorvel_app::accounts::WorkspacePermission::calendar,
                                  quorvel_app::accounts::WorkspacePermission::pointOfSale,
                                  quorvel_app::accounts::WorkspacePermission::salesHistory};
            home->state().navigation().selectTitle(QStringLiteral("Employees"));
            quorvel_app::PageContext context = quorvel_app::homePageContext(home->state());
            auto* edit = new quorvel_app::accounts::ui::EditAccessDialog(home->state().accounts().staff(), context.notifier,
                                                                        member, workspaces.businesses(), &root);
            edit->setAttribute(Qt::WA_DeleteOnClose);
            edit->show();
            QComboBox* role = edit->permissions()->roleChoice();
            role->setCurrentIndex(role->findText(QStringLiteral("Inventory Clerk")));
            emit role->activated(role->currentIndex());
            saveScreen(folder, QStringLiteral("owner-edit-access-") + theme);
            closeDialogs();
            home->state().navigation().selectTitle(QStringLiteral("Settings"));
        }
        scrollToEnd(root);
        save(root, folder, QStringLiteral("owner-settings-end-") + theme);
        saveReceiveRefusal(home->state(), root, folder, theme);
        saveTransferAndQueue(home->state(), root, folder, theme);
        root.resize(size);
        emit home->frame()->topBar()->businessSwitcherRequested();
        saveScreen(folder, QStringLiteral("owner-switch-branch-") + theme);
        closeDialogs();
        home->state().navigation().selectTitle(QStringLiteral("Help"));
        root.resize(1280, 720);
        save(root, folder, QStringLiteral("help-1280-") + theme);
        scrollToEnd(root);
        save(root, folder, QStringLiteral("help-1280-end-") + theme);
        saveTill(home->state(), clock, light, folder, theme);
        saveSold(*home, root, folder, theme);
        root.resize(1440, 900);
        home->state().navigation().setSidebarCollapsed(true);
        save(root, folder, QStringLiteral("collapsed-") + theme);
        home->state().navigation().setSidebarCollapsed(false);
        root.resize(860, 800);
        save(root, folder, QStringLiteral("compact-") + theme);
        home->frame()->openDrawer();
        save(root, folder, QStringLiteral("drawer-") + theme);
        home->frame()->closeDrawer();
        saveKeptSale(*home, root, size, owner.userId, folder, theme);
        home->state().logoutFlow().resetToSignedOut();
        settle();
        // The owner's queue, copied as a second owner's with one changed byte
        // in its last sale's title (this process holds the first owner's queue
        // read): that owner's sign-in keeps the file aside and says so, and the
        // dialog shows the sale beside this device's own copy of it.
        const quorvel_app::accounts::StaffAccess second = quorvel_app::accounts::StaffAccess::owner(
            QStringLiteral("owner-2"), QStringLiteral("second@example.com"), QStringLiteral("Kofi Owner"));
        const QString queueKey = quorvel_app::offline::SaleQueue::keyPrefix() + u'.' + second.userId;
        const quorvel_app::offline::FileWorkspaceStore files;
        QFile::remove(files.fileFor(queueKey));
        // The last theme's notice is not this one's.
        QFile::remove(files.fileFor(quorvel_app::offline::queue_damage::noticesKey(queueKey)));
        if (QFile::copy(files.fileFor(quorvel_app::offline::SaleQueue::keyPrefix() + u'.' + owner.userId),
                        files.fileFor(queueKey)) &&
            damageLastSaleTitle(files.fileFor(queueKey))) {
            home->state().completeSignIn(second);
            home->state().bindQueuesTo(second.userId);
            const QString kept = quorvel_app::offline::FileWorkspaceStore::keptCopyPath(
                quorvel_app::offline::UnreadableQueueBackup::unreadableKey(queueKey));
            for (int i = 0; i < 300 && !QFile::exists(kept); ++i) {
                settle();
                QThread::msleep(10);
            }
            if (!QFile::exists(kept)) QTextStream(stderr) << "The damaged queue was not kept aside: " << kept << '\n';
            root.resize(size);
            save(root, folder, QStringLiteral("queue-loss-") + theme);
            // The sale dialog with the notice, as the sync button opens it.
            home->frame()->topBar()->saleQueueButton()->click();
            const auto dialogShows = [] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (qobject_cast<QDialog*>(widget) && widget->isVisible()) return true;
                return false;
            };
            for (int i = 0; i < 300 && !dialogShows(); ++i) {
                settle();
                QThread::msleep(10);
            }
            saveScreen(folder, QStringLiteral("queue-loss-dialog-") + theme);
            closeDialogs();
            home->state().logoutFlow().resetToSignedOut();
            // Its notice would still float over the next theme's first pages.
            for (auto* messages : root.findChildren<quorvel_app::FloatingMessages*>()) messages->hide();
            QFile::remove(kept);  // the next theme's copy takes the same name
        }
    }
    return 0;
}
