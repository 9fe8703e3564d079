// The app library's entry: one call per engine, each with its own instance.
//
// Start-up: the transaction-window bridge reads this window's arguments. A
// transaction window opens its page at once, without the cloud. The main
// window shows the splash while it starts the cloud (at most 8 seconds), then
// the app root with the result.

#include "app/firebase/firebase_bootstrap.h"
#include "app/firebase/firebase_runtime_options.h"
#include "app/pos/point_of_sale.h"
#include "app/pos/receipt_printer.h"
#include "app/pos/sale_sessions.h"
#include "app/pos/transaction_window_messages.h"
#include "app/pos/ui/cash_sale_popup_page.h"
#include "app/pos/window/cash_sale_popup_bridge_desktop.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/display_components.h"
#include "app/shell/frame/quorvel_home_page.h"
#include "app/shell/home/transaction_window_link.h"
#include "app/shell/pages/registered_pages.h"
#include "app/shell/quorvel_app.h"
#include "platform/cloud_client/app_client.h"
#include "platform/cloud_client/channels/auth_channel_delegate.h"
#include "platform/cloud_client/channels/core_channel_delegate.h"
#include "platform/cloud_client/channels/firestore_channel_delegate.h"
#include "platform/connectivity/connectivity_client.h"
#include "platform/engine/app_entry.h"
#include "platform/printing/printing_client.h"
#include "platform/runtime/async.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/random_source.h"
#include "platform/runtime/work_pool.h"

#include <QDir>
#include <QLabel>
#include <QTimer>
#include <QPointer>
#include <QVBoxLayout>

namespace {

using quorvel_app::pos::ui::cash_sale_popup_bridge_desktop::CashSalePopupBridge;
using quorvel_app::pos::ui::cash_sale_popup_bridge_desktop::TextStream;
using quorvel_app::AppRootContext;
using quorvel_app::QuorvelApp;

// Everything one engine's app owns; nothing of it is shared with another engine.
class AppInstance {
public:
    explicit AppInstance(const QuorvelEngineContext& context)
        : _workPool(engine::workPoolOf(context)),
          _context(context),
          _view(engine::viewOf(context)),
          _bridge(engine::messengerOf(context)),
          _apps(std::make_shared<cloud_client::CoreChannelDelegate>(engine::messengerOf(context))),
          _bootstrap(_apps) {
        auto* layout = new QVBoxLayout(_view);
        layout->setContentsMargins(0, 0, 0, 0);
        rt::startDetached(start(), QStringLiteral("start the app"));
    }

    ~AppInstance() { delete _root.data(); }

private:
    // The main window's side of the transaction window; a new appearance
    // reaches it with the next snapshot, after the frame that shows it here.
    void linkTransactionWindow(quorvel_app::QuorvelHomePageState& state, QuorvelApp& app) {
        QPointer<QuorvelApp> root(&app);
        auto* link = new quorvel_app::TransactionWindowLink(
            state, _bridge, _clock, [root] { return !root || root->useLightTheme(); }, &state);
        QObject::connect(&app, &QuorvelApp::themeChanged, link, [link] {
            QTimer::singleShot(0, link, &quorvel_app::TransactionWindowLink::publishSnapshot);
        });
    }

    QCoro::Task<> start() {
        QPointer<CashSalePopupBridge> bridge(&_bridge);
        co_await _bridge.initializeCashSalePopupBridge();
        if (!bridge || !_view) co_return;
        const bool transactionWindow = _bridge.runsTransactionWindow();
        if (transactionWindow) {
            // A transaction window draws its page with the typefaces at once;
            // the main window's splash needs none, and they load while the cloud starts.
            loadTypefaces();
            _root = new quorvel_app::MyApp(false, rootContext(transactionWindow));
        } else {
            _root = new quorvel_app::StartupApp(
                [this]() { return _bootstrap.initializeWithin(quorvel_app::firebase::FirebaseBootstrap::kStartLimit, _clock); },
                rootContext(transactionWindow));
        }
        _view->layout()->addWidget(_root);
    }

    // The typefaces are the process's: the second instance finds them loaded.
    static void loadTypefaces() { quorvel_app::app_theme::prepareTypefaces(quorvel_app::app_theme::fontsDirectory()); }

    AppRootContext rootContext(bool transactionWindow) {
        AppRootContext context;
        context.prepareRoot = &AppInstance::loadTypefaces;
        context.runsTransactionWindow = transactionWindow;
        context.latestSnapshotJson = [this] { return _bridge.latestSnapshotJson(); };
        context.subscribeToSnapshots = [this](std::function<void(const std::optional<QString>&)> deliver) {
            auto connection = std::make_shared<QMetaObject::Connection>(
                QObject::connect(&_bridge.cashSalePopupSnapshotStream(), &TextStream::received,
                                 [deliver = std::move(deliver)](const QString& text) { deliver(text); }));
            return std::shared_ptr<void>(connection.get(), [connection](void*) { QObject::disconnect(*connection); });
        };
        context.buildHomePage = [this](QuorvelApp& app) -> QWidget* {
            quorvel_app::HomeEnvironment environment;
            environment.cloudReady = app.cloudReady();
            environment.hasCloudApp = [this] { return !_apps.apps().empty(); };
            environment.startedSignedOut = [this] {
                const std::optional<cloud_client::CloudApp> app = _apps.app();
                return app && cloud_client::AuthChannelDelegate::startedSignedOut(*app);
            };
            environment.cloudConfigured = quorvel_app::firebase::FirebaseRuntimeOptions::currentPlatform().has_value();
            environment.clock = &_clock;
            environment.random = &_random;
            environment.apps = &_apps;
            QPointer<QuorvelApp> root(&app);
            environment.isLightTheme = [root] { return !root || root->useLightTheme(); };
            environment.setLightTheme = [root](bool light) {
                if (root) root->setLightTheme(light);
            };
            environment.updateSettings = quorvel_app::accounts::app_update_service_io::AppUpdateSettings::load();
            environment.closeApplication = [] { QCoreApplication::quit(); };
            environment.printing = std::make_shared<printing::PrintingClient>(engine::messengerOf(_context));
            environment.connectivity =
                std::make_shared<connectivity::ConnectivityClient>(engine::messengerOf(_context));
            environment.authDelegate =
                std::make_shared<cloud_client::AuthChannelDelegate>(engine::messengerOf(_context));
            environment.firestoreDelegate =
                std::make_shared<cloud_client::FirestoreChannelDelegate>(engine::messengerOf(_context));
            environment.receiptFontFile =
                QDir(quorvel_app::app_theme::fontsDirectory()).absoluteFilePath(QStringLiteral("NotoSans.ttf"));
            auto* page = new quorvel_app::QuorvelHomePage(std::move(environment), &quorvel_app::registerAllPages);
            linkTransactionWindow(page->state(), app);
            return page;
        };
        context.buildTransactionPage = [this](QuorvelApp&) -> QWidget* {
            return new quorvel_app::pos::ui::CashSalePopupPage(quorvel_app::pos::ui::PopupChannel::of(_bridge), _clock);
        };
        return context;
    }

    // First in, last out: the app's long work runs on the program's pool
    // while anything of this instance is there.
    rt::WorkPool::Use _workPool;
    QuorvelEngineContext _context;
    QPointer<QWidget> _view;
    CashSalePopupBridge _bridge;
    rt::SystemClock _clock;
    rt::SecureRandom _random;
    cloud_client::AppClient _apps;
    quorvel_app::firebase::FirebaseBootstrap _bootstrap;
    QPointer<QWidget> _root;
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
