// The app library's entry: one call per engine, each with its own instance.
//
// For now it starts the transaction-window bridge and shows a placeholder
// that names the window and its latest snapshot; the real start-up replaces
// the placeholder.

#include "app/pos/cash_sale_popup_bridge_desktop.h"
#include "platform/engine/app_entry.h"
#include "platform/runtime/async.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

using cash_sale_popup_bridge_desktop::CashSalePopupBridge;
using cash_sale_popup_bridge_desktop::TextStream;

// Everything one engine's app owns; nothing of it is shared with another engine.
class AppInstance {
public:
    explicit AppInstance(const QuorvelEngineContext& context) : _bridge(engine::messengerOf(context)) {
        QWidget* view = engine::viewOf(context);
        auto* layout = new QVBoxLayout(view);
        _placeholder = new QLabel(view);
        _placeholder->setObjectName(QStringLiteral("placeholder"));
        _placeholder->setTextFormat(Qt::PlainText);
        _placeholder->setAlignment(Qt::AlignCenter);
        _placeholder->setWordWrap(true);
        layout->addWidget(_placeholder);
        for (TextStream* stream : {&_bridge.cashSalePopupSnapshotStream(), &_bridge.cashSalePopupActionStream(),
                                   &_bridge.cashSalePopupFeedbackStream(), &_bridge.cashSaleWindowControlStream()}) {
            QObject::connect(stream, &TextStream::received, _placeholder, [this] { refresh(); });
        }
        refresh();
        rt::startDetached(start(), QStringLiteral("start the app"));
    }

    ~AppInstance() { delete _placeholder.data(); }

private:
    QCoro::Task<> start() {
        QPointer<CashSalePopupBridge> bridge(&_bridge);
        co_await _bridge.initializeCashSalePopupBridge();
        if (bridge) refresh();
    }

    void refresh() {
        if (!_placeholder) return;
        const QString title = _bridge.runsTransactionWindow() ? QStringLiteral("Quorvel POS - Transaction")
                                                              : QStringLiteral("Quorvel POS");
        const auto& snapshot = _bridge.latestSnapshotJson();
        _placeholder->setText(title + QLatin1Char('\n') +
                              (snapshot ? QStringLiteral("Snapshot: ") + *snapshot : QStringLiteral("No snapshot yet")));
    }

    CashSalePopupBridge _bridge;
    QPointer<QLabel> _placeholder;
};

}  // namespace

extern "C" Q_DECL_EXPORT int quorvel_app_main(const QuorvelEngineContext* context, QuorvelAppInstance* instance) {
    if (!context || !instance || context->abiVersion != QUORVEL_ENGINE_ABI_VERSION || !context->messenger ||
        !context->view) {
        return 1;
    }
    instance->state = new AppInstance(*context);
    instance->shutdown = [](void* state) { delete static_cast<AppInstance*>(state); };
    return 0;
}
