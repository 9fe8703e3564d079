#pragma once

#include "app/ui_kit/page.h"

namespace quorvel_app {

// Shown for a menu entry whose page is not part of this build yet.
class NotBuiltPanel : public ui_kit::Page {
    Q_OBJECT
public:
    static QString text(const QString& title);

    explicit NotBuiltPanel(const QString& title, QWidget* parent = nullptr);

protected:
    void refresh() override {}
};

}  // namespace quorvel_app
