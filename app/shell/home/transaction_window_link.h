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
// or stock, has the catalogue checked first (once per event-loop turn), so the
// window never shows a sale beside an older catalogue than the snapshot names.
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
    QCoro::Task<> openWindow();

    QuorvelHomePageState& _state;
    pos::ui::cash_sale_popup_bridge_desktop::CashSalePopupBridge& _bridge;
    rt::Clock& _clock;
    std::function<bool()> _lightTheme;
    pos::transaction_window_catalogue::CatalogueFeed _catalogue;
    bool _catalogueChanged = false;
};

}  // namespace quorvel_app
