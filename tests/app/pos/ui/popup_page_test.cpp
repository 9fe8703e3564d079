/*
 * Drives the cashier's transaction window page with no main window behind it: snapshot, catalogue
 * and feedback texts are fed in by hand, and what the page sends is decoded into the actions and
 * requests lists. The page does not change the sale itself; it sends an action and shows the
 * result when the next snapshot arrives, so the tests apply a snapshot before they look for such a
 * change. The product list model is also tested alone, by comparing one that follows changes with
 * one built afresh. The last tests work the discount, price and customer dialogs directly.
 */
#include "app/pos/window/cash_sale_popup_bridge_desktop.h"
#include "app/pos/transaction_window_catalogue.h"
#include "app/pos/ui/cash_sale_popup_page.h"
#include "app/pos/ui/completed_sale_card.h"
#include "app/pos/ui/customer_picker_dialog.h"
#include "app/pos/ui/discount_editor_dialog.h"
#include "app/pos/ui/popup_cart_panel.h"
#include "app/pos/ui/popup_catalog_panel.h"
#include "app/pos/ui/popup_quantity_field.h"
#include "app/pos/ui/price_editor_dialog.h"
#include "app/ui_kit/commands.h"
#include "app/ui_kit/floating_messages.h"
#include "platform/runtime/json.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/tab_order.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel_app::pos {

using ui::cash_sale_popup_bridge_desktop::TextStream;
using namespace ui;
using testing_support::waitUntil;
using ui_kit::CommandId;

namespace {

// A snapshot as the main window writes it, with two lines, taxes and three products.
QString snapshotJson(const QString& orderNumber = QStringLiteral("SO-100001"), bool withLines = true) {
    // Tax 76.8 is 16% of 480.0 and brings the total to 556.8, from which the tests work out change
    // and debts. These amounts stay the same without lines. Several tests alter this text with
    // replace(), which does nothing when the piece is not found, so a changed key or value here
    // can leave them working on the unaltered snapshot.
    rt::Map map{{"businessName", "Corner Shop"},
                {"currencyDisplay", "KES - Kenyan Shilling"},
                {"customerName", "Cash Customer"},
                {"customerCode", "CUST0001"},
                {"orderNumber", orderNumber},
                {"amountPaidText", ""},
                {"amountPaid", 0.0},
                {"autoPrintReceipt", false},
                {"paymentMethod", "M-Pesa"},
                {"pricingType", "retail"},
                {"cartItems", withLines ? 3 : 0},
                {"subtotal", 480.0},
                {"tax", 76.8},
                {"taxes", rt::List{rt::Map{{"name", "VAT"}, {"percentage", 16.0}, {"amount", 76.8}}}},
                {"total", 556.8},
                {"saleSessionId", "shop-sale-1"}};
    // The page asks for a catalogue when a snapshot names a revision it does not hold, so this 1
    // has to match the revision the fixture sends its catalogue with.
    map.insert("catalogueRevision", 1);
    map.insert("customers", rt::List{rt::Map{{"id", "c1"}, {"name", "Amina"}, {"phone", "0700"}},
                                     rt::Map{{"id", "c2"}, {"name", "Bob"}, {"email", "bob@example.com"}}});
    rt::List items;
    if (withLines) {
        items.append(rt::Map{{"lineId", "SOAP-1"}, {"pricingType", "retail"}, {"name", "Soap"}, {"code", "SOAP"},
                             {"quantity", 2}, {"unitPrice", 200.0}, {"total", 400.0}});
        // Tea is the discounted line: 80.0 less 10% is 72.0. It is also the last line, which the
        // test of the till keys relies on.
        items.append(rt::Map{{"lineId", "TEA-2"}, {"pricingType", "wholesale"}, {"name", "Tea"}, {"code", "TEA"},
                             {"quantity", 1}, {"unitPrice", 80.0}, {"discountPercent", 10.0}, {"total", 72.0}});
    }
    map.insert("items", items);
    return rt::json::encodeText(map);
}

using transaction_window_catalogue::CatalogueEntry;

// The three products of the snapshot's business, as the main window sends them.
const QList<CatalogueEntry> kCatalogue{
    {"Soap", "SOAP", "5012345678900", "Bath", 200.0, 180.0, 5},
    {"Tea", "TEA", "", "Food", 80.0, 70.0, 10},
    {"Tea cups", "CUP", "", "Food", 50.0, std::nullopt, 0},
};

// The snapshot of the next, empty sale that follows a completed one.
QString afterSaleJson(const rt::Map& completed) {
    // Takes the plain empty-cart snapshot apart and writes it again with the completed sale added,
    // so the other keys are those of an ordinary empty sale under a new order number.
    rt::Map map = rt::json::decodeText(snapshotJson(QStringLiteral("SO-200002"), false)).asMap();
    map.insert("completedSale", completed);
    return rt::json::encodeText(map);
}

const rt::Map kCashSale{{"reference", "A-250307-7KQ"}, {"total", 1000.0}, {"amountPaid", 1200.0}, {"change", 200.0},
                        {"credit", false}};

// Builds and shows a page for each test, fed with the default snapshot and the catalogue it asks
// for. A test thus begins with two lines, three products and one request already recorded, and
// with no action sent.
class PopupPageTest : public ::testing::Test {
protected:
    PopupPageTest() {
        ui::PopupChannel channel;
        channel.snapshots = &snapshots;
        channel.feedback = &feedback;
        channel.windowControl = &controls;
        channel.latestSnapshot = snapshotJson();
        channel.publishAction = [this](const QString& json) { actions.append(rt::json::decodeText(json).asMap()); };
        channel.requestCatalogue = [this](const QString& json) { requests.append(rt::json::decodeText(json).asMap()); };
        page = std::make_unique<ui::CashSalePopupPage>(std::move(channel), clock);
        page->resize(1200, 800);
        page->show();
        // What the main window answers the request the first snapshot made.
        page->applyCatalogueText(transaction_window_catalogue::wholeCatalogueJson({1, kCatalogue}));
    }

    // The transaction window is a window of its own, active while the cashier works in it.
    void activate() {
        // Key presses need the focus, which belongs to the active window, and activation may come
        // some time after it is asked for, so this waits. A failed assertion leaves just this
        // helper; the calling test goes on.
        page->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == page.get(); }));
    }
    // A key as the keyboard sends it: to whatever has the focus.
    void press(CommandId command) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : page.get();
        QTest::keySequence(target, ui_kit::keySequence(command));
    }
    QWidget* focused() const { return QApplication::focusWidget(); }

    // Needs at least one recorded action, as last() may not be called on an empty list. lastType()
    // checks for that and gives an empty text instead.
    const rt::Map& lastAction() const { return actions.last(); }
    QString lastType() const { return actions.isEmpty() ? QString() : lastAction().value("type").asText(); }

    TextStream snapshots, feedback, controls;
    testing_support::FakeClock clock{1'700'000'000'000'000};
    QList<rt::Map> actions;
    QList<rt::Map> requests;
    // Declared last so that it is destroyed first: members go in reverse order, and the page holds
    // pointers to the streams and callbacks that write to actions and requests.
    std::unique_ptr<ui::CashSalePopupPage> page;
};

TEST_F(PopupPageTest, CartPanelShowsTheSnapshotAndSendsLineActions) {
    ui::PopupCartPanel* cart = page->cart();
    ASSERT_EQ(cart->rows().size(), 2);
    EXPECT_EQ(page->headerText()->text(), "SO-100001 • 3 items");
    EXPECT_EQ(cart->totalLabel()->text(), "KES 556.80");
    // The tooltip depends on the line: Tea carries a 10% discount and offers to edit it, Soap has
    // none and offers to add one.
    EXPECT_EQ(cart->row("TEA-2")->discountButton()->toolTip(), "Edit discount");
    EXPECT_EQ(cart->row("SOAP-1")->discountButton()->toolTip(), "Add discount");
    EXPECT_EQ(cart->row("SOAP-1")->priceButton()->text(), "KES 200.00");
    // The sale type list shows the business's mobile-money label.
    EXPECT_EQ(cart->saleTypeField()->currentText(), "M-Pesa");
    EXPECT_EQ(cart->saleTypeField()->objectName(), "popup-sale-type-M-Pesa");

    // Remove sends quantity 0; a quantity of 3 sends 3; 0 puts the line's quantity back.
    cart->row("SOAP-1")->removeButton()->click();
    EXPECT_EQ(lastType(), "setQuantity");
    // Removing has no action type of its own: it is a setQuantity of 0, which takes the line out
    // of the cart when the main window applies it. The sale's id goes along so that an action for
    // another sale can be refused.
    EXPECT_EQ(lastAction().value("quantity").asInt(), 0);
    EXPECT_EQ(lastAction().value("lineId").asText(), "SOAP-1");
    EXPECT_EQ(lastAction().value("saleSessionId").asText(), "shop-sale-1");
    ui::PopupQuantityField* quantity = cart->row("TEA-2")->quantityField();
    // A typed 0 does not remove the line: the field goes back to the snapshot's 1 and nothing is
    // sent, so the count stays at the one action from the remove button.
    quantity->setText("0");
    quantity->submit();
    EXPECT_EQ(quantity->text(), "1");
    EXPECT_EQ(actions.size(), 1);
    quantity->setText("3");
    quantity->submit();
    EXPECT_EQ(lastAction().value("quantity").asInt(), 3);
    EXPECT_EQ(lastAction().value("productCode").asText(), "TEA");

    // Details: subtotal and one row per tax, never the single "Tax" row then.
    cart->detailsToggle()->click();
    EXPECT_TRUE(cart->detailsBox()->isVisible());
    EXPECT_EQ(cart->detailRows(),
              (QList<QPair<QString, QString>>{{"Subtotal", "KES 480.00"}, {"VAT (16.00%)", "KES 76.80"}}));

    // A snapshot that drops a line keeps the other's field with what is typed in it.
    quantity->setFocus();
    quantity->setText("7");
    QString next = snapshotJson();
    // Changes Tea's quantity from 1 to 4 behind the half-typed 7. The row for TEA-2 has to keep
    // its field object, or focus and typed text would be lost with the snapshot.
    next.replace(R"("quantity":1)", R"("quantity":4)");
    page->applySnapshotText(next);
    EXPECT_EQ(cart->row("TEA-2")->quantityField(), quantity);
    // The window is not activated in this test, so the field may or may not hold the focus. With
    // it the typed 7 stays; without it the snapshot's 4 is shown.
    EXPECT_EQ(quantity->text(), quantity->hasFocus() ? "7" : "4");
}

TEST_F(PopupPageTest, AnEmptyCartOffersNothingToSaveOrClear) {
    page->applySnapshotText(snapshotJson("SO-2", false));
    ui::PopupCartPanel* cart = page->cart();
    EXPECT_TRUE(cart->emptyLabel()->isVisible());
    EXPECT_EQ(cart->emptyLabel()->text(), "Your cart is empty\nTap a product to begin.");
    EXPECT_FALSE(cart->saveButton()->isEnabled());
    EXPECT_FALSE(cart->clearButton()->isEnabled());
    EXPECT_FALSE(cart->detailsToggle()->isEnabled());
    EXPECT_FALSE(cart->autoPrintBox()->isEnabled());  // cannot be ticked
    QString ticked = snapshotJson("SO-2", false);
    ticked.replace(R"("autoPrintReceipt":false)", R"("autoPrintReceipt":true)");
    page->applySnapshotText(ticked);
    EXPECT_TRUE(cart->autoPrintBox()->isEnabled());  // but can be cleared
    cart->autoPrintBox()->click();
    EXPECT_EQ(lastType(), "syncDraft");
    EXPECT_FALSE(lastAction().value("autoPrintReceipt").asBool());
    EXPECT_TRUE(cart->autoPrintBox()->isChecked());  // until the next snapshot says otherwise
}

TEST_F(PopupPageTest, AmountPaidIsReadAsTheCheckoutReadsItAndRefusedWhenItIsNoNumber) {
    ui::PopupCartPanel* cart = page->cart();
    struct Case {
        QString typed;
        double sent;
    };
    // In 1,500.50 the comma groups thousands, as a point follows it, while in 12,50 it is the
    // decimal mark, giving 12.5. The number goes out next to the text as typed.
    for (const Case& c : {Case{"1,500.50", 1500.5}, Case{"12,50", 12.5}, Case{"600", 600.0}}) {
        cart->amountField()->setText(c.typed);
        emit cart->amountSubmitted();
        ASSERT_EQ(lastType(), "syncDraft") << c.typed.toStdString();
        EXPECT_EQ(lastAction().value("amountPaid").asDouble(), c.sent) << c.typed.toStdString();
        EXPECT_EQ(lastAction().value("amountPaidText").asText(), c.typed);
        EXPECT_TRUE(lastAction().value("amountPaidEdited").asBool());
    }
    EXPECT_EQ(page->committedAmountPaid(), 600.0);
    // 600 less the total of 556.80 is 43.20. The Backspace below leaves 60 in the field, which has
    // not been submitted, so the change is hidden instead of standing beside an amount it does not
    // belong to.
    EXPECT_EQ(cart->changeLabel()->text(), "Change KES 43.20");
    QTest::keyClick(cart->amountField(), Qt::Key_Backspace);
    EXPECT_FALSE(page->committedAmountPaid().has_value());
    EXPECT_TRUE(cart->changeLabel()->isHidden());

    // The field takes digits and separators only, and no more than fits a real amount.
    cart->amountField()->clear();
    QTest::keyClicks(cart->amountField(), "12a.5x");
    EXPECT_EQ(cart->amountField()->text(), "12.5");
    cart->amountField()->setText(QString(40, '9'));
    EXPECT_LE(cart->amountField()->text().size(), 15);

    // Text that reads as no number is not sent: not on Enter, not with Save.
    const qsizetype sent = actions.size();
    // The text is made of permitted characters, so the field can hold it, yet it reads as no
    // number. Submitting and saving both have to stop there with an error, or a checkout would go
    // out without the amount the cashier meant.
    cart->amountField()->setText("1.2.3,4,5");
    emit cart->amountSubmitted();
    cart->saveButton()->click();
    EXPECT_EQ(actions.size(), sent);
    EXPECT_FALSE(cart->amountError()->text().isEmpty());
    cart->amountField()->setText("600");
    cart->saveButton()->click();
    EXPECT_EQ(lastType(), "checkout");
    EXPECT_EQ(lastAction().keys().first(), "type");
    EXPECT_EQ(lastAction().keys().mid(1, 10),
              (QStringList{"documentType", "customerName", "customerCode", "orderNumber", "invoiceReference",
                           "saleReference", "amountPaidText", "amountPaid", "sectionName", "sentAt"}));
}

// Below the total the payment area says what is still owed, never a negative change.
TEST_F(PopupPageTest, ThePaymentAreaShowsWhatIsOwedBelowTheTotalInEverySaleType) {
    struct Case {
        QString saleType;
        QString paid;
        QString shown;
    };
    // Each amount is held against 556.80: 100 leaves 456.80 owed, 556 leaves 0.80, and 600 gives
    // 43.20 back. Paying it exactly counts as change of 0.00 and not as a debt. A credit sale
    // words the debt differently but shows change like the others.
    const QList<Case> cases{
        {"Cash Sale", "100", "Outstanding balance KES 456.80"},
        {"Split Payment", "100", "Outstanding balance KES 456.80"},
        {"Card", "556", "Outstanding balance KES 0.80"},
        {"Credit Sale", "100", "On credit KES 456.80"},
        {"Split Payment", "556.80", "Change KES 0.00"},
        {"Cash Sale", "600", "Change KES 43.20"},
        {"Credit Sale", "600", "Change KES 43.20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.saleType + " paid " + c.paid).toStdString());
        QString snapshot = snapshotJson();
        // Neighbouring cases differ in sale type, so each snapshot's text differs from the one
        // before and is not passed over as a repeat. The amount is submitted below because the
        // label goes by the committed amount, not by what is in the field.
        snapshot.replace(R"("paymentMethod":"M-Pesa")", R"("paymentMethod":")" + c.saleType + '"');
        page->applySnapshotText(snapshot);
        ASSERT_EQ(page->cart()->saleTypeField()->currentText(), c.saleType);
        page->cart()->amountField()->setText(c.paid);
        emit page->cart()->amountSubmitted();
        EXPECT_EQ(page->cart()->changeLabel()->text(), c.shown);
    }
}

TEST_F(PopupPageTest, SnapshotsFeedbackAndWindowEvents) {
    // Unreadable and repeated snapshots change nothing.
    page->applySnapshotText(R"({"isVisible": 3})");
    // A value of the wrong kind and a text that is no JSON both leave the earlier snapshot in
    // place, so the page still has a sale to show.
    page->applySnapshotText("not json");
    EXPECT_EQ(page->snapshot()->orderNumber, "SO-100001");

    // A new order with an empty cart empties the search.
    page->catalog()->searchField()->setText("tea");
    // The search text survives a snapshot of the same order. It goes when the order number changes
    // and the cart is empty, so the next sale starts from the whole list.
    page->applySnapshotText(snapshotJson("SO-100001", true));
    EXPECT_EQ(page->catalog()->searchField()->text(), "tea");
    page->applySnapshotText(snapshotJson("SO-200002", false));
    EXPECT_TRUE(page->catalog()->searchField()->text().isEmpty());
    EXPECT_EQ(page->headerText()->text(), "SO-200002 • 0 items");

    // The message floats over the product library: nothing moves, and the
    // cart (its total, its payment) stays in sight.
    QCoreApplication::processEvents();
    // Positions are taken after processEvents() so that pending layout work is done; a late layout
    // could otherwise pass for the message moving something. The cart is mapped to page
    // coordinates so that it can be held against the message's rectangle.
    const QRect cartBefore(page->cart()->mapTo(page.get(), QPoint()), page->cart()->size());
    const QRect listBefore = page->catalog()->productsView()->geometry();
    page->showPopupFeedback(R"({"message": "Only 5 Soap available.", "sentAt": "x"})");
    EXPECT_EQ(page->feedback()->currentText(), "Only 5 Soap available.");
    QCoreApplication::processEvents();
    EXPECT_EQ(QRect(page->cart()->mapTo(page.get(), QPoint()), page->cart()->size()), cartBefore);
    EXPECT_EQ(page->catalog()->productsView()->geometry(), listBefore);
    const QRect message(page->feedback()->mapTo(page.get(), QPoint()), page->feedback()->size());
    EXPECT_FALSE(message.intersects(cartBefore));
    // An empty message and a text that is not JSON are both passed over and do not wipe the
    // message in view.
    page->showPopupFeedback(R"({"message": ""})");
    page->showPopupFeedback("nonsense");
    EXPECT_EQ(page->feedback()->currentText(), "Only 5 Soap available.");

    emit controls.received("minimize");
    EXPECT_EQ(lastType(), "minimize");
    EXPECT_TRUE(lastAction().value("native").asBool());
}

TEST_F(PopupPageTest, ProductLibraryFiltersAddsAndRefusesOutOfStockTaps) {
    ui::PopupCatalogPanel* catalog = page->catalog();
    EXPECT_EQ(catalog->countLabel()->text(), "3 items visible");
    EXPECT_EQ(catalog->chipTexts(), (QStringList{"All", "Bath", "Food"}));
    // Category and search work together: Food holds Tea and Tea cups, and cup narrows that to one.
    // All is chosen again before zzz so that the empty list is due to the text alone.
    catalog->selectCategory("Food");
    EXPECT_EQ(catalog->model().visibleCount(), 2);
    catalog->searchField()->setText("cup");
    EXPECT_EQ(catalog->countLabel()->text(), "1 item visible");
    catalog->selectCategory("All");
    catalog->searchField()->setText("zzz");
    EXPECT_TRUE(catalog->emptyLabel()->isVisible());

    // A barcode typed with blanks finds its product, which Enter adds even when it is not first.
    catalog->searchField()->setText(" 5012345 678900 ");
    ASSERT_EQ(catalog->model().visibleCount(), 1);
    catalog->searchField()->setText("0");  // codes and barcodes of several products hold a 0
    catalog->searchField()->setText("05012345678900");  // the GTIN with a leading zero
    // Soap's barcode is 5012345678900, so the typed text with its leading zero is no part of it
    // and matches by key instead. Enter then sends one SOAP and empties the box.
    emit catalog->searchSubmitted();
    EXPECT_EQ(lastType(), "addProduct");
    EXPECT_EQ(lastAction().value("productCode").asText(), "SOAP");
    EXPECT_EQ(lastAction().value("quantity").asInt(), 1);
    EXPECT_TRUE(catalog->searchField()->text().isEmpty());
    // Enter ends a scan: the next one goes to the search box, not to this line's quantity.
    EXPECT_FALSE(page->pendingFocusProductCode().has_value());

    // Out of stock: listed, but a tap adds nothing; Enter still asks the main window.
    const qsizetype sent = actions.size();
    catalog->searchField()->setText("cups");
    QListView* view = catalog->productsView();
    // The search cups leaves one row, so index 0 is Tea cups with a stock of 0. The page itself
    // drops the click, while Enter below sends CUP and leaves the answer to the main window.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    EXPECT_EQ(actions.size(), sent);
    emit catalog->searchSubmitted();
    EXPECT_EQ(lastAction().value("productCode").asText(), "CUP");

    catalog->choosePricingType(PricingType::wholesale);
    EXPECT_EQ(lastType(), "setPricingType");
    EXPECT_EQ(lastAction().value("pricingType").asText(), "wholesale");
}

// The rows a model shows, by code.
QStringList shownCodes(const CatalogItemsModel& model) {
    QStringList codes;
    for (int row = 0; row < model.visibleCount(); ++row) codes.append(model.visibleItem(row).code);
    return codes;
}

// Holds two ways to the same state against each other: followed gets the start catalogue and then
// the splices, whole gets the finished list. Six changes are run under nine filters, and rows,
// categories and scan results have to agree, so anything the patched rows get wrong shows as a
// difference.
TEST(CatalogItemsModel, ChangesKeepTheRowsAndCategoriesOfTheWholeCatalogueUnderAnyFilter) {
    using transaction_window_catalogue::Splice;
    const auto entry = [](const char* code, const char* category, const char* barcode = "", qint64 stock = 5) {
        return CatalogueEntry{QStringLiteral("Item %1").arg(QLatin1String(code)), code, barcode, category, 10.0,
                              std::nullopt, stock};
    };
    const QList<CatalogueEntry> start{entry("TEA1", "Food"), entry("SOAP", "Bath", "5012345678900"),
                                      entry("TEA2", "Food"), entry("CUP", "Home"), entry("TEA3", "Drinks")};
    const struct {
        const char* name;
        // A splice is a position, a number of entries to remove and the entries to put there.
        // Splices apply one after another to the already changed list: adding at 0 turns five
        // entries into six, so the second splice of that case names 6 to reach the end.
        QList<Splice> splices;
    } changes[] = {
        {"a sale", {Splice{2, 1, {entry("TEA2", "Food", "", 4)}}}},
        {"added in front and at the back", {Splice{0, 0, {entry("TEA0", "Spices")}}, Splice{6, 0, {entry("TEAX", "Food")}}}},
        {"removed within", {Splice{1, 2, {}}}},
        {"replaced by another category and a new code", {Splice{0, 1, {entry("MUG", "Home", "4006381333931")}}}},
        {"the last of a category gone", {Splice{4, 1, {}}, Splice{0, 1, {entry("TEA9", "Bath")}}}},
        {"everything replaced", {Splice{0, 5, {entry("X", "Z"), entry("TEA", "Food")}}}},
    };
    // With earlier set, the catalogue comes first and one search replaces another; without it, the
    // filter is set before the catalogue arrives. No entry of the start list is in Spices, so that
    // filter covers a category that first appears with a change.
    const struct {
        const char* category;
        const char* search;
        const char* earlier = nullptr;  // searched after the catalogue came, before this search
    } filters[] = {{"All", ""},
                   {"All", "tea"},
                   {"Food", ""},
                   {"Food", "tea"},
                   {"Spices", ""},
                   {"All", "5012345678900"},
                   {"All", "", "tea"},
                   {"All", "", "5012345678900"},
                   {"All", "tea", "cup"}};
    for (const auto& change : changes) {
        for (const auto& filter : filters) {
            SCOPED_TRACE(std::string(change.name) + " / " + filter.category + " / " + filter.search + " / " +
                         (filter.earlier ? filter.earlier : "-"));
            CatalogItemsModel followed;
            // The rows a view learns of from the signals, checked against the model's count
            // before each change is told and after.
            int told = 0;
            // A view learns of its rows from these signals, and told plays that part: set on a
            // reset, then moved by the inserted and removed counts. first and last are both
            // included, hence the + 1 below. The connections are made before the model gets data
            // so that no reset goes unseen.
            QObject::connect(&followed, &QAbstractItemModel::modelReset, [&] { told = followed.rowCount(); });
            // Qt has the about-to signals sent before the rows change, so at that moment the
            // model's count must still equal what has been told.
            const auto unchangedYet = [&] { EXPECT_EQ(told, followed.rowCount()); };
            QObject::connect(&followed, &QAbstractItemModel::rowsAboutToBeInserted, unchangedYet);
            QObject::connect(&followed, &QAbstractItemModel::rowsAboutToBeRemoved, unchangedYet);
            QObject::connect(&followed, &QAbstractItemModel::rowsInserted,
                             [&](const QModelIndex&, int first, int last) { told += last - first + 1; });
            QObject::connect(&followed, &QAbstractItemModel::rowsRemoved,
                             [&](const QModelIndex&, int first, int last) { told -= last - first + 1; });
            QObject::connect(&followed, &QAbstractItemModel::dataChanged,
                             [&](const QModelIndex& from, const QModelIndex& to) {
                                 // The changed range has to lie within the rows there are at that
                                 // moment; one past the end would send a view to rows that do not
                                 // exist.
                                 EXPECT_TRUE(from.row() <= to.row() && to.row() < followed.rowCount());
                             });
            if (filter.earlier) {
                followed.setCatalogue(start);
                followed.setFilter(filter.category, filter.earlier);
                ASSERT_TRUE(followed.filterDone());
                followed.setFilter(filter.category, filter.search);
            } else {
                followed.setFilter(filter.category, filter.search);
                followed.setCatalogue(start);
            }
            ASSERT_TRUE(followed.applySplices(change.splices));
            EXPECT_EQ(told, followed.rowCount());
            CatalogItemsModel whole;
            QList<CatalogueEntry> entries = start;
            // The list function is the yardstick: it applies the same splices to plain entries,
            // with no filter or rows involved.
            ASSERT_TRUE(transaction_window_catalogue::applySplices(entries, change.splices));
            whole.setCatalogue(entries);
            whole.setFilter(filter.category, filter.search);
            EXPECT_EQ(followed.entries(), entries);
            EXPECT_EQ(shownCodes(followed), shownCodes(whole));
            EXPECT_EQ(followed.categories(), whole.categories());
            EXPECT_EQ(followed.rowCount(), whole.visibleCount());
            // A scan finds the same item either way, by its key.
            for (const char* scanned : {"]E05012345678900", "04006381333931", "tea2", "cup"}) {
                // The scans cover Soap's barcode behind the prefix ]E0, the mug's barcode with a
                // leading zero, and codes in lower case. Whether an item is found depends on the
                // change and the category, so finding nothing is fine as long as both models do.
                const auto a = followed.searchPick(scanned);
                const auto b = whole.searchPick(scanned);
                EXPECT_EQ(a.has_value(), b.has_value()) << scanned;
                if (a && b) {
                    EXPECT_EQ(a->code, b->code) << scanned;
                }
            }
        }
    }
}

TEST(CatalogItemsModel, AScanFindsItsItemByKeyBeforeTheListFollowsTheText) {
    CatalogItemsModel model;
    // The same digits are made to mean different things: 5012 is part of the Tea's name, and
    // 5012345678900 is both Soap's barcode and Towel's code. The order of the lookups decides
    // which item a scan gives.
    model.setCatalogue({CatalogueEntry{"Tea 5012", "T1", "", "Food", 1.0, std::nullopt, 1},
                        CatalogueEntry{"Soap", "S1", "5012345678900", "Bath", 1.0, std::nullopt, 1},
                        CatalogueEntry{"Towel", "5012345678900", "", "Home", 1.0, std::nullopt, 1}});
    // The list still shows everything; the scan's GTIN with a leading zero names Soap's barcode first.
    EXPECT_EQ(model.searchPick(" 05012345678900 ")->code, "S1");
    // Of the chosen category only; a text that names no key gives the first item it filters to.
    model.setFilter("Home", "");
    // The category Home leaves Soap out, so the digits that named Soap's barcode now find Towel
    // through its code.
    EXPECT_EQ(model.searchPick("5012345678900")->code, "5012345678900");
    model.setFilter("All", "");
    EXPECT_EQ(model.searchPick("5012")->code, "T1");
    EXPECT_FALSE(model.searchPick("nothing like it").has_value());
    // Narrowing the text keeps items found by their key alone.
    model.setFilter("All", "0");
    model.setFilter("All", "05012345678900");
    // No entry contains the fourteen digits as text, so both rows are here by key alone: Soap by
    // its barcode, Towel by its code. Narrowing from the search for 0 must not drop them.
    EXPECT_EQ(shownCodes(model), (QStringList{"S1", "5012345678900"}));
}

TEST(CatalogItemsModel, ALongFilterGoesOnOverTurnsAndTheLatestTextWins) {
    using transaction_window_catalogue::Splice;
    QList<CatalogueEntry> shop;
    for (int i = 0; i < 12; ++i)
        shop.append(CatalogueEntry{QStringLiteral("Item %1").arg(i), QStringLiteral("C%1").arg(i), "",
                                   i % 2 ? "Odd" : "Even", 1.0, std::nullopt, 1});
    shop.append(CatalogueEntry{"Soap", "S1", "5012345678900", "Bath", 1.0, std::nullopt, 1});
    // Replaces entry 4, Item 4, by one named Item 1 new. The new name matches the search item 1,
    // so a filter that went on with the older list would end with other rows than the model built
    // afresh.
    const QList<Splice> sale{Splice{4, 1, {CatalogueEntry{"Item 1 new", "N1", "", "New", 1.0, std::nullopt, 1}}}};
    const struct {
        const char* name;
        QStringList texts;  // typed in turn, without a turn of the event loop between them
        bool spliced;       // the catalogue changes while the last one filters
    } cases[] = {
        {"one text", {"item 1"}, false},
        {"a newer text replaces the one under way", {"item 1", "item 11"}, false},
        {"a shorter text after a longer one", {"item 11", "item"}, false},
        {"a longer text that names a product key", {"0", "05012345678900"}, false},
        {"a change of the catalogue meanwhile", {"item 1"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogItemsModel model;
        model.setCatalogue(shop);
        // With five entries to a pass, 13 entries cannot be done in one, so there is a time in
        // which the filter is under way and the catalogue or the text can change.
        model.setPassSize(5);
        int applied = 0;
        QObject::connect(&model, &CatalogItemsModel::filterApplied, [&] { ++applied; });
        for (const QString& text : c.texts) model.setFilter("All", text);
        // The rows still follow the text before, all of the catalogue.
        EXPECT_FALSE(model.filterDone());
        EXPECT_EQ(model.visibleCount(), 13);
        QList<CatalogueEntry> entries = shop;
        if (c.spliced) {
            ASSERT_TRUE(model.applySplices(sale));
            ASSERT_TRUE(transaction_window_catalogue::applySplices(entries, sale));
        }
        ASSERT_TRUE(waitUntil([&] { return model.filterDone(); }));
        // However many texts were typed, the finished filter is announced once, for the last of
        // them; those before it are given up without a signal.
        EXPECT_EQ(applied, 1);
        CatalogItemsModel whole;
        whole.setCatalogue(entries);
        // This model keeps its own pass size, and 13 entries are filtered before setFilter()
        // returns, so its rows can be read without waiting.
        whole.setFilter("All", c.texts.last());
        EXPECT_EQ(shownCodes(model), shownCodes(whole));
        EXPECT_EQ(model.rowCount(), whole.visibleCount());
    }
}

TEST(CatalogItemsModel, ALargeFilterWaitsForTheKeysThatCameTogetherAndLetsTheWindowTurn) {
    QList<CatalogueEntry> shop;
    // Sized from the model's own constant and not from a fixed number, so the list stays large if
    // the constant is changed.
    const qsizetype size = CatalogItemsModel::kPassCheck * 2;
    for (qsizetype i = 0; i < size; ++i)
        shop.append(CatalogueEntry{QStringLiteral("Item %1").arg(i), QStringLiteral("C%1").arg(i), "", "All goods",
                                   1.0, std::nullopt, 1});
    CatalogItemsModel model;
    model.setCatalogue(shop);
    int applied = 0;
    QObject::connect(&model, &CatalogItemsModel::filterApplied, [&] { ++applied; });
    // A scanner's keys, one after another without a turn: none filters in its
    // own turn, however quick the pass would be.
    for (const char* text : {"1", "12", "123"}) {
        model.setFilter("All", text);
        EXPECT_FALSE(model.filterDone());
        EXPECT_EQ(model.visibleCount(), size);
    }
    // The window's other timers are not held off until the pass ends.
    model.setPassSize(100);
    std::optional<bool> doneWhenTurned;
    // A timer of 0 fires as the event loop turns and notes whether the filter was done by then.
    // The expected false shows that the passes give way to other timers instead of running to the
    // end first. The optional tells a timer that did not fire from one that found the filter
    // unfinished.
    QTimer other;
    other.setSingleShot(true);
    QObject::connect(&other, &QTimer::timeout, [&] { doneWhenTurned = model.filterDone(); });
    other.start(0);
    ASSERT_TRUE(waitUntil([&] { return model.filterDone(); }));
    ASSERT_TRUE(doneWhenTurned.has_value());
    EXPECT_FALSE(*doneWhenTurned);
    EXPECT_EQ(applied, 1);
    QStringList expected;
    for (const CatalogueEntry& entry : shop)
        if (entry.code.contains("123")) expected.append(entry.code);
    EXPECT_EQ(shownCodes(model), expected);
}

TEST_F(PopupPageTest, TheCatalogueComesOnceThenAsChangesAndTheSaleDecidesPricesAndDiscounts) {
    // The first snapshot named a catalogue the page did not hold: one request.
    ASSERT_EQ(requests.size(), 1);
    // A null revision says that the page holds no catalogue at all. The second snapshot names the
    // same revision 1, which the page has by now, so it does not ask again.
    EXPECT_TRUE(requests[0].value("revision").isNull());
    page->applySnapshotText(snapshotJson("SO-100002"));
    EXPECT_EQ(requests.size(), 1);
    ui::CatalogItemsModel& model = page->catalog()->model();
    EXPECT_EQ(model.entries(), kCatalogue);

    // Retail prices; the first Tea line's discount shows on Tea.
    EXPECT_EQ(model.item(1).unitPrice, 80.0);
    EXPECT_EQ(model.item(1).discountPercent, 10.0);
    EXPECT_EQ(model.item(0).discountPercent, 0.0);
    QString wholesale = snapshotJson("SO-100002");
    // replace() changes each match, so the Soap line becomes wholesale along with the sale. The
    // library's prices follow the sale: Soap goes from 200.0 to 180.0.
    wholesale.replace(R"("pricingType":"retail")", R"("pricingType":"wholesale")");
    page->applySnapshotText(wholesale);
    EXPECT_EQ(model.item(0).unitPrice, 180.0);
    EXPECT_EQ(model.item(2).unitPrice, 0.0);  // no wholesale price
    EXPECT_EQ(model.item(2).retailPrice, 50.0);
    // Two lines of one product: the first one's discount, which the library's editor changes.
    QString twoLines = snapshotJson("SO-100002");
    // Turns the Soap line into a Tea line without a discount, ahead of the one with 10%. The first
    // line of a product counts, so Tea now shows 0.0.
    twoLines.replace(R"("code":"SOAP")", R"("code":"TEA")");
    page->applySnapshotText(twoLines);
    EXPECT_EQ(model.item(1).discountPercent, 0.0);

    // Tea sold down and a new product: the changes alone, a new category chip with them.
    using transaction_window_catalogue::Splice;
    const CatalogueEntry tea{"Tea", "TEA", "", "Food", 80.0, 70.0, 3};
    const CatalogueEntry salt{"Salt", "SALT", "", "Spices", 30.0, std::nullopt, 8};
    // Leads from revision 1 to 2. The first splice swaps Tea for one with a stock of 3; the second
    // adds Salt at position 3, the end of the three entries.
    page->applyCatalogueChangesText(
        transaction_window_catalogue::catalogueChangesJson({1, 2, {Splice{1, 1, {tea}}, Splice{3, 0, {salt}}}}));
    EXPECT_EQ(page->catalogueRevision(), 2);
    EXPECT_EQ(model.entries(), (QList<CatalogueEntry>{kCatalogue[0], tea, kCatalogue[2], salt}));
    EXPECT_EQ(page->catalog()->countLabel()->text(), "4 items visible");
    EXPECT_EQ(page->catalog()->chipTexts(), (QStringList{"All", "Bath", "Food", "Spices"}));
    page->catalog()->searchField()->setText("salt");
    EXPECT_EQ(model.visibleItem(0).code, "SALT");
    EXPECT_EQ(requests.size(), 1);

    // Changes from a revision the page does not hold, or that do not fit:
    // nothing applied, the whole catalogue asked for (once).
    page->applyCatalogueChangesText(
        transaction_window_catalogue::catalogueChangesJson({5, 6, {Splice{0, 1, {salt}}}}));
    // The base revision 2 fits this time, but position 9 lies beyond the four entries. As with the
    // change from revision 5, the page keeps its list and its revision, and the two refusals lead
    // to one request between them. That request names the 2 still held.
    page->applyCatalogueChangesText(
        transaction_window_catalogue::catalogueChangesJson({2, 3, {Splice{9, 1, {salt}}}}));
    EXPECT_EQ(page->catalogueRevision(), 2);
    EXPECT_EQ(model.entries().size(), 4);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].value("revision").asInt(), 2);
    page->applyCatalogueText(transaction_window_catalogue::wholeCatalogueJson({6, kCatalogue}));
    EXPECT_EQ(page->catalogueRevision(), 6);
    EXPECT_EQ(model.entries(), kCatalogue);
}

TEST(CatalogCard, AProductWithoutAPictureShowsItsInitials) {
    // Takes the first characters of the first two words, in capitals. Blanks and hyphens part
    // words, so Café-au-lait gives CA; a digit counts as a first character, as in 7L; a name
    // without any word gives a question mark.
    const struct {
        const char* name;
        const char* initials;
    } cases[] = {{"Brown Bread Loaf", "BB"}, {"sugar", "S"}, {"  7Up  Lemon ", "7L"}, {"Café-au-lait", "CA"},
                 {"", "?"}, {" - ", "?"}};
    for (const auto& c : cases)
        EXPECT_EQ(CatalogItemsModel::initialsOf(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
}

TEST_F(PopupPageTest, EnterInTheSearchBoxKeepsTheFocusThereAndSaysWhenNothingMatches) {
    activate();
    QLineEdit* search = page->catalog()->searchField();
    ASSERT_EQ(focused(), search);
    QTest::keyClicks(search, "5012345678900");
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(lastType(), "addProduct");
    // The snapshot that shows the line does not take the focus to its quantity.
    QString next = snapshotJson();
    // Raises Soap from 2 to 3, as the answer to the scan would. If the focus followed the line,
    // the next scan's digits would land in its quantity field.
    next.replace(R"("quantity":2)", R"("quantity":3)");
    page->applySnapshotText(next);
    QCoreApplication::processEvents();
    EXPECT_EQ(focused(), search);

    // A second Enter in the emptied box adds nothing (it would match every product).
    const qsizetype sent = actions.size();
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(actions.size(), sent);

    // A code the catalogue does not know is said, and selected so the next scan replaces it.
    QTest::keyClicks(search, "999000111");
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(actions.size(), sent);
    EXPECT_FALSE(page->feedback()->currentText().isEmpty());
    EXPECT_TRUE(page->feedback()->currentText().startsWith("No product matches \"999000111\"."))
        << page->feedback()->currentText().toStdString();
    EXPECT_EQ(search->selectedText(), "999000111");
    // The refused code is still selected, so typing replaces it: the box ends with TEA alone and
    // not with TEA after the digits.
    QTest::keyClicks(search, "TEA");
    EXPECT_EQ(search->text(), "TEA");

    // A product picked by hand still takes the focus to its quantity.
    page->catalog()->setListView(true);
    QListView* view = page->catalog()->productsView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    EXPECT_EQ(lastAction().value("productCode").asText(), "TEA");
    // The focus moves once a snapshot arrives after the pick, hence the raised quantity here. The
    // text also has to differ from the last snapshot, or it would be passed over as a repeat.
    next.replace(R"("quantity":1)", R"("quantity":2)");
    page->applySnapshotText(next);
    ASSERT_TRUE(waitUntil([&] { return focused() == page->cart()->row("TEA-2")->quantityField(); }));
}

TEST_F(PopupPageTest, EveryTillCommandWorksFromItsKey) {
    activate();
    ui::PopupCartPanel* cart = page->cart();
    QLineEdit* search = page->catalog()->searchField();

    press(CommandId::amountPaid);
    EXPECT_EQ(focused(), cart->amountField());
    search->setText("tea");
    press(CommandId::searchProducts);
    EXPECT_EQ(focused(), search);
    EXPECT_EQ(search->selectedText(), "tea");  // a scan replaces what was there

    // The quantity of the item added last, else of the last line.
    press(CommandId::lastLineQuantity);
    // Nothing has been added in this test yet, so the key goes to the last line, Tea. Once SOAP is
    // added below it goes to Soap's line, although that is the first, with the 2 selected so that
    // typing replaces it.
    EXPECT_EQ(focused(), cart->row("TEA-2")->quantityField());
    search->setFocus();
    search->setText("SOAP");
    QTest::keyClick(search, Qt::Key_Return);
    press(CommandId::lastLineQuantity);
    EXPECT_EQ(focused(), cart->row("SOAP-1")->quantityField());
    EXPECT_EQ(cart->row("SOAP-1")->quantityField()->selectedText(), "2");

    press(CommandId::completeSale);
    EXPECT_EQ(lastType(), "checkout");
    press(CommandId::newSale);
    EXPECT_EQ(lastType(), "newSale");  // the main window keeps this sale in its dock
    const qsizetype sent = actions.size();
    press(CommandId::printReceipt);  // no completed sale in view: nothing to print, and the cashier is told
    EXPECT_EQ(actions.size(), sent);
    EXPECT_EQ(page->feedback()->currentText(), "No completed receipt available yet.");

    // After a sale: the key prints its receipt, and "New sale" puts it away for good.
    page->applySnapshotText(afterSaleJson(kCashSale));
    ASSERT_TRUE(cart->completedSaleCard()->isVisible());
    press(CommandId::completeSale);  // an empty cart has nothing to save
    EXPECT_EQ(actions.size(), sent);
    press(CommandId::printReceipt);
    EXPECT_EQ(lastType(), "printReceipt");
    EXPECT_EQ(lastAction().value("receiptReference").asText(), "A-250307-7KQ");
    cart->amountField()->setFocus();
    press(CommandId::newSale);
    EXPECT_FALSE(cart->completedSaleCard()->isVisible());
    EXPECT_EQ(focused(), search);
    // The last action is still the print from before: on an empty sale the new-sale key puts the
    // card away and moves the focus to the search box, but sends nothing.
    EXPECT_EQ(lastType(), "printReceipt");  // an empty sale needs no new one
    QString again = afterSaleJson(kCashSale);
    // The added blank makes the text differ from the snapshot already applied, so it is not passed
    // over as a repeat. It carries the same receipt, and a card that was put away has to stay
    // away.
    again.replace("SO-200002", "SO-200002 ");
    page->applySnapshotText(again);
    EXPECT_FALSE(cart->completedSaleCard()->isVisible());

    // The keys show where the same thing is done by hand.
    EXPECT_TRUE(cart->saveButton()->toolTip().endsWith("(" + ui_kit::keyText(CommandId::completeSale) + ")"));
    EXPECT_TRUE(page->newSaleButton()->toolTip().endsWith("(" + ui_kit::keyText(CommandId::newSale) + ")"));
    EXPECT_TRUE(search->toolTip().endsWith("(" + ui_kit::keyText(CommandId::searchProducts) + ")"));
    EXPECT_TRUE(cart->amountField()->toolTip().endsWith("(" + ui_kit::keyText(CommandId::amountPaid) + ")"));
    EXPECT_TRUE(cart->completedSaleCard()->printButton()->toolTip().endsWith(
        "(" + ui_kit::keyText(CommandId::printReceipt) + ")"));
}

TEST_F(PopupPageTest, TheCompletedSaleKeepsItsChangeInViewUntilTheNextSaleStarts) {
    ui::PopupCartPanel* cart = page->cart();
    // The next sale has no lines, so the cart would show its empty text; the card takes that place
    // while a completed sale is in the snapshot.
    page->applySnapshotText(afterSaleJson(kCashSale));
    ui::CompletedSaleCard* card = cart->completedSaleCard();
    ASSERT_TRUE(card->isVisible());
    EXPECT_FALSE(cart->emptyLabel()->isVisible());
    EXPECT_EQ(card->changeLabel()->text(), "KES 200.00");
    EXPECT_EQ(card->changeLabel()->accessibleName(), "Change due KES 200.00");
    EXPECT_EQ(card->receiptLabel()->text(), "Receipt A-250307-7KQ");
    EXPECT_EQ(card->paidLabel()->text(), "Paid KES 1200.00 of KES 1000.00");

    // A credit sale owes the rest instead.
    QString credit = afterSaleJson({{"reference", "A-250307-8KQ"}, {"total", 1000.0}, {"amountPaid", 300.0},
                                    {"change", 0.0}, {"credit", true}});
    page->applySnapshotText(credit);
    // 1000.0 less the 300.0 paid is the 700.00 shown; the snapshot's own change is 0.0 and says
    // nothing of the debt.
    EXPECT_EQ(card->changeLabel()->accessibleName(), "On credit KES 700.00");

    // The first item of the next sale takes its place.
    page->applySnapshotText(snapshotJson(QStringLiteral("SO-200002"), true));
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(cart->rows().size(), 2);

    // A completedSale of the wrong kind makes the snapshot unreadable, like any other key.
    QString broken = afterSaleJson(kCashSale);
    // The old object is moved under the key x so that the text stays well-formed JSON. The refusal
    // is then due to the 3 and not to broken syntax.
    broken.replace(R"("completedSale":{)", R"("completedSale":3,"x":{)");
    EXPECT_FALSE(CashSalePopupSnapshot::tryParse(broken).has_value());
}

TEST_F(PopupPageTest, EscapeBacksOutOfEveryDialogAndSendsNothing) {
    activate();
    const CashSalePopupItemSnapshot line = page->snapshot()->items[0];
    const CashSalePopupCatalogItem product = page->catalog()->model().item(0);
    // Five ways to a dialog: price and discount from the cart, price and discount from the
    // library, and the customer picker. Each gives a task that ends once its dialog is closed.
    const QList<std::function<QCoro::Task<>()>> openers{
        [&] { return page->editOrderItemPrice(line); },      [&] { return page->editOrderItemDiscount(line); },
        [&] { return page->editCatalogItemPrice(product); }, [&] { return page->editCatalogItemDiscount(product); },
        [&] { return page->selectPopupCustomer(); },
    };
    for (qsizetype i = 0; i < openers.size(); ++i) {
        // The call runs up to the open dialog and then returns, so the test can work the dialog.
        // The task is kept and handed to runTask(), which sees it to its end after Escape.
        QCoro::Task<> open = openers[i]();
        QDialog* dialog = page->findChild<QDialog*>();
        ASSERT_NE(dialog, nullptr) << i;
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == dialog; })) << i;
        QTest::keyClick(focused() ? focused() : dialog, Qt::Key_Escape);
        testing_support::runTask(std::move(open));
        EXPECT_FALSE(dialog->isVisible()) << i;
        EXPECT_TRUE(actions.isEmpty()) << i;
        QCoreApplication::processEvents();  // the dialog goes
        // Deferred deletion is not sure to be carried out by processEvents() alone. Without this
        // line, findChild() in the next round could return the old dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PopupPageTest, TabGoesThroughTheTillInReadingOrder) {
    activate();
    EXPECT_EQ(testing_support::tabOrderProblems(page->newSaleButton(), page.get()), "");
}

TEST_F(PopupPageTest, PanelsSitSideBySideFrom900Wide) {
    page->resize(900, 700);
    EXPECT_TRUE(page->sideBySide());
    page->resize(899, 700);
    EXPECT_FALSE(page->sideBySide());
}

TEST(PopupWaitingState, WithoutASnapshotThePageWaits) {
    testing_support::FakeClock clock{0};
    // A default channel has no streams, first snapshot or callbacks set. The page has to be built
    // and take a snapshot all the same, even one that names a catalogue it does not hold.
    ui::CashSalePopupPage page(ui::PopupChannel{}, clock);
    EXPECT_TRUE(page.showsWaitingState());
    page.applySnapshotText(snapshotJson());
    EXPECT_FALSE(page.showsWaitingState());
}

TEST(DiscountEditor, ModesBoundsAndLocalDecimals) {
    struct Case {
        double percent, amount;
        ui::DiscountEditorDialog::Mode mode;
        QString typed;
        // Empty when the dialog must not accept what was typed. That differs from the choice {0,
        // 0}, which a typed 0 gives and which is a valid answer.
        std::optional<ui::DiscountChoice> result;
        QString error;
    };
    // Both limits are included: at a price of 200.0 an amount of 200 passes and 200.01 does not,
    // and 100 passes as a percentage where 100.01 does not. The dialog opens in percentage mode
    // when a percentage is set and otherwise in amount mode. A result fills the value of its own
    // mode and leaves the other at 0.
    const QList<Case> cases{
        {0, 0, ui::DiscountEditorDialog::Mode::amount, "200", ui::DiscountChoice{0, 200}, ""},
        {0, 0, ui::DiscountEditorDialog::Mode::amount, "200.01", std::nullopt, "Enter an amount from 0 to KES 200.00."},
        {0, 0, ui::DiscountEditorDialog::Mode::amount, "-1", std::nullopt, "Enter an amount from 0 to KES 200.00."},
        {10, 0, ui::DiscountEditorDialog::Mode::percentage, "100", ui::DiscountChoice{100, 0}, ""},
        {10, 0, ui::DiscountEditorDialog::Mode::percentage, "100.01", std::nullopt, "Enter a percentage from 0 to 100."},
        {10, 0, ui::DiscountEditorDialog::Mode::percentage, "abc", std::nullopt, "Enter a percentage from 0 to 100."},
        // A decimal comma is a decimal point, never a thousands mark to drop.
        {10, 0, ui::DiscountEditorDialog::Mode::percentage, "2,5", ui::DiscountChoice{2.5, 0}, ""},
        {0, 5, ui::DiscountEditorDialog::Mode::amount, "12,50", ui::DiscountChoice{0, 12.5}, ""},
        {10, 0, ui::DiscountEditorDialog::Mode::percentage, "0", ui::DiscountChoice{0, 0}, ""},
    };
    for (const Case& c : cases) {
        ui::DiscountEditorDialog dialog("KES", "Soap", 200.0, c.percent, c.amount);
        EXPECT_EQ(dialog.mode(), c.mode);
        dialog.valueField()->setText(c.typed);
        dialog.applyDiscount();
        EXPECT_EQ(dialog.result().has_value(), c.result.has_value()) << c.typed.toStdString();
        if (c.result && dialog.result()) {
            EXPECT_EQ(dialog.result()->discountPercent, c.result->discountPercent) << c.typed.toStdString();
            EXPECT_EQ(dialog.result()->discountAmount, c.result->discountAmount) << c.typed.toStdString();
        }
        EXPECT_EQ(dialog.errorText(), c.error) << c.typed.toStdString();
    }

    // Switching modes drops what was typed and shows each mode's starting value.
    ui::DiscountEditorDialog dialog("KES", "Soap", 200.0, 10, 4);
    // With both a percentage of 10 and an amount of 4 given, the percentage decides the opening
    // mode.
    EXPECT_EQ(dialog.valueField()->text(), "10.00");
    dialog.valueField()->setText("55");
    dialog.setMode(ui::DiscountEditorDialog::Mode::amount);
    EXPECT_EQ(dialog.valueField()->text(), "4.00");
    dialog.setMode(ui::DiscountEditorDialog::Mode::percentage);
    EXPECT_EQ(dialog.valueField()->text(), "10.00");
    ui::DiscountEditorDialog fresh("KES", "Soap", 200.0, 0, 0);
    EXPECT_EQ(fresh.valueField()->text(), "0.00");
}

TEST(DiscountEditor, EnterWithAnAmountAboveThePriceSaysSoAndKeepsTheMode) {
    ui::DiscountEditorDialog dialog("KES", "Soap", 200.0, 0, 0);
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == dialog.valueField(); }));
    QTest::keyClicks(dialog.valueField(), "250");
    // Enter is pressed twice to show that the first refusal leaves the dialog as it was: same
    // mode, same text, same error, still open. In a QDialog, Return can also click a default
    // button, which could change any of these.
    for (int press = 0; press < 2; ++press) {
        QTest::keyClick(dialog.valueField(), Qt::Key_Return);
        EXPECT_EQ(dialog.mode(), ui::DiscountEditorDialog::Mode::amount) << press;
        EXPECT_EQ(dialog.valueField()->text(), "250") << press;
        EXPECT_EQ(dialog.errorText(), "Enter an amount from 0 to KES 200.00.") << press;
        EXPECT_FALSE(dialog.result().has_value()) << press;
        EXPECT_TRUE(dialog.isVisible()) << press;
    }
    dialog.valueField()->setText("20");
    QTest::keyClick(dialog.valueField(), Qt::Key_Return);
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->discountAmount, 20.0);
}

TEST(PriceEditor, SavesAPriceAboveZeroReadWithDecimalCommas) {
    // Built with true as its fourth value, this dialog explains a refusal; the second one below,
    // built with false, refuses Infinity without an error text. In both cases a refused price
    // leaves the result empty.
    ui::PriceEditorDialog line({"Soap", "KES unit price", "Save price", true, 200.0});
    EXPECT_EQ(line.field()->text(), "200.00");
    line.field()->setText("0");
    line.applyPrice();
    EXPECT_EQ(line.errorText(), "Enter a valid price greater than zero.");
    // The next key clears the error, so it does not stand beside a value that has not been judged
    // yet.
    QTest::keyClick(line.field(), Qt::Key_1);
    EXPECT_TRUE(line.errorText().isEmpty());
    line.field()->setText("12,50");
    line.applyPrice();
    EXPECT_EQ(line.result(), 12.5);

    ui::PriceEditorDialog catalogue({"Soap", "KES price", "Apply", false, 200.0});
    catalogue.field()->setText("Infinity");
    catalogue.applyPrice();
    EXPECT_FALSE(catalogue.result().has_value());
    EXPECT_TRUE(catalogue.errorText().isEmpty());
}

// The buttons a person sees in the dialog, in order.
std::string visibleButtons(QWidget* dialog) {
    // isVisibleTo() asks whether a button would show if the dialog did, so this works on a dialog
    // that has not been shown.
    QStringList texts;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->isVisibleTo(dialog)) texts << button->text();
    return texts.join(QStringLiteral(", ")).toStdString();
}

TEST(CustomerPicker, SearchesPicksAndTakesANewCustomer) {
    QList<CashSalePopupCustomerSnapshot> customers{{"c1", "Amina", "0700", ""}, {"c2", "Bob", "", "bob@example.com"},
                                                   {"c3", "", "", ""}};
    ui::CustomerPickerDialog picker(customers);
    EXPECT_EQ(picker.windowTitle(), "Select customer");
    // Each mode shows its own buttons only.
    EXPECT_EQ(visibleButtons(&picker), "Cancel, Add New Customer");
    EXPECT_EQ(picker.model().rowCount(), 3);
    EXPECT_EQ(picker.model().data(picker.model().index(1), Qt::DisplayRole).toString(), "B  Bob\nbob@example.com");
    EXPECT_EQ(picker.model().data(picker.model().index(2), Qt::DisplayRole).toString(), "?  ");
    // The blanks are trimmed, letter case is ignored and the email is searched too, which leaves
    // Bob.
    picker.searchField()->setText(" EXAMPLE ");
    EXPECT_EQ(picker.model().rowCount(), 1);
    picker.searchField()->setText("nobody");
    EXPECT_TRUE(picker.emptyLabel()->isVisibleTo(&picker));
    EXPECT_EQ(picker.emptyLabel()->text(), "No saved customers found.");
    // The digits 07 are found in Amina's phone number alone, so the list holds one row and row 0
    // is hers.
    picker.searchField()->setText("07");
    picker.pick(0);
    ASSERT_TRUE(picker.picked().has_value());
    EXPECT_EQ(picker.picked()->id, "c1");

    ui::CustomerPickerDialog adder(customers);
    adder.showAddMode();
    EXPECT_EQ(adder.windowTitle(), "Add New Customer");
    EXPECT_EQ(visibleButtons(&adder), "Cancel, Back, Save Customer");
    // Blanks alone count as no name: the error is set and added() stays empty. A name with blanks
    // around it is accepted and trimmed, as is the phone number.
    adder.nameField()->setText("   ");
    adder.saveCustomer();
    EXPECT_EQ(adder.nameError(), "Enter the customer name");
    EXPECT_FALSE(adder.added().has_value());
    adder.nameField()->setText(" Chloe ");
    adder.phoneField()->setText(" 0711 ");
    adder.saveCustomer();
    ASSERT_TRUE(adder.added().has_value());
    EXPECT_EQ(adder.added()->name, "Chloe");
    EXPECT_EQ(adder.added()->phone, "0711");
}

}  // namespace

}  // namespace quorvel_app::pos
