/*
 * Draws a button from the loading and has-more state that OlderPages keeps for one field, and
 * starts the next load when clicked.
 */
#include "app/inventory/ui/load_older_button.h"

#include "app/firebase/older_pages.h"
#include "platform/runtime/async.h"

LoadOlderButton::LoadOlderButton(stallwick_app::OlderPages& pages, QString field, QString label, QWidget* parent)
    : QPushButton(parent), _pages(pages), _field(std::move(field)), _label(std::move(label)) {
    setFlat(true);
    connect(&_pages, &stallwick_app::OlderPages::loadingChanged, this, [this](const QString& field) {
        if (field == _field) refresh();
    });
    connect(this, &QPushButton::clicked, this,
            [this] { rt::startDetached(_pages.loadMoreCollection(_field), QStringLiteral("load older ") + _field); });
    refresh();
}

void LoadOlderButton::refresh() {
    const bool loading = _pages.isLoading(_field);
    setText(loading ? QStringLiteral("Loading…") : _label);
    setAccessibleName(text());
    setEnabled(!loading);
    // Loading alone keeps the button visible, so "Loading…" can be read even if hasMore() turns
    // false meanwhile.
    setVisible(loading || _pages.hasMore(_field));
}
