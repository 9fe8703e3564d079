/*
 * Shows the sale held by the main window and sends back what the cashier does to it. Snapshot
 * texts arrive over the channel, are parsed into _snapshot and fill the cart, the product library
 * and the header; edits leave as JSON actions through sendPopupAction, which adds the header
 * fields to each one. Cart lines are not changed here: an edit shows once a later snapshot carries
 * it. The catalogue travels apart from the sale under its own revision, and the page asks for the
 * whole of it when its revision does not fit. Editors and the customer picker run as coroutines
 * that must outlast neither page nor dialog unnoticed.
 */
#include "app/pos/ui/cash_sale_popup_page.h"

#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/floating_messages.h"
#include "app/ui_kit/app_icons.h"

#include "app/model/amount_parser.h"
#include "app/model/count_text.h"
#include "app/model/currency_text.h"
#include "app/pos/receipt_printing.h"
#include "app/pos/window/cash_sale_popup_bridge_desktop.h"
#include "app/pos/ui/completed_sale_card.h"
#include "app/pos/ui/customer_picker_dialog.h"
#include "app/pos/ui/discount_editor_dialog.h"
#include "app/pos/ui/popup_cart_panel.h"
#include "app/pos/ui/popup_catalog_panel.h"
#include "app/pos/ui/popup_quantity_field.h"
#include "app/pos/ui/price_editor_dialog.h"
#include "app/ui_kit/display_components.h"
#include "app/ui_kit/commands.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/json.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

#include <cmath>

namespace quorvel_app::pos::ui {

namespace {

using cash_sale_popup_bridge_desktop::TextStream;
using transaction_window_protocol::ActionType;

// Height of each panel when the two are stacked. With the margins and spacing of updateLayout the
// content is 12 + 720 + 12 + 720 + 12 = 1476 high, which the scroll area then scrolls.
constexpr int kStackedPanelHeight = 720;

// Shared by submitAmountPaid and save, so Enter in the field and a refused checkout give the same
// message.
const QString kAmountNotANumber = QStringLiteral("Enter the amount paid as a number, for example 1500.50.");

// Said when Enter in the search box finds nothing, e.g. a barcode the
// catalogue does not know: the scan is not lost without a word.
QString noMatchMessage(const QString& typed) {
    return QStringLiteral("No product matches \"") + typed +
           QStringLiteral("\". Check the code or add the product, then scan again.");
}

// Built without a parent: the stacked widget takes ownership when the constructor adds it. The two
// stretches keep the icon and texts centred vertically.
QWidget* waitingState() {
    auto* box = new QWidget;
    auto* icon = new QLabel;
    icon->setAlignment(Qt::AlignCenter);
    setThemedIcon(icon, AppIconKind::openInNew, 48, IconInk::secondary);
    auto* title = new QLabel(QStringLiteral("Waiting for cash sale data"));
    title->setObjectName(QStringLiteral("waitingTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(app_theme::boldScaled(title->font(), 1.5));
    auto* text = new QLabel(QStringLiteral("Open Cash Sale from the main Quorvel POS window. This popup updates "
                                           "automatically when the draft changes."));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    auto* layout = new QVBoxLayout(box);
    layout->addStretch(1);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addStretch(1);
    return box;
}

}  // namespace

// The channel keeps pointers to the bridge's streams, and its two functions hold the bridge by
// reference, so the bridge must outlive the channel and the page built on it. The latest snapshot
// is read once, here; later ones reach the page through the stream.
PopupChannel PopupChannel::of(cash_sale_popup_bridge_desktop::CashSalePopupBridge& bridge) {
    PopupChannel channel;
    channel.snapshots = &bridge.cashSalePopupSnapshotStream();
    channel.feedback = &bridge.cashSalePopupFeedbackStream();
    channel.windowControl = &bridge.cashSaleWindowControlStream();
    channel.latestSnapshot = bridge.latestSnapshotJson();
    channel.publishAction = [&bridge](const QString& action) { bridge.publishCashSalePopupAction(action); };
    channel.catalogue = &bridge.catalogueStream();
    channel.catalogueChanges = &bridge.catalogueChangesStream();
    // The page supplies only the text of the request; the message kind is fixed here, so the page
    // needs no knowledge of how catalogue messages are told apart.
    channel.requestCatalogue = [&bridge](const QString& request) {
        bridge.publishCatalogueMessage(transaction_window_protocol::Message::catalogueRequest, request);
    };
    return channel;
}

// The order at the end of the constructor matters. Connecting the channel may apply a snapshot at
// once, which writes to the cart, catalogue, header labels and stack, so all of these must exist
// by then.
CashSalePopupPage::CashSalePopupPage(PopupChannel channel, rt::Clock& clock, QWidget* parent)
    : QWidget(parent), _channel(std::move(channel)), _clock(clock) {
    setObjectName(QStringLiteral("cashSalePopupPage"));
    setAccessibleName(QStringLiteral("Quorvel POS - Transaction"));

    // Header.
    auto* header = new QWidget;
    auto* posIcon = new QLabel;
    setThemedIcon(posIcon, AppIconKind::receiptLong, 24, IconInk::accent);
    _orderText = new QLabel;
    _orderText->setObjectName(QStringLiteral("popupOrderText"));
    // Ignored horizontally, so a long order text cannot force a larger minimum width on the
    // window; the label takes the room the other header widgets leave.
    _orderText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _orderText->setFont(app_theme::boldScaled(_orderText->font(), 1.2));
    _businessName = new QLabel;
    _businessName->setObjectName(QStringLiteral("popupBusinessName"));
    _newSale = new QPushButton(QStringLiteral("New sale"));
    _newSale->setObjectName(QStringLiteral("popupNewSale"));
    _newSale->setAccessibleName(_newSale->text());
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 10, 14, 0);
    headerRow->addWidget(posIcon);
    headerRow->addWidget(_orderText, 1);
    headerRow->addWidget(_businessName);
    headerRow->addWidget(_newSale);

    // Panels.
    _catalog = new PopupCatalogPanel;
    _cart = new PopupCartPanel;
    _catalogFrame = new GlassPanel(_catalog, QMargins(18, 18, 18, 18));
    _cartFrame = new GlassPanel(_cart, QMargins(18, 18, 18, 18));
    auto* panelsBox = new QWidget;
    _panels = new QBoxLayout(QBoxLayout::LeftToRight, panelsBox);
    _panels->addWidget(_catalogFrame, 1);
    _panels->addWidget(_cartFrame, 1);
    _scroll = new QScrollArea;
    _scroll->setWidget(panelsBox);
    // Makes the panels follow the size of the viewport; without it they would keep their own size
    // when the window is resized.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the controls inside

    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(header);
    contentLayout->addWidget(_scroll, 1);

    _stack = new QStackedWidget;
    // The order gives the pages their index: 0 is the waiting state, 1 the sale. showsWaitingState
    // and applySnapshotToForm rely on these numbers.
    _stack->addWidget(waitingState());
    _stack->addWidget(content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_stack, 1);
    // The main window's feedback floats, as the main window's own messages
    // do, so showing one lays nothing out again; over the foot of the product
    // library, where it hides no total or payment field of the cart.
    _feedback = new FloatingMessages(_catalogFrame);

    connectCartEdits();
    connectCatalogEdits();
    installCommands();
    connectChannel();
    updateLayout();
    // A scanner types into whatever has the focus: from the start that is the search box.
    _catalog->searchField()->setFocus(Qt::OtherFocusReason);
}

CashSalePopupPage::~CashSalePopupPage() = default;

// The cart's edits.
void CashSalePopupPage::connectCartEdits() {
    connect(_cart, &PopupCartPanel::paymentMethodChosen, this, [this](const QString& label) {
        sendPopupAction(ActionType::setPaymentMethod, {.paymentMethod = label});
    });
    // The down payment method has no action type of its own; like the automatic print choice
    // below, it travels as an extra field of syncDraft.
    connect(_cart, &PopupCartPanel::downPaymentMethodChosen, this, [this](const QString& method) {
        sendPopupAction(ActionType::syncDraft, {.downPaymentMethod = method});
    });
    connect(_cart, &PopupCartPanel::autoPrintChanged, this, [this](bool value) {
        sendPopupAction(ActionType::syncDraft, {.autoPrintReceipt = value});
    });
    connect(_cart, &PopupCartPanel::clearRequested, this, [this] { sendPopupAction(ActionType::deleteLines); });
    connect(_cart, &PopupCartPanel::customerEntered, this, [this] { sendPopupAction(ActionType::syncDraft); });
    connect(_cart, &PopupCartPanel::customerPickerRequested, this,
            [this] { rt::startDetached(selectPopupCustomer(), QStringLiteral("pick a customer")); });
    // An edited amount is no longer the one submitted, so the paid figure built on it is withdrawn
    // until the amount is submitted again.
    connect(_cart, &PopupCartPanel::amountEdited, this, &CashSalePopupPage::clearCommittedAmountPaid);
    connect(_cart, &PopupCartPanel::amountSubmitted, this, &CashSalePopupPage::submitAmountPaid);
    connect(_cart, &PopupCartPanel::quantityEntered, this, &CashSalePopupPage::quantityStep);
    // Removing a line is a quantity of 0 for that line. The line id goes along with the product
    // code, since a code alone does not tell apart two lines of the same product.
    connect(_cart, &PopupCartPanel::removeRequested, this, [this](const CashSalePopupItemSnapshot& item) {
        sendPopupAction(ActionType::setQuantity, {.lineId = item.lineId, .productCode = item.code, .quantity = 0});
    });
    connect(_cart, &PopupCartPanel::editPriceRequested, this, [this](const CashSalePopupItemSnapshot& item) {
        rt::startDetached(editOrderItemPrice(item), QStringLiteral("edit a line price"));
    });
    connect(_cart, &PopupCartPanel::editDiscountRequested, this, [this](const CashSalePopupItemSnapshot& item) {
        rt::startDetached(editOrderItemDiscount(item), QStringLiteral("edit a line discount"));
    });
}

// The product library's.
void CashSalePopupPage::connectCatalogEdits() {
    connect(_catalog, &PopupCatalogPanel::productChosen, this, &CashSalePopupPage::chooseCatalogProduct);
    connect(_catalog, &PopupCatalogPanel::searchSubmitted, this, &CashSalePopupPage::addSearchItem);
    // The type is sent by its enum name, so renaming a PricingType entry in its table would change
    // what goes over the channel.
    connect(_catalog, &PopupCatalogPanel::pricingTypeChosen, this, [this](PricingType type) {
        sendPopupAction(ActionType::setPricingType, {.pricingType = enumName(type)});
    });
    connect(_catalog, &PopupCatalogPanel::editPriceRequested, this, [this](const CashSalePopupCatalogItem& item) {
        rt::startDetached(editCatalogItemPrice(item), QStringLiteral("edit a catalogue price"));
    });
    connect(_catalog, &PopupCatalogPanel::editDiscountRequested, this, [this](const CashSalePopupCatalogItem& item) {
        rt::startDetached(editCatalogItemDiscount(item), QStringLiteral("edit a catalogue discount"));
    });
}

// The keys, one action per command; the buttons that do the same trigger it.
void CashSalePopupPage::installCommands() {
    using ui_kit::CommandId;
    // One action serves the key, the header button and the button on the completed sale card, so
    // all three run startNewSale and its choice between the cases.
    QAction* newSale = ui_kit::addCommandAction(this, CommandId::newSale);
    connect(newSale, &QAction::triggered, this, &CashSalePopupPage::startNewSale);
    ui_kit::attachToButton(_newSale, newSale, QStringLiteral("Start the next sale"));
    ui_kit::attachToButton(_cart->completedSaleCard()->newSaleButton(), newSale, QStringLiteral("Start the next sale"));
    connect(ui_kit::addCommandAction(this, CommandId::searchProducts), &QAction::triggered, this,
            &CashSalePopupPage::focusSearch);
    _catalog->searchField()->setToolTip(ui_kit::withKey(QStringLiteral("Search or scan a product"),
                                                        CommandId::searchProducts));
    connect(ui_kit::addCommandAction(this, CommandId::lastLineQuantity), &QAction::triggered, this,
            &CashSalePopupPage::focusLastLineQuantity);
    connect(ui_kit::addCommandAction(this, CommandId::amountPaid), &QAction::triggered, this,
            &CashSalePopupPage::focusAmountPaid);
    _cart->amountField()->setToolTip(ui_kit::withKey(QStringLiteral("Amount paid; Enter shows the change"),
                                                     CommandId::amountPaid));
    QAction* complete = ui_kit::addCommandAction(this, CommandId::completeSale);
    connect(complete, &QAction::triggered, this, &CashSalePopupPage::save);
    ui_kit::attachToButton(_cart->saveButton(), complete, QStringLiteral("Complete the sale"));
    QAction* print = ui_kit::addCommandAction(this, CommandId::printReceipt);
    connect(print, &QAction::triggered, this, &CashSalePopupPage::printCompletedReceipt);
    ui_kit::attachToButton(_cart->completedSaleCard()->printButton(), print, QStringLiteral("Print this receipt"));
}

// The bridge: window events first, then the snapshot at hand, then the streams.
void CashSalePopupPage::connectChannel() {
    // Each stream pointer may be null and is then skipped, so the page also works with a channel
    // that has only some of its parts.
    if (_channel.windowControl)
        connect(_channel.windowControl, &TextStream::received, this, [this](const QString& event) {
            // An event name that is not in the WindowEvent table is ignored. A known one is sent
            // on as an action marked native, which sets it apart from actions the cashier starts
            // inside the page.
            if (const auto known = enumTryFromName<transaction_window_protocol::WindowEvent>(event))
                sendPopupAction(transaction_window_protocol::actionOf(*known), {.native = true});
        });
    // Shows the sale at once instead of leaving the waiting state up until the next change. A text
    // that does not parse is passed over and the page keeps waiting.
    if (_channel.latestSnapshot) {
        if (std::optional<CashSalePopupSnapshot> first = CashSalePopupSnapshot::tryParse(*_channel.latestSnapshot)) {
            // Remembered so that the same text arriving again on the stream is recognised and
            // skipped by applySnapshotText.
            _lastSnapshotText = *_channel.latestSnapshot;
            _snapshot = std::move(first);
            applySnapshotToForm(*_snapshot);
        }
    }
    if (_channel.snapshots)
        connect(_channel.snapshots, &TextStream::received, this, &CashSalePopupPage::applySnapshotText);
    if (_channel.catalogue)
        connect(_channel.catalogue, &TextStream::received, this, &CashSalePopupPage::applyCatalogueText);
    if (_channel.catalogueChanges)
        connect(_channel.catalogueChanges, &TextStream::received, this, &CashSalePopupPage::applyCatalogueChangesText);
    if (_channel.feedback)
        connect(_channel.feedback, &TextStream::received, this, &CashSalePopupPage::showPopupFeedback);
}

bool CashSalePopupPage::showsWaitingState() const { return _stack->currentIndex() == 0; }

// Reads the direction last set by updateLayout, not the current width.
bool CashSalePopupPage::sideBySide() const { return _panels->direction() == QBoxLayout::LeftToRight; }

void CashSalePopupPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateLayout();
}

// Runs from the constructor and on each resize. At kSideBySideWidth or wider the panels stand next
// to each other; below it they are stacked at a fixed height and the page scrolls.
void CashSalePopupPage::updateLayout() {
    const bool wide = width() >= kSideBySideWidth;
    _panels->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _panels->setContentsMargins(wide ? 14 : 12, wide ? 14 : 12, wide ? 14 : 12, wide ? 14 : 12);
    _panels->setSpacing(wide ? 14 : 12);
    for (QWidget* frame : {_catalogFrame, _cartFrame}) {
        // setFixedHeight in the other branch sets both minimum and maximum, so both must be undone
        // here. Otherwise a window that was narrow once would keep its panels at 720 after being
        // widened.
        if (wide) {
            frame->setMinimumHeight(0);
            frame->setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            frame->setFixedHeight(kStackedPanelHeight);
        }
    }
    _scroll->setVerticalScrollBarPolicy(wide ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

// --- snapshots ---

void CashSalePopupPage::applySnapshotText(const QString& text) {
    // A repeated text changes nothing about the sale, but applying it would put the snapshot's
    // customer and amount back over what the cashier has typed since.
    if (_lastSnapshotText && *_lastSnapshotText == text) return;
    std::optional<CashSalePopupSnapshot> next = CashSalePopupSnapshot::tryParse(text);
    // An unreadable text leaves the sale on screen and the remembered text as they were, so the
    // next readable snapshot is handled normally.
    if (!next) return;
    // Another, empty sale: after a checkout or "New sale". Its order number
    // may repeat an earlier one (it is made from the clock); its session never does.
    const bool anotherSale = _snapshot && (_snapshot->orderNumber != next->orderNumber ||
                                           _snapshot->saleSessionId != next->saleSessionId);
    // The first snapshot never counts as a new order, because there is no earlier one to differ
    // from. A change to another session with 0 lines does; a change to one with 2 lines shows that
    // sale but leaves the search box and the focus alone.
    const bool newOrder = anotherSale && next->items.isEmpty();
    // The comparison with the old sale must be finished before this point, since the next steps
    // replace _snapshot.
    _lastSnapshotText = text;
    _snapshot = std::move(next);
    applySnapshotToForm(*_snapshot);
    if (newOrder) {
        // The awaited product belonged to the previous sale; left in place, it could pull the
        // focus to a line of the new one.
        _pendingFocusProductCode.reset();
        _catalog->clearSearch();
        _requestedQuantity = QStringLiteral("1");
        focusCatalogSearchLater();
    }
    // The code remains pending after this call, so a line missing from this snapshot is looked for
    // again in the next. It ends when a quantity is entered, an empty new sale arrives, or another
    // pick replaces it.
    if (_pendingFocusProductCode) focusPendingLineLater();
}

// Replaces the catalogue shown, whatever revision was held before. An unreadable text changes
// nothing, including the note that a request is under way.
void CashSalePopupPage::applyCatalogueText(const QString& text) {
    std::optional<transaction_window_catalogue::WholeCatalogue> whole =
        transaction_window_catalogue::readWholeCatalogue(text);
    if (!whole) return;
    _catalog->showCatalogue(std::move(whole->items), whole->size);
    _catalogueRevision = whole->revision;
    // The request is answered. Without this reset, a later gap at or below the requested revision
    // would never be asked about.
    _catalogueRequestedFor.reset();
}

void CashSalePopupPage::applyCatalogueChangesText(const QString& text) {
    const std::optional<transaction_window_catalogue::CatalogueChanges> changes =
        transaction_window_catalogue::readCatalogueChanges(text);
    if (!changes) return;
    // Changes fit only the exact revision they were made from. Holding 7, a message with base 7
    // and revision 8 is applied and 8 is then held; one with base 9 and revision 10 leads to a
    // request for the whole catalogue. Before the first catalogue the revision is empty, which
    // equals no base, so that case also ends in a request.
    if (_catalogueRevision == changes->base && _catalog->applyCatalogueChanges(changes->splices)) {
        _catalogueRevision = changes->revision;
        return;
    }
    // Changes to a catalogue this window does not hold: it takes the whole one.
    requestCatalogue(changes->revision);
}

// `reached` is the revision the main window is known to have. One request covers everything up to
// it: after asking for 10, a snapshot or change naming 9 or 10 sends nothing more, while 11 asks
// again.
void CashSalePopupPage::requestCatalogue(qint64 reached) {
    if (!_channel.requestCatalogue || (_catalogueRequestedFor && *_catalogueRequestedFor >= reached)) return;
    // Noted before sending. If the answer arrived during the call, applyCatalogueText would clear
    // the note, and setting it afterwards would hold back later requests.
    _catalogueRequestedFor = reached;
    _channel.requestCatalogue(transaction_window_catalogue::catalogueRequestJson(_catalogueRevision));
}

// Expects _snapshot to hold this same sale already: showCompletedSale and refreshHeader read the
// member, not the parameter.
void CashSalePopupPage::applySnapshotToForm(const CashSalePopupSnapshot& snapshot) {
    // The sale goes with another catalogue than the one shown: a start, or a message lost.
    if (snapshot.catalogueRevision != _catalogueRevision.value_or(-1)) requestCatalogue(snapshot.catalogueRevision);
    // Writes only a text that differs. QLineEdit::setText moves the cursor to the end and drops
    // the selection and undo history, which would disturb a cashier in the field at each snapshot.
    auto setText = [](QLineEdit* field, const QString& text) {
        if (field->text() != text) field->setText(text);
    };
    setText(_cart->customerField(), snapshot.customerName);
    // These header values have no field of their own on the page. They are kept so that
    // sendPopupAction can return them with the next action.
    _customerCode = snapshot.customerCode;
    _orderNumber = snapshot.orderNumber;
    _invoiceReference = snapshot.invoiceReference;
    _saleReference = snapshot.saleReference;
    setText(_cart->amountField(), snapshot.amountPaidText);
    // An empty amount in the sale cancels the submitted one. Otherwise the submitted amount
    // survives the snapshot and is handed to the cart again below.
    if (snapshot.amountPaidText.isEmpty()) _committedAmountPaid.reset();
    _documentType = snapshot.documentType;
    // A section name this window does not know falls back to details, and that is then the section
    // its actions report.
    _section = enumTryFromName<CashSaleWindowSection>(snapshot.sectionName).value_or(CashSaleWindowSection::details);
    _catalog->showSnapshot(snapshot);
    _cart->showSnapshot(snapshot);
    _cart->showPaid(_committedAmountPaid);
    showCompletedSale();
    refreshHeader();
    // Nothing switches back to the waiting page, so after the first readable snapshot the sale
    // stays visible.
    _stack->setCurrentIndex(1);
}

void CashSalePopupPage::refreshHeader() {
    if (!_snapshot) return;
    // A sale without an order number is headed "New sale", followed by the dot and the item count.
    const QString order = _snapshot->orderNumber.isEmpty() ? QStringLiteral("New sale") : _snapshot->orderNumber;
    const QString text = order + QStringLiteral(" • ") +
                         count_text::countText(_snapshot->cartItems, QStringLiteral("item"), QStringLiteral("items"));
    _orderText->setText(text);
    _orderText->setAccessibleName(text);
    _businessName->setText(_snapshot->businessName);
}

// Hides a receipt the cashier has already dismissed. Only the local copy is cleared; _snapshot
// still carries the completed sale, and one with another reference is shown again.
void CashSalePopupPage::showCompletedSale() {
    std::optional<CompletedSale> completed = _snapshot ? _snapshot->completedSale : std::nullopt;
    if (completed && completed->reference == _dismissedReceipt) completed.reset();
    _cart->showCompletedSale(completed);
}

void CashSalePopupPage::focusCatalogSearchLater() {
    // A delay of 0 runs this after the current event has been handled, so that event's own focus
    // change does not win. With the page as context the call is dropped if the page is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { _catalog->searchField()->setFocus(Qt::OtherFocusReason); });
}

void CashSalePopupPage::focusPendingLineLater() {
    QString lineId;
    // If the product stands on several lines, the last of them is taken, because each match
    // overwrites the one before.
    for (const CashSalePopupItemSnapshot& item : _snapshot->items)
        if (item.code == *_pendingFocusProductCode) lineId = item.lineId;
    if (lineId.isEmpty()) return;
    QTimer::singleShot(0, this, [this, lineId] {
        // Only the id is captured and the row is looked up when the timer fires, since the row may
        // have been removed from the cart by then.
        if (PopupCartLineRow* row = _cart->row(lineId)) row->quantityField()->focusAndSelect();
    });
}

// Shows only a JSON object whose "message" is a non-empty text; anything else is dropped without a
// notice to the cashier.
void CashSalePopupPage::showPopupFeedback(const QString& text) {
    const std::optional<rt::Map> map = transaction_window_protocol::objectOfText(text);
    const QString* message = map ? map->value(QStringLiteral("message")).ifText() : nullptr;
    if (!message || message->isEmpty()) return;
    showFeedbackText(*message);
}

void CashSalePopupPage::showFeedbackText(const QString& message) { _feedback->show(message, {}); }

// --- actions ---

double CashSalePopupPage::popupAmountPaid() const {
    // The typed amount wins over the one in the snapshot. With 1500.50 in the field and 200 in the
    // snapshot the result is 1500.5; with a text that is no number it is 200, or 0 when there is
    // no snapshot yet.
    if (const std::optional<double> typed = amount_parser::parseAmount(_cart->amountField()->text().trimmed()))
        return *typed;
    return _snapshot ? _snapshot->amountPaid : 0.0;
}

// Callers fill in only the fields of their own action. The header fields below are overwritten
// from the page's state, so a change to the customer or the amount must be in the form before this
// is called.
void CashSalePopupPage::sendPopupAction(ActionType type, CashSalePopupActionFields fields) {
    if (!_channel.publishAction) return;
    // The header as it stands, with every action.
    fields.documentType = _documentType;
    fields.customerName = _cart->customerField()->text().trimmed();
    fields.customerCode = _customerCode.trimmed();
    fields.orderNumber = _orderNumber.trimmed();
    fields.invoiceReference = _invoiceReference.trimmed();
    fields.saleReference = _saleReference.trimmed();
    fields.amountPaidText = _cart->amountField()->text().trimmed();
    fields.amountPaid = popupAmountPaid();
    fields.sectionName = enumName(_section);
    fields.sentAt = transaction_window_messages::messageTime(_clock.now());
    // Before the first snapshot, or when the snapshot has no session, the field keeps its default
    // instead of naming a sale.
    if (_snapshot && !_snapshot->saleSessionId.isEmpty()) fields.saleSessionId = _snapshot->saleSessionId;
    _channel.publishAction(transaction_window_messages::buildCashSalePopupActionJson(type, fields));
}

// Three outcomes: a number is shown as paid and sent; a text that is no number shows the error and
// sends nothing; an empty field withdraws the paid figure without an error and also sends nothing.
void CashSalePopupPage::submitAmountPaid() {
    const std::optional<double> amount = amount_parser::parseAmount(_cart->amountField()->text().trimmed());
    // Stored even when empty, so a failed entry does not leave the previous amount standing as
    // submitted.
    _committedAmountPaid = amount;
    if (_snapshot) _cart->showPaid(amount);
    if (!amount) {
        if (!_cart->amountField()->text().trimmed().isEmpty()) _cart->showAmountError(kAmountNotANumber);
        return;
    }
    // The flag sets this syncDraft apart from the others, which also carry the amount but only as
    // part of the header.
    sendPopupAction(ActionType::syncDraft, {.amountPaidEdited = true});
}

void CashSalePopupPage::clearCommittedAmountPaid() {
    // Only the first edit after a submitted amount has work to do; further keystrokes return here.
    if (!_committedAmountPaid) return;
    _committedAmountPaid.reset();
    _cart->showPaid(std::nullopt);
}

void CashSalePopupPage::save() {
    // The key works where the button would be disabled: nothing to save then.
    if (!_snapshot || _snapshot->items.isEmpty()) return;
    // An amount that reads as no number (or as infinity) would reach the
    // checkout as "nothing paid"; the cashier corrects it here instead.
    const QString typed = _cart->amountField()->text().trimmed();
    // An empty field is let through, so a sale can be completed without typing an amount;
    // sendPopupAction then takes the one in the snapshot.
    if (!typed.isEmpty() && !amount_parser::parseAmount(typed)) {
        _cart->showAmountError(kAmountNotANumber);
        return;
    }
    sendPopupAction(ActionType::checkout);
}

void CashSalePopupPage::quantityStep(const CashSalePopupItemSnapshot& item, qint64 quantity) {
    // The quantity is settled, so the next snapshot must not move the focus back to this line; it
    // goes to the search box for the next product.
    _pendingFocusProductCode.reset();
    sendPopupAction(ActionType::setQuantity,
                    {.lineId = item.lineId, .productCode = item.code, .quantity = double(quantity)});
    focusCatalogSearchLater();
}

// The line may not exist yet, so the focus cannot move here. The code is noted and
// applySnapshotText moves the focus once a snapshot contains the line.
void CashSalePopupPage::chooseCatalogProduct(const CashSalePopupCatalogItem& item) {
    // A product picked by hand: its quantity is likely the next thing to set.
    _pendingFocusProductCode = item.code;
    // Kept separately from the pending focus, for the key that jumps to the last line's quantity.
    _lastAddedProductCode = item.code;
    sendPopupAction(ActionType::addProduct, {.productCode = item.code, .quantity = 1});
}

void CashSalePopupPage::addSearchItem() {
    QLineEdit* search = _catalog->searchField();
    // An empty box matches every product: Enter there (a second Enter after a
    // scan) must not add the first product of the catalogue.
    if (search->text().trimmed().isEmpty()) return;
    // The pick comes from the catalogue held in this window, so no answer from the main window is
    // needed to know whether a scan matched.
    const std::optional<CashSalePopupCatalogItem> item = _catalog->model().searchPick(search->text());
    if (!item) {
        // Selected, so the next scan replaces it instead of adding to it.
        showFeedbackText(noMatchMessage(search->text().trimmed()));
        search->selectAll();
        return;
    }
    // Enter here is how a scanner ends a code: the focus stays in the search
    // box for the next scan, and the quantity is not taken over.
    _lastAddedProductCode = item->code;
    bool ok = false;
    // A text that is not a positive whole number counts as 1: "3" sends 3, while "0", "-2" and
    // "2.5" each send 1.
    const qint64 requested = _requestedQuantity.trimmed().toLongLong(&ok);
    sendPopupAction(ActionType::addProduct,
                    {.productCode = item->code, .quantity = double(ok && requested > 0 ? requested : 1)});
    // Cleared only after a match, so the next scan starts in an empty box and does not inherit
    // this one's quantity.
    _catalog->clearSearch();
    _requestedQuantity = QStringLiteral("1");
}

// --- keyboard commands ---

void CashSalePopupPage::startNewSale() {
    // What happens depends on the sale. With lines, the main window is asked for a new one, and
    // the search box gets the focus when the empty sale arrives. Without lines there is nothing to
    // replace, so a receipt still showing is dismissed here and no action is sent.
    if (!_snapshot) return;
    if (!_snapshot->items.isEmpty()) {
        sendPopupAction(ActionType::newSale);
        return;
    }
    if (_snapshot->completedSale) {
        // The reference is remembered because later snapshots may still carry the same completed
        // sale; showCompletedSale compares against it to keep the card hidden.
        _dismissedReceipt = _snapshot->completedSale->reference;
        showCompletedSale();
    }
    focusSearch();
}

void CashSalePopupPage::focusSearch() {
    // The text is selected as well, so typing or scanning replaces an earlier search.
    _catalog->searchField()->setFocus(Qt::ShortcutFocusReason);
    _catalog->searchField()->selectAll();
}

void CashSalePopupPage::focusLastLineQuantity() {
    const QList<PopupCartLineRow*> rows = _cart->rows();
    if (rows.isEmpty()) return;
    // The last row is only the fallback. With lines A, B and C and A added last, the focus goes to
    // A, whose line was already in the cart; if the last added product is no longer there, it goes
    // to C.
    PopupCartLineRow* target = rows.last();
    for (PopupCartLineRow* row : rows)
        if (!_lastAddedProductCode.isEmpty() && row->item().code == _lastAddedProductCode) target = row;
    target->quantityField()->focusAndSelect();
}

void CashSalePopupPage::focusAmountPaid() {
    _cart->amountField()->setFocus(Qt::ShortcutFocusReason);
    _cart->amountField()->selectAll();
}

void CashSalePopupPage::printCompletedReceipt() {
    // A dismissed receipt is still in the snapshot, so the card's visibility is tested too: the
    // key prints only what the cashier can see. isVisibleTo asks about the card within the page
    // and does not depend on the window itself being shown.
    if (!_cart->completedSaleCard()->isVisibleTo(this) || !_snapshot || !_snapshot->completedSale) {
        showFeedbackText(kNoCompletedReceipt);
        return;
    }
    sendPopupAction(ActionType::printReceipt, {.receiptReference = _snapshot->completedSale->reference});
}

// --- dialogs ---

QCoro::Task<> CashSalePopupPage::editOrderItemPrice(CashSalePopupItemSnapshot item) {
    // The item is taken by value because the coroutine goes on after the signal that started it
    // has returned; a reference could dangle after the wait. The snapshot is read only before the
    // wait, as another may replace it meanwhile.
    if (!_snapshot) co_return;
    const QString code = currencyCodeFromDisplay(_snapshot->currencyDisplay);
    // The dialog is a child of the page and is destroyed with it. The QPointer then turns null,
    // where a plain pointer would dangle.
    QPointer<PriceEditorDialog> dialog = new PriceEditorDialog(
        {item.name, code + QStringLiteral(" unit price"), QStringLiteral("Save price"), true, item.unitPrice}, this);
    // Taken before the wait, to tell afterwards whether the page still exists.
    const rt::LifetimeToken token = _lifetime.token();
    co_await ui_kit::openAndWait(dialog);
    if (dialog) dialog->deleteLater();  // read below in this same turn
    // The token is tested first, since no member may be touched once the page is gone. A dialog
    // closed without a result sends nothing, and neither does a line without a product code.
    if (!token || !dialog || !dialog->result() || item.code.isEmpty()) co_return;
    sendPopupAction(ActionType::setUnitPrice,
                    {.lineId = item.lineId, .productCode = item.code, .unitPrice = *dialog->result()});
}

QCoro::Task<> CashSalePopupPage::editOrderItemDiscount(CashSalePopupItemSnapshot item) {
    if (!_snapshot) co_return;
    // The editor starts from the line's present percentage and amount, so opening it does not lose
    // a discount already given.
    QPointer<DiscountEditorDialog> dialog = new DiscountEditorDialog(
        _snapshot->currencyDisplay, item.name, item.unitPrice, item.discountPercent, item.discountAmount, this);
    const rt::LifetimeToken token = _lifetime.token();
    co_await ui_kit::openAndWait(dialog);
    if (dialog) dialog->deleteLater();  // read below in this same turn
    if (!token || !dialog || !dialog->result() || item.code.isEmpty()) co_return;
    // The catalogue's discount editor sends this same action type without a line id; the id is
    // what ties this one to a single line of the cart.
    sendPopupAction(ActionType::setSelectedDiscount, {.lineId = item.lineId,
                                                      .productCode = item.code,
                                                      .discountPercent = dialog->result()->discountPercent,
                                                      .discountAmount = dialog->result()->discountAmount});
}

QCoro::Task<> CashSalePopupPage::editCatalogItemPrice(CashSalePopupCatalogItem item) {
    // Works like editOrderItemPrice, but for a product in the library: the action is
    // setSelectedUnitPrice and names the product only, as there is no cart line.
    if (!_snapshot) co_return;
    const QString code = currencyCodeFromDisplay(_snapshot->currencyDisplay);
    QPointer<PriceEditorDialog> dialog = new PriceEditorDialog(
        {item.name, code + QStringLiteral(" price"), QStringLiteral("Apply"), false, item.unitPrice}, this);
    const rt::LifetimeToken token = _lifetime.token();
    co_await ui_kit::openAndWait(dialog);
    if (dialog) dialog->deleteLater();  // read below in this same turn
    if (!token || !dialog || !dialog->result()) co_return;
    sendPopupAction(ActionType::setSelectedUnitPrice, {.productCode = item.code, .unitPrice = *dialog->result()});
}

QCoro::Task<> CashSalePopupPage::editCatalogItemDiscount(CashSalePopupCatalogItem item) {
    // Follows the same steps as the line's discount editor: read the snapshot, wait, check that
    // page and dialog survived, then send.
    if (!_snapshot) co_return;
    QPointer<DiscountEditorDialog> dialog = new DiscountEditorDialog(
        _snapshot->currencyDisplay, item.name, item.unitPrice, item.discountPercent, item.discountAmount, this);
    const rt::LifetimeToken token = _lifetime.token();
    co_await ui_kit::openAndWait(dialog);
    if (dialog) dialog->deleteLater();  // read below in this same turn
    if (!token || !dialog || !dialog->result()) co_return;
    // Percentage and amount always go together, as the dialog returned them, so neither is left
    // over from an earlier discount.
    sendPopupAction(ActionType::setSelectedDiscount, {.productCode = item.code,
                                                      .discountPercent = dialog->result()->discountPercent,
                                                      .discountAmount = dialog->result()->discountAmount});
}

QCoro::Task<> CashSalePopupPage::selectPopupCustomer() {
    // The dialog lists the customers of the snapshot current when it opens; one that arrives
    // during the wait does not change the list handed over here.
    if (!_snapshot) co_return;
    QPointer<CustomerPickerDialog> dialog = new CustomerPickerDialog(_snapshot->customers, this);
    const rt::LifetimeToken token = _lifetime.token();
    co_await ui_kit::openAndWait(dialog);
    if (dialog) dialog->deleteLater();  // read below in this same turn
    if (!token || !dialog) co_return;
    // A newly entered customer is checked first and ends the coroutine. The customer field and
    // code stay as they are, and the details travel in fields of their own.
    if (const std::optional<NewCustomerFields>& added = dialog->added()) {
        sendPopupAction(ActionType::addCustomer, {.newCustomerName = added->name,
                                                  .newCustomerPhone = added->phone,
                                                  .newCustomerEmail = added->email,
                                                  .newCustomerAddress = added->address});
        co_return;
    }
    if (const std::optional<CashSalePopupCustomerSnapshot>& picked = dialog->picked()) {
        // Name and code must both be set before sending, because sendPopupAction reads the
        // customer from the form and _customerCode. A dialog closed with neither a new nor a
        // picked customer changes nothing.
        _cart->customerField()->setText(picked->name);
        _customerCode = picked->id;
        sendPopupAction(ActionType::syncDraft);
    }
}

}  // namespace quorvel_app::pos::ui
