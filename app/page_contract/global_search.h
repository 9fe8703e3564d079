#pragma once

#include "app/accounts/staff_member.h"
#include "app/model/business_workspace.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel_app {

// One row of the global search; made per search, never stored. A result
// names its record by identity (the sale id, the order id), never by a copy
// or by a receipt reference, which another terminal may share.
struct GlobalSearchResult {
    enum class Kind { product, customer, supplier, purchaseOrder, sale, expense, staff };

    Kind kind = Kind::product;
    QString title;
    QString subtitle;
    // The menu entry that opens the record.
    QString menuTitle;
    // For a product: the text to put into the product search.
    std::optional<QString> productQuery;
    // For a purchase order or a sale: its id.
    std::optional<QString> recordId;

    friend bool operator==(const GlobalSearchResult&, const GlobalSearchResult&) = default;
};

// Everything one search looks at, held by value: the index may outlive the
// moment it was built in.
struct GlobalSearchSources {
    // None while no business is open.
    std::optional<BusinessWorkspace> business;
    // The owner's staff accounts (empty for staff users).
    QList<accounts::StaffMember> staffMembers;
    // Whether the signed-in user may open the entry of that title.
    std::function<bool(const QString&)> canAccessMenu;
    // Money in the display currency, 2 decimals.
    std::function<QString(double)> formatAmount;
};

// The lower-cased candidate texts of every searchable record, built once per
// version of the records, so that a query is a single pass of substring
// tests with no allocation per record; result rows are made only for the
// first 50 matches.
class GlobalSearchIndex {
public:
    static constexpr int kMaxResults = 50;

    explicit GlobalSearchIndex(GlobalSearchSources sources);

    // At most 50 results in kind order (products, customers, suppliers,
    // purchase orders, sales, expenses, staff), each kind in list order,
    // only kinds whose menu entry the user may open. An empty or blank
    // query gives none; case and outer blanks do not matter.
    QList<GlobalSearchResult> globalSearchResults(const QString& query) const;

private:
    struct Entry {
        GlobalSearchResult::Kind kind;
        qsizetype index;  // in the kind's list
        QString haystack;  // candidate texts, lower-cased, joined by kSeparator
    };
    GlobalSearchResult resultFor(const Entry& entry) const;

    GlobalSearchSources _sources;
    QList<Entry> _entries;
};

// The home page's global search: the one search text the top bar shows and
// the dialog edits, the index over the records it searches, and the requests
// that open a chosen sale or purchase order on its page.
class GlobalSearch : public QObject {
    Q_OBJECT
public:
    // `sources` gives the records and the access of the moment.
    explicit GlobalSearch(std::function<GlobalSearchSources()> sources, QObject* parent = nullptr);

    const QString& text() const { return _text; }
    void setText(const QString& text);

    // The index of the records as they are now, built on first use after a
    // change.
    const GlobalSearchIndex& index();
    // The records or the access changed: the next search rebuilds the index.
    void invalidate() { _index.reset(); }

signals:
    void textChanged(const QString& text);
    // A chosen result asks its page to open the record; the page that shows
    // it (selected just before) answers.
    void saleRequested(const QString& saleId);
    void purchaseOrderRequested(const QString& orderId);

private:
    std::function<GlobalSearchSources()> _sources;
    QString _text;
    std::unique_ptr<GlobalSearchIndex> _index;
};

}  // namespace quorvel_app
