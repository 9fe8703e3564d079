#pragma once

// The main window and the transaction window as the program runs them: two
// engines joined by the multi-window service, the main window's app (its
// bridge and the home state, or the whole main window with its pages, linked
// as the app's entry links them) and the transaction window's (its bridge and
// the page, offscreen), made when the main window first asks for the window.

#include "app/pos/window/cash_sale_popup_bridge_desktop.h"
#include "app/pos/ui/cash_sale_popup_page.h"
#include "app/page_contract/page_registry.h"
#include "app/shell/frame/quorvel_home_page.h"
#include "app/state/message_center.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/shell/home/transaction_window_link.h"
#include "platform/multi_window/multi_window_service.h"
#include "platform/printing/printing_client.h"
#include "platform/printing/printing_plugin.h"
#include "platform/runtime/async.h"
#include "platform/runtime/random_source.h"
#include "tests/support/run_task.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace testing_support {

struct MainWindowApp {
    // The home state alone over `environment`, or with `pages` the whole main
    // window (frame and pages) as the program builds it.
    MainWindowApp(engine::BinaryMessenger& messenger, quorvel_app::HomeEnvironment environment, rt::Clock& clock,
                  const std::function<void(quorvel_app::PageRegistry&)>& pages)
        : bridge(messenger),
          window(pages ? std::make_unique<quorvel_app::QuorvelHomePage>(environment, pages) : nullptr),
          bareState(pages ? nullptr : std::make_unique<quorvel_app::QuorvelHomePageState>(environment)),
          state(window ? window->state() : *bareState),
          link(state, bridge, clock, {}) {
        QObject::connect(&state.messages(), &quorvel_app::MessageCenter::cashSaleMessagePosted, &state,
                         [this](const QString& text) { messages.append(text); });
    }
    static quorvel_app::HomeEnvironment environment(rt::Clock& clock, rt::RandomSource& random) {
        quorvel_app::HomeEnvironment env;
        env.clock = &clock;
        env.random = &random;
        return env;
    }
    quorvel_app::pos::ui::cash_sale_popup_bridge_desktop::CashSalePopupBridge bridge;
    std::unique_ptr<quorvel_app::QuorvelHomePage> window;  // with pages
    std::unique_ptr<quorvel_app::QuorvelHomePageState> bareState;  // without
    quorvel_app::QuorvelHomePageState& state;
    quorvel_app::TransactionWindowLink link;
    QStringList messages;  // what the cashier was told in the transaction window
    bool ready = false;
};

struct TransactionWindowApp {
    explicit TransactionWindowApp(engine::BinaryMessenger& messenger) : bridge(messenger) {}
    quorvel_app::pos::ui::cash_sale_popup_bridge_desktop::CashSalePopupBridge bridge;
    std::unique_ptr<quorvel_app::pos::ui::CashSalePopupPage> page;
};

class TwoWindowEngines {
public:
    // Runs the main window's engine; started() once its bridge is ready. The
    // main window's home has `environment`, and its frame and `pages` where
    // given; with `systemPrinting`, the system's printing as the program
    // registers it, its dialogs on screen (offscreen).
    TwoWindowEngines(rt::Clock& clock, rt::RandomSource& random, bool systemPrinting = false)
        : TwoWindowEngines(clock, MainWindowApp::environment(clock, random), {}, systemPrinting) {}
    TwoWindowEngines(rt::Clock& clock, quorvel_app::HomeEnvironment environment,
                     std::function<void(quorvel_app::PageRegistry&)> pages = {}, bool systemPrinting = false) {
        multi_window::ServiceOptions options;
        options.entry = [this, clock = &clock](const QuorvelEngineContext* context, QuorvelAppInstance* instance) {
            auto* app = new TransactionWindowApp(engine::messengerOf(*context));
            window = app;
            rt::startDetached(
                [](TransactionWindowApp* w, rt::Clock& pageClock) -> QCoro::Task<> {
                    co_await w->bridge.initializeCashSalePopupBridge();
                    w->page =
                        std::make_unique<quorvel_app::pos::ui::CashSalePopupPage>(quorvel_app::pos::ui::PopupChannel::of(w->bridge), pageClock);
                    w->page->resize(1200, 800);
                }(app, *clock),
                QStringLiteral("start the window"));
            instance->state = app;
            instance->shutdown = [](void* state) { delete static_cast<TransactionWindowApp*>(state); };
            return 0;
        };
        service = std::make_unique<multi_window::MultiWindowService>(options);
        engine::EngineOptions mainOptions;
        mainOptions.entry = [this, clock = &clock, environment = std::move(environment), pages = std::move(pages),
                             systemPrinting](const QuorvelEngineContext* context, QuorvelAppInstance* instance) {
            quorvel_app::HomeEnvironment env = environment;
            if (systemPrinting) env.printing = std::make_shared<printing::PrintingClient>(engine::messengerOf(*context));
            auto* app = new MainWindowApp(engine::messengerOf(*context), env, *clock, pages);
            main = app;
            rt::startDetached(
                [](MainWindowApp* m) -> QCoro::Task<> {
                    co_await m->bridge.initializeCashSalePopupBridge();
                    m->ready = true;
                }(app),
                QStringLiteral("start the main window"));
            instance->state = app;
            instance->shutdown = [](void* state) { delete static_cast<MainWindowApp*>(state); };
            return 0;
        };
        mainEngine = engine::Engine::create(mainOptions);
        service->registerWithRegistrar(mainEngine->registrarForPlugin(multi_window::MultiWindowService::kPluginName));
        if (systemPrinting)
            printing::PrintingPluginRegisterWithRegistrar(
                mainEngine->registrarForPlugin(QString::fromLatin1(printing::kPrintingPluginName)));
        _started = mainEngine->run() && waitUntil([&] { return main && main->ready; });
    }
    ~TwoWindowEngines() {
        service.reset();
        mainEngine.reset();
    }
    TwoWindowEngines(const TwoWindowEngines&) = delete;
    TwoWindowEngines& operator=(const TwoWindowEngines&) = delete;

    bool started() const { return _started; }

    MainWindowApp* main = nullptr;            // owned by its engine
    TransactionWindowApp* window = nullptr;  // owned by its engine; null until made
    std::unique_ptr<multi_window::MultiWindowService> service;
    std::unique_ptr<engine::Engine> mainEngine;

private:
    bool _started = false;
};

}  // namespace testing_support
