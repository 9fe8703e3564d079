/*
 * Wires the home state's signals to the window bridge and the bridge's streams back to the home
 * state. Sale changes lead to publishSnapshot(), which first flushes waiting catalogue changes;
 * product and stock edits go through noteCatalogueChanged(), which defers the same flush to the
 * event loop. _catalogueChanged says that a flush is due, and _fillScheduled that a timer for the
 * next catalogue part is queued. Window calls that have to be awaited run as detached coroutines.
 */
#include "app/shell/home/transaction_window_link.h"

#include "app/pos/window/cash_sale_popup_bridge_desktop.h"
#include "app/pos/point_of_sale.h"
#include "app/pos/pos_feature.h"
#include "app/pos/sale_sessions.h"
#include "app/pos/transaction_window_messages.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "platform/runtime/async.h"

#include <QPointer>
#include <QTimer>

namespace quorvel_app {

using pos::ui::cash_sale_popup_bridge_desktop::CashSalePopupBridge;
using pos::ui::cash_sale_popup_bridge_desktop::TextStream;

// The state, bridge and clock are kept by reference and must outlive the link. An empty lightTheme
// is allowed and makes snapshots report the light theme.
TransactionWindowLink::TransactionWindowLink(QuorvelHomePageState& state, CashSalePopupBridge& bridge,
                                             rt::Clock& clock, std::function<bool()> lightTheme, QObject* parent)
    : QObject(parent),
      _state(state),
      _bridge(bridge),
      _clock(clock),
      _lightTheme(std::move(lightTheme)),
      _catalogue([&bridge](pos::transaction_window_protocol::Message message, const QString& text) {
          bridge.publishCatalogueMessage(message, text);
      }) {
    pos::SaleSessions& sessions = state.pos().saleSessions();
    connect(&sessions, &pos::SaleSessions::snapshotRequested, this, [this] {
        // Set directly, without the started() test, so the publishSnapshot() below sends catalogue
        // changes at once. The saleChanged connection leaves the flag alone and flushes only what
        // is already waiting.
        _catalogueChanged = true;
        publishSnapshot();
    });
    connect(&sessions, &pos::SaleSessions::saleChanged, this, &TransactionWindowLink::publishSnapshot);
    // What the catalogue shows: products with their shop stock, followed by
    // the edits' own changes of the list.
    const WorkspacesState& workspaces = state.workspaces();
    connect(&workspaces, &WorkspacesState::businessChanged, this, [this](const BusinessChange& change) {
        const BusinessWorkspace* business = _state.workspaces().businessById(change.businessId);
        if (!business) return;
        // Noted for inactive businesses too; the test below only decides whether a send is due
        // now. The size passed is the one after the edit.
        _catalogue.noteEdit(change.businessId, change.products, business->products.size());
        const BusinessWorkspace* active = _state.workspaces().activeBusiness();
        if (active == business && (!change.products.isEmpty() || change.touches(RecordKind::products | RecordKind::stock)))
            noteCatalogueChanged();
    });
    connect(&workspaces, &WorkspacesState::activeBusinessChanged, this, [this] { noteCatalogueChanged(); });
    connect(&workspaces, &WorkspacesState::businessesReplaced, this, [this] {
        // Replaced lists come without edit notes, so the feed must hear of an unknown change
        // before the send is scheduled.
        _catalogue.noteUnknownChange();
        noteCatalogueChanged();
    });

    connect(&state.pos(), &pos::PosFeature::transactionWindowPrepareRequested, this, [this] {
        rt::startDetached(_bridge.prepareCashSalePopupWindow(), QStringLiteral("prepare the transaction window"));
    });
    connect(&sessions, &pos::SaleSessions::windowHideRequested, this, [this] {
        rt::startDetached(_bridge.hideCashSalePopupWindow(), QStringLiteral("hide the transaction window"));
    });
    connect(&sessions, &pos::SaleSessions::windowOpenRequested, this, [this] {
        // Flushes the catalogue and publishes the snapshot before the bridge is asked to open the
        // window.
        _catalogueChanged = true;
        publishSnapshot();
        rt::startDetached(openWindow(), QStringLiteral("open the transaction window"));
    });
    connect(&bridge.cashSalePopupActionStream(), &TextStream::received, this, [this](const QString& action) {
        rt::startDetached(_state.pos().pointOfSale().handleCashSalePopupAction(action),
                          QStringLiteral("apply a transaction window action"));
    });
    connect(&bridge.catalogueRequestStream(), &TextStream::received, this, [this] {
        const BusinessWorkspace* business = _state.workspaces().activeBusiness();
        _catalogue.sendWhole(business ? business->id : QString(), business ? &business->products : nullptr);
        // The whole list already carries any waiting change, so a timer still queued for
        // sendCatalogueChanges() finds the flag down and does nothing.
        _catalogueChanged = false;
        keepFilling();
    });
    connect(&state.messages(), &MessageCenter::cashSaleMessagePosted, this, [this](const QString& text) {
        _bridge.publishCashSalePopupFeedback(pos::transaction_window_messages::buildCashSaleFeedbackJson(text, _clock.now()));
    });
}

void TransactionWindowLink::noteCatalogueChanged() {
    // Nothing to check before the window holds a catalogue; once per turn of
    // the event loop after that, however many changes it had.
    if (!_catalogue.started() || _catalogueChanged) return;
    _catalogueChanged = true;
    // Three edits in one turn queue one timer: the first raises the flag and the other two return
    // at the test above. With this object as context, Qt drops the call if the link is destroyed
    // first.
    QTimer::singleShot(0, this, &TransactionWindowLink::sendCatalogueChanges);
}

void TransactionWindowLink::sendCatalogueChanges() {
    // publishSnapshot() may have flushed before the timer fires, which leaves nothing to send
    // here.
    if (!_catalogueChanged) return;
    _catalogueChanged = false;
    const BusinessWorkspace* business = _state.workspaces().activeBusiness();
    _catalogue.sendChanges(business ? business->id : QString(), business ? &business->products : nullptr);
    keepFilling();
}

// Called after a whole send, after a changes send and from its own timer; _fillScheduled keeps
// these from starting parallel chains of parts.
void TransactionWindowLink::keepFilling() {
    // One part per turn of the event loop: the windows draw and take input between them.
    if (!_catalogue.filling() || _fillScheduled) return;
    _fillScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Lowered first, or the keepFilling() call below would return early and the filling would
        // stop after one part.
        _fillScheduled = false;
        // Looked up again for each part, because the active business or its product list can
        // change between turns.
        const BusinessWorkspace* business = _state.workspaces().activeBusiness();
        _catalogue.sendNextPart(business ? business->id : QString(), business ? &business->products : nullptr);
        keepFilling();
    });
}

void TransactionWindowLink::publishSnapshot() {
    // Must come before the snapshot is built, since the snapshot names the catalogue revision read
    // after this send.
    sendCatalogueChanges();
    _bridge.publishCashSalePopupSnapshot(pos::transaction_window_messages::buildCashSalePopupSnapshotJson(
        _state.pos().saleSessions(), {.useLightTheme = !_lightTheme || _lightTheme(),
                                .settingsCurrency = _state.pos().displayCurrency(),
                                .catalogueRevision = _catalogue.revision()}));
}

QCoro::Task<> TransactionWindowLink::openWindow() {
    // The link can be destroyed while the window opens, so the blocked report reaches _state only
    // if this guard still holds.
    QPointer<TransactionWindowLink> alive(this);
    const bool shown = co_await _bridge.openCashSalePopupWindow();
    if (!shown && alive) _state.pos().saleSessions().reportCashSaleWindowBlocked();
}

}  // namespace quorvel_app
