#pragma once

#include "app/model/enumerations.h"
#include "app/pos/transaction_window_messages.h"
#include "platform/runtime/lifetime.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace quorvel_app {
class FloatingMessages;
}

namespace quorvel_app::pos::ui {

namespace cash_sale_popup_bridge_desktop {
class CashSalePopupBridge;
class TextStream;
}

class PopupCartPanel;
class PopupCatalogPanel;
struct DiscountChoice;

// What the transaction window's page needs of the window bridge.
struct PopupChannel {
    cash_sale_popup_bridge_desktop::TextStream* snapshots = nullptr;
    cash_sale_popup_bridge_desktop::TextStream* feedback = nullptr;
    cash_sale_popup_bridge_desktop::TextStream* windowControl = nullptr;
    std::optional<QString> latestSnapshot{};  // the window arguments' snapshot at start
    std::function<void(const QString& actionJson)> publishAction{};
    // The catalogue, whole and as changes, and the window's request for it.
    cash_sale_popup_bridge_desktop::TextStream* catalogue = nullptr;
    cash_sale_popup_bridge_desktop::TextStream* catalogueChanges = nullptr;
    std::function<void(const QString& requestJson)> requestCatalogue{};

    // Everything above through the transaction window's own bridge.
    static PopupChannel of(cash_sale_popup_bridge_desktop::CashSalePopupBridge& bridge);
};

// The page of the transaction window. It shows the main window's latest
// snapshot and turns every edit into an action; the cart, totals and
// customers change only when the next snapshot arrives.
class CashSalePopupPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSideBySideWidth = 900;

    CashSalePopupPage(PopupChannel channel, rt::Clock& clock, QWidget* parent = nullptr);
    ~CashSalePopupPage() override;

    const std::optional<CashSalePopupSnapshot>& snapshot() const { return _snapshot; }
    PopupCartPanel* cart() const { return _cart; }
    PopupCatalogPanel* catalog() const { return _catalog; }
    QLabel* headerText() const { return _orderText; }
    QLabel* businessLabel() const { return _businessName; }
    FloatingMessages* feedback() const { return _feedback; }
    QPushButton* newSaleButton() const { return _newSale; }
    bool showsWaitingState() const;
    bool sideBySide() const;
    std::optional<double> committedAmountPaid() const { return _committedAmountPaid; }
    const std::optional<QString>& pendingFocusProductCode() const { return _pendingFocusProductCode; }

    // A received snapshot text (the snapshot stream).
    void applySnapshotText(const QString& text);
    // Received catalogue texts: the whole catalogue, or changes to it.
    void applyCatalogueText(const QString& text);
    void applyCatalogueChangesText(const QString& text);
    // The revision of the catalogue shown; none before the first arrives.
    std::optional<qint64> catalogueRevision() const { return _catalogueRevision; }
    // A received feedback text.
    void showPopupFeedback(const QString& text);
    // The amount as typed, read as the checkout reads it; the snapshot's when unreadable.
    double popupAmountPaid() const;

    // Dialogs; each sends its action when it closes with a result.
    QCoro::Task<> editOrderItemPrice(CashSalePopupItemSnapshot item);
    QCoro::Task<> editOrderItemDiscount(CashSalePopupItemSnapshot item);
    QCoro::Task<> editCatalogItemPrice(CashSalePopupCatalogItem item);
    QCoro::Task<> editCatalogItemDiscount(CashSalePopupCatalogItem item);
    QCoro::Task<> selectPopupCustomer();

    // Sends one action with the header as it is now.
    void sendPopupAction(transaction_window_protocol::ActionType type, CashSalePopupActionFields fields = {});

    // The keyboard commands (ui_kit::commands), also run by their buttons.
    // The next sale: a cart with items waits in the main window's dock; an
    // empty one puts away the completed sale and readies the search box.
    void startNewSale();
    void focusSearch();
    // The quantity of the item added last from this window, else of the last line.
    void focusLastLineQuantity();
    void focusAmountPaid();
    void save();
    // The receipt of the completed sale in view.
    void printCompletedReceipt();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void connectCartEdits();
    void connectCatalogEdits();
    void installCommands();
    void connectChannel();
    void applySnapshotToForm(const CashSalePopupSnapshot& snapshot);
    // Asks the main window for the whole catalogue, once per revision it has reached.
    void requestCatalogue(qint64 reached);
    void refreshHeader();
    void updateLayout();
    void focusCatalogSearchLater();
    void focusPendingLineLater();
    void submitAmountPaid();
    void clearCommittedAmountPaid();
    void addSearchItem();
    void showCompletedSale();
    void showFeedbackText(const QString& message);
    void chooseCatalogProduct(const CashSalePopupCatalogItem& item);
    void quantityStep(const CashSalePopupItemSnapshot& item, qint64 quantity);

    PopupChannel _channel;
    rt::Clock& _clock;
    rt::Lifetime _lifetime;
    std::optional<CashSalePopupSnapshot> _snapshot;
    std::optional<QString> _lastSnapshotText;
    QString _customerCode, _orderNumber, _invoiceReference, _saleReference;
    QString _documentType = QStringLiteral("Sales Order");
    QString _requestedQuantity = QStringLiteral("1");
    CashSaleWindowSection _section = CashSaleWindowSection::details;
    std::optional<double> _committedAmountPaid;
    std::optional<QString> _pendingFocusProductCode;
    std::optional<qint64> _catalogueRevision;
    std::optional<qint64> _catalogueRequestedFor;
    QString _lastAddedProductCode;
    // The completed sale the cashier put away with "New sale"; it stays out of view.
    QString _dismissedReceipt;

    QStackedWidget* _stack;
    QLabel* _orderText;
    QLabel* _businessName;
    QPushButton* _newSale;
    QScrollArea* _scroll;
    QBoxLayout* _panels;
    QWidget* _catalogFrame;
    QWidget* _cartFrame;
    PopupCatalogPanel* _catalog;
    PopupCartPanel* _cart;
    FloatingMessages* _feedback;
};

}  // namespace quorvel_app::pos::ui
