#include "app/shell/home/cloud_services.h"
#include "app/shell/home/home_tutorial.h"

#include "app/page_contract/app_menus.h"
#include "app/shell/home/quorvel_home_page_state.h"

namespace quorvel_app {

namespace {

// Used before the home page has a window (tests that never show one).
constexpr int kDefaultWindowWidth = 1280;

}  // namespace

HomeTutorial::HomeTutorial(QuorvelHomePageState& home) : _home(home) {
    AppMenus menus;
    for (const AppMenuItem& entry : menus.appMenuItems(AppPalette(true))) _retailTitles.append(entry.title);

    CloudServices* cloud = &home.cloud();
    _tracker = std::make_unique<tutorial::TutorialProgressTracker>(
        home.tutorialProgressCache(),
        [cloud]() -> std::optional<tutorial::FirestoreTutorialProgressRepository> {
            if (tutorial::FirestoreTutorialProgressRepository* repository = cloud->tutorialProgressRepository())
                return *repository;
            return std::nullopt;
        },
        home.clock());
    _tour = std::make_unique<tutorial::TutorialTour>(
        *_tracker,
        tutorial::TutorialTour::Services{
            .session = home.session(), .syncStatus = home.syncStatus(), .workspaces = home.workspaces()},
        static_cast<tutorial::TutorialTourHost&>(*this), _retailTitles);
    QObject::connect(_tour.get(), &tutorial::TutorialTour::menuSelectionRequested, _tour.get(),
                     [&home](const QString& title) { home.navigation().selectTitle(title); });
    // A load that finishes while the tour is on screen keeps the tour's own
    // progress: it is newer than any stored copy.
    _tracker->setHoldWhile([tour = _tour.get()] { return tour->isShown(); });
}

HomeTutorial::~HomeTutorial() = default;

int HomeTutorial::windowWidth() const {
    const QWidget* page = _home.dialogParent();
    return page ? page->window()->width() : kDefaultWindowWidth;
}

bool HomeTutorial::canAccessMenu(const QString& title) const { return _home.navigation().canAccessMenu(title); }

bool HomeTutorial::pageAvailable(const QString& title) const { return !_pageAvailable || _pageAvailable(title); }

QCoro::Task<> HomeTutorial::load(QString userId, bool readCloud) {
    const QPointer<tutorial::TutorialTour> tour = _tour.get();
    QCoro::Task<> loading = _tracker->loadTutorialProgress(std::move(userId), readCloud);
    co_await std::move(loading);
    // The home page may be gone by now: only the guarded tour is touched.
    if (tour) emit tour->progressChanged();
}

void HomeTutorial::clear() {
    _tour->hide();
    _tracker->clear();
    emit _tour->progressChanged();
}

}  // namespace quorvel_app
