#pragma once

#include "app/tutorial/tutorial_progress_tracker.h"
#include "app/tutorial/tutorial_tour.h"
#include "app/ui_kit/tutorial_targets.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

namespace quorvel_app {

class QuorvelHomePageState;

// The guided tour as the home page runs it: the signed-in user's progress,
// the tour's progression over the home page's menu and access, and the
// regions the frame and the pages attach for it. It tells the tour the
// window's width and the menu it may open.
class HomeTutorial final : private tutorial::TutorialTourHost {
public:
    explicit HomeTutorial(QuorvelHomePageState& home);
    ~HomeTutorial() override;
    HomeTutorial(const HomeTutorial&) = delete;
    HomeTutorial& operator=(const HomeTutorial&) = delete;

    tutorial::TutorialTour& tour() { return *_tour; }
    const tutorial::TutorialProgressTracker& tracker() const { return *_tracker; }
    ui_kit::TutorialTargets& targets() { return _targets; }
    // The titles whose menu entries carry a tour key (the retail menu's).
    const QStringList& menuTitlesWithKeys() const { return _retailTitles; }
    // Which pages this program has; the frame's registry answers. Until set,
    // every page counts as built.
    void setPageAvailability(std::function<bool(const QString& title)> available) {
        _pageAvailable = std::move(available);
    }

    // Loads the progress of `userId` (from the cloud when `readCloud`).
    QCoro::Task<> load(QString userId, bool readCloud);
    void scheduleAutomaticStart() { _tour->scheduleAutomaticTutorial(); }
    // Logout: the overlay goes, and the user's progress with it.
    void clear();

private:
    int windowWidth() const override;
    bool canAccessMenu(const QString& title) const override;
    bool pageAvailable(const QString& title) const override;

    QuorvelHomePageState& _home;
    QStringList _retailTitles;
    std::function<bool(const QString&)> _pageAvailable;
    ui_kit::TutorialTargets _targets;
    std::unique_ptr<tutorial::TutorialProgressTracker> _tracker;
    std::unique_ptr<tutorial::TutorialTour> _tour;
};

}  // namespace quorvel_app
