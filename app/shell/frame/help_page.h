#pragma once

#include "app/ui_kit/page.h"

class QHBoxLayout;
class QPushButton;

namespace stallwick_app {

struct PageContext;

// Guides, the support contact and the tour buttons.
class HelpPage : public ui_kit::Page {
    Q_OBJECT
public:
    static inline const QString kSupportEmail = QStringLiteral("support@quorvel.com");
    static inline const QString kSupportPhone = QStringLiteral("+254 700 123 456");

    explicit HelpPage(PageContext& context, QWidget* parent = nullptr);

    // The row the tour buttons go into (the tour adds them).
    QHBoxLayout* tourButtonRow() const { return _tourButtons; }

protected:
    void refresh() override {}

private:
    QHBoxLayout* _tourButtons;
};

}  // namespace stallwick_app
