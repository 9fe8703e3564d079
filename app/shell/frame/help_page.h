#pragma once

#include "app/ui_kit/page.h"

class QHBoxLayout;
class QPushButton;

namespace quorvel_app::ui_kit {
class TutorialTargets;
}

namespace quorvel_app::tutorial {
class TutorialTour;
}

namespace quorvel_app {

struct PageContext;

// Guides, the support contact and the tour buttons.
class HelpPage : public ui_kit::Page {
    Q_OBJECT
public:
    static inline const QString kSupportEmail = QStringLiteral("support@quorvel.com");
    static inline const QString kSupportPhone = QStringLiteral("+254 700 123 456");

    explicit HelpPage(PageContext& context, QWidget* parent = nullptr);

    // The row of tour buttons: "Resume tutorial" and "Restart tutorial" while
    // an unfinished tour has a step done, else "Start interactive tutorial".
    QWidget* tourButtonRow() const { return _tourRow; }

protected:
    void refresh() override;

private:
    ui_kit::TutorialTargets& _targets;
    tutorial::TutorialTour& _tour;
    QWidget* _tourRow;
    QHBoxLayout* _tourButtons;
};

}  // namespace quorvel_app
