#pragma once

#include <QPushButton>

namespace stallwick_app {
class OlderPages;
}

// "Load older …" under a list whose workspace holds only the newest page:
// shown while the cloud has an older page of `field` for the active
// business, "Loading…" and disabled while one loads.
class LoadOlderButton : public QPushButton {
    Q_OBJECT
public:
    LoadOlderButton(stallwick_app::OlderPages& pages, QString field, QString label, QWidget* parent = nullptr);

    // Shows or hides it for the active business (call when the page refreshes).
    void refresh();

private:
    stallwick_app::OlderPages& _pages;
    QString _field;
    QString _label;
};
