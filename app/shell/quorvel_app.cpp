#include "app/shell/quorvel_app.h"

#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/display_components.h"
#include "app/shell/splash_screen.h"
#include "app/ui_kit/wheel_guard.h"
#include "platform/runtime/async.h"
#include "platform/runtime/json.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quorvel_app {

const QString QuorvelApp::kTitle = QStringLiteral("Quorvel POS");

namespace {

QLocale appLocale() { return QLocale(QLocale::English, QLocale::UnitedStates); }

// The frame a window shows until its real page is built by the pages' owners.
QWidget* plainFrame(QuorvelApp& app) {
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("quorvel-plain-frame"));
    const AppPalette palette = app.palette();
    new BackdropShape(-60, -40, std::nullopt, std::nullopt, AppPalette::withOpacity(palette.primary(), 0.16), frame);
    new BackdropShape(std::nullopt, std::nullopt, -40, -60, AppPalette::withOpacity(palette.tertiary(), 0.16), frame);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(12);
    auto* title = new QLabel(QuorvelApp::kTitle);
    title->setFont(app_theme::font(app_theme::TextStyle::headlineMedium));
    column->addWidget(title);
    column->addWidget(app.cloudReady()
                          ? new StatusPill(QStringLiteral("Cloud ready"), palette.tertiary())
                          : new StatusPill(QStringLiteral("Cloud unavailable"), palette.secondary()),
                      0, Qt::AlignLeft);

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->addWidget(new GlassPanel(content), 0, Qt::AlignTop | Qt::AlignLeft);
    layout->addStretch(1);
    return frame;
}

}  // namespace

// ---------------------------------------------------------------- QuorvelApp

QuorvelApp::QuorvelApp(bool cloudReady, AppRootContext context, QWidget* parent)
    : QWidget(parent), _cloudReady(cloudReady), _context(std::move(context)) {
    // Scrolling a page or a dialog never changes a drop-down, spin box or
    // slider on the way (one guard for the whole application).
    ui_kit::WheelGuard::install();
    // The theme's palette and font reach every widget under the root, style
    // sheet or not (Qt stops them at style sheets otherwise, and the widgets
    // that paint from the palette would keep the light colours).
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
    setWindowTitle(kTitle);
    setLocale(appLocale());
    setAutoFillBackground(true);
    if (_context.runsTransactionWindow) {
        if (_context.latestSnapshotJson) applyPopupThemeSnapshot(_context.latestSnapshotJson());
        if (_context.subscribeToSnapshots) {
            QPointer<QuorvelApp> self(this);
            _snapshotSubscription = _context.subscribeToSnapshots([self](const std::optional<QString>& snapshot) {
                if (self) self->applyPopupThemeSnapshot(snapshot);
            });
        }
    }
    build();
}

QuorvelApp::~QuorvelApp() { _snapshotSubscription.reset(); }

void QuorvelApp::build() {
    ++_buildCount;
    _palette.setLight(_useLightTheme);
    AppPalette::install(this, _useLightTheme);
    // Before the page is built: its widgets take the theme as they join,
    // rather than the whole tree being restyled after (milliseconds of the start).
    app_theme::apply(this, _palette);
    if (!_home) {
        const auto& builder = _context.runsTransactionWindow ? _context.buildTransactionPage : _context.buildHomePage;
        _home = builder ? builder(*this) : plainFrame(*this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(_home);
    }
    if (_built) emit themeChanged(_useLightTheme);
    _built = true;
}

bool QuorvelApp::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ApplicationFontChange && _built) {
        app_theme::loadFonts(app_theme::fontsDirectory());
        build();
    }
    return handled;
}

void QuorvelApp::setLightTheme(bool light) {
    if (light == _useLightTheme) return;
    _useLightTheme = light;
    build();
}

void QuorvelApp::applyPopupThemeSnapshot(const std::optional<QString>& snapshot) {
    if (!snapshot || snapshot->isEmpty()) return;
    rt::Value decoded;
    try {
        decoded = rt::json::decodeText(*snapshot);
    } catch (const rt::Error&) {
        return;  // a malformed snapshot keeps the current appearance
    }
    const rt::Map* map = decoded.ifMap();
    if (!map) return;
    const rt::Value* flag = map->find(QStringLiteral("useLightTheme"));
    if (!flag || !flag->ifBool()) return;
    const bool light = *flag->ifBool();
    if (light == _useLightTheme) return;
    if (_built)
        setLightTheme(light);
    else
        _useLightTheme = light;
}

// ---------------------------------------------------------------- MyApp

MyApp::MyApp(bool cloudReady, AppRootContext context, QWidget* parent)
    : QWidget(parent), _root(new QuorvelApp(cloudReady, std::move(context), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_root);
}

bool MyApp::cloudReady() const { return _root->cloudReady(); }

// ---------------------------------------------------------------- StartupApp

StartupApp::StartupApp(CloudStart startCloud, AppRootContext context, QWidget* parent)
    : QWidget(parent), _startCloud(std::move(startCloud)), _context(std::move(context)), _stack(new QStackedLayout(this)) {
    setLocale(appLocale());
    _stack->setContentsMargins(0, 0, 0, 0);
    build();
    // The splash's first frame comes first. The root's preparation then waits
    // behind whatever is queued: a cloud answer already on its way builds the
    // root at once (preparing it there), and a slow one finds it prepared. Run
    // ahead of such an answer, it would draw the splash once more for nothing
    // (the typefaces change every widget's font).
    if (_splash) {
        connect(_splash, &SplashScreen::firstFrameDrawn, this, [this] {
            QCoreApplication::postEvent(this, new QEvent(prepareRootEvent()), Qt::LowEventPriority);
        });
    }
    rt::startDetached(_initializeFirebase(), QStringLiteral("start the cloud"));
}

QEvent::Type StartupApp::prepareRootEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool StartupApp::event(QEvent* event) {
    if (event->type() != prepareRootEvent()) return QWidget::event(event);
    prepareRoot();
    return true;
}

void StartupApp::prepareRoot() {
    if (std::exchange(_rootPrepared, true)) return;
    if (_context.prepareRoot) _context.prepareRoot();
}

QCoro::Task<> StartupApp::_initializeFirebase() {
    QPointer<StartupApp> self(this);
    // The frame keeps its own copy: the widget may be gone when the start ends.
    const CloudStart start = _startCloud;
    const bool ready = start ? co_await start() : false;
    // The window may have closed while the cloud was starting.
    if (!self || self->_cloudReady) co_return;
    self->_cloudReady = ready;
    self->build();
    emit self->cloudStartFinished(ready);
}

void StartupApp::build() {
    if (!_cloudReady) {
        if (!_splash) {
            _splash = new SplashScreen;
            _stack->addWidget(_splash);
        }
        _stack->setCurrentWidget(_splash);
        return;
    }
    if (_app) return;
    prepareRoot();
    _app = new MyApp(*_cloudReady, _context);
    _stack->addWidget(_app);
    _stack->setCurrentWidget(_app);
    if (_splash) {
        _stack->removeWidget(_splash);
        _splash->deleteLater();
    }
}

}  // namespace quorvel_app
