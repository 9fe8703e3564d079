#pragma once

#include "app/pos/transaction_window_catalogue.h"
#include "platform/runtime/clock.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace quorvel_app::pos::ui::cash_sale_popup_bridge_desktop {
class CashSalePopupBridge;
}

namespace quorvel_app {

class QuorvelHomePageState;

// The main window's side of the transaction window, between the home state
// and the window bridge: snapshots of the sale, the catalogue (whole when the
// window asks, then what changed), the cashier's messages, the window's
// actions, and the making, showing and hiding of the window.
//
// A snapshot after the window's own edit of the sale leaves the catalogue
// alone; any other snapshot, and every edit of the active business's products
// or stock, has the catalogue's noted changes sent first (once per event-loop
// turn), so the window never shows a sale beside an older catalogue than the
// snapshot names. The changes are the edit path's own notes of the product
// list, so a sale in a large shop sends and costs one product.
class TransactionWindowLink : public QObject {
    Q_OBJECT
public:
    TransactionWindowLink(QuorvelHomePageState& state, pos::ui::cash_sale_popup_bridge_desktop::CashSalePopupBridge& bridge,
                          rt::Clock& clock, std::function<bool()> lightTheme, QObject* parent = nullptr);

    // Publishes a snapshot of the sale, after any catalogue change not sent yet.
    void publishSnapshot();
    const pos::transaction_window_catalogue::CatalogueFeed& catalogue() const { return _catalogue; }

private:
    void noteCatalogueChanged();
    void sendCatalogueChanges();
    // Sends the rest of a whole catalogue, a part per turn of the event loop.
    void keepFilling();
    QCoro::Task<> openWindow();

    QuorvelHomePageState& _state;
    pos::ui::cash_sale_popup_bridge_desktop::CashSalePopupBridge& _bridge;
    rt::Clock& _clock;
    std::function<bool()> _lightTheme;
    pos::transaction_window_catalogue::CatalogueFeed _catalogue;
    bool _catalogueChanged = false;
    bool _fillScheduled = false;
};

}  // namespace quorvel_app
