#pragma once

#include "app/model/business_workspace.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel_app {
class WorkspacesState;
}

namespace quorvel_app::inventory {

// What the catalogue pages find by scanning every product, kept until the
// catalogue itself changes: the positions a category and a search match, and
// the category list. A sale, a restock or a count changes stock, not these,
// so the pages do not scan every product again after each one.
class CatalogMatches : public QObject {
    Q_OBJECT
public:
    explicit CatalogMatches(const quorvel_app::WorkspacesState& workspaces, QObject* parent = nullptr);

    // The matching positions in `business.products`, in catalogue order.
    const QList<qsizetype>& rows(const BusinessWorkspace& business, const QString& category, const QString& search);
    // catalog_queries::categories of the business.
    const QStringList& categories(const BusinessWorkspace& business);
    // The categories in use: the entries of categories() less "All" (every
    // managed category, and "Uncategorized" while a product has none). Every
    // count of categories the pages and the top bar show is this one.
    qsizetype categoriesInUse(const BusinessWorkspace& business);

private:
    // Forgets what was kept for another business or another catalogue.
    void follow(const BusinessWorkspace& business);

    QString _businessId;
    // A safety net for an edit that adds or removes products without saying so.
    qsizetype _productCount = -1;
    struct Matched {
        QString category;
        QString search;
        QList<qsizetype> rows;
    };
    std::optional<Matched> _matched;
    std::optional<QStringList> _categories;
};

}  // namespace quorvel_app::inventory
