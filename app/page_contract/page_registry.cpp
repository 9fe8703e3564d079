/*
 * Finds the page factory for a menu title and kind of business, and runs named actions for the
 * frame. The kind is folded into the hash key as a suffix; pageKey makes the choice between keys
 * and find relies on it, so the key and the factory agree.
 */
#include "app/page_contract/page_registry.h"

#include <QSet>

namespace quorvel_app {

// "Reports" for spa becomes "Reports#spa", and any leaves the title bare. A title must not contain
// '#', because titles() cuts the key there.
QString PageRegistry::key(const QString& title, PageKind kind) {
    switch (kind) {
        case PageKind::retail: return title + QStringLiteral("#retail");
        case PageKind::spa: return title + QStringLiteral("#spa");
        case PageKind::any: break;
    }
    return title;
}

void PageRegistry::add(const QString& title, PageFactory factory, PageKind kind) {
    _factories.insert(key(title, kind), std::move(factory));
}

QString PageRegistry::pageKey(const QString& title, bool spaBusiness) const {
    const QString own = key(title, spaBusiness ? PageKind::spa : PageKind::retail);
    if (_factories.contains(own)) return own;
    // A title registered for the other kind alone gives the empty string here.
    return _factories.contains(title) ? title : QString();
}

const PageFactory* PageRegistry::find(const QString& title, bool spaBusiness) const {
    const QString found = pageKey(title, spaBusiness);
    if (found.isEmpty()) return nullptr;
    auto it = _factories.constFind(found);
    // Points into the hash, so use it before another add(), which may move the entries.
    return &it.value();
}

QStringList PageRegistry::titles() const {
    QSet<QString> titles;
    for (auto it = _factories.cbegin(); it != _factories.cend(); ++it) {
        // "Reports#spa" and "Reports#retail" both give "Reports", which the set keeps once.
        titles.insert(it.key().section(QLatin1Char('#'), 0, 0));
    }
    QStringList sorted(titles.begin(), titles.end());
    sorted.sort();
    return sorted;
}

void PageRegistry::addAction(const QString& name, FrameAction action) { _actions.insert(name, std::move(action)); }

bool PageRegistry::runAction(const QString& name, PageContext& context) const {
    const auto found = _actions.constFind(name);
    // An action registered as an empty function counts as missing, since calling it would throw.
    if (found == _actions.constEnd() || !*found) return false;
    (*found)(context);
    return true;
}

}  // namespace quorvel_app
