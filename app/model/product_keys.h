#pragma once

#include "app/model/product.h"

#include <QList>
#include <QString>

#include <memory>

namespace quorvel_app {

struct ListChanges;

namespace product_key {

// The one form in which a product code or a barcode is compared, whether
// typed at the till, scanned, imported or read off a receipt line: the text
// as barcode_utils::normalizeBarcode gives it (no blanks or control
// characters, no scanner prefix such as "]E0", no "." or "-" in a code made
// of digits, lower case), and for a valid GTIN its 14-digit form, so that
// 05901234123457 and 5901234123457 are one key. Two texts have the same key
// exactly when barcode_utils::barcodeMatchesAny matches one with the other.
// Empty for a blank text. The rule is rt::product_code::key, which the
// cloud's processing applies too.
QString of(const QString& text);

// of(text) written into `out`, reusing its storage: plain ASCII text, which
// codes and barcodes nearly always are, costs no allocation.
void into(const QString& text, QString& out);

}  // namespace product_key

// Products by the key of their code and of their barcode (product_key), so
// that the till, checkout, the stock operations, the import and the reports
// find a product in one probe and by one rule. Each probe's candidates are
// checked against the products themselves: a match of hashes alone is never
// an answer.
//
// A business's index is kept by the workspaces' edit path: an edit's noted
// changes (front, back, replaced, removed) update it in work proportional to
// them, and a list changed whole or with records added among the others drops
// it, to be built again at the next lookup (or ahead, on a worker, and adopted). Outside an edit a lookup also checks that
// the list still lies where it lay and is as long: a list changed any other
// way is indexed again. What no index can see is a key changed in place
// outside the edit path; code that does that calls clear().
class ProductKeyIndex {
public:
    ProductKeyIndex();
    ~ProductKeyIndex();
    // An index belongs to the list of one business object: a copy starts
    // empty, a move takes the index along with the list.
    ProductKeyIndex(const ProductKeyIndex&);
    ProductKeyIndex& operator=(const ProductKeyIndex&);
    ProductKeyIndex(ProductKeyIndex&&) noexcept;
    ProductKeyIndex& operator=(ProductKeyIndex&&) noexcept;

    // Room for the keys of one lookup, kept by a caller that makes many in a
    // row (one per thread), so that they allocate nothing.
    struct Buffers {
        QString key;
        QString candidate;
    };

    // The position of the product a code names: among the products whose
    // code has the key of `code`, the first whose trimmed code is `code`
    // trimmed, else the first. -1 when none or when `code` is blank.
    qsizetype withCode(const QList<Product>& products, const QString& code) const;
    qsizetype withCode(const QList<Product>& products, const QString& code, Buffers& buffers) const;
    // The position of the last product whose code has the key of `code`, as
    // the reports match a receipt line's code (a later product takes a key
    // from an earlier one).
    qsizetype lastWithCode(const QList<Product>& products, const QString& code, Buffers& buffers) const;
    // The position of the first product whose barcode has the key of `barcode`.
    qsizetype withBarcode(const QList<Product>& products, const QString& barcode) const;
    // The positions of every product whose code (or barcode) has the key of
    // the text, ascending: for a rule that must see them all, such as a
    // duplicate check that passes over the product being edited.
    QList<qsizetype> allWithCode(const QList<Product>& products, const QString& code) const;
    QList<qsizetype> allWithBarcode(const QList<Product>& products, const QString& barcode) const;

    // Builds the index now where the next lookup would, so that lookups from
    // several threads may follow: lookups outside an edit change nothing
    // once the index is built for the list as it is.
    void prepare(const QList<Product>& products) const { ready(products); }

    // The edit path's upkeep. Between beginEdit() and follow() the list
    // changes as the edit notes in `pending` (the edit's own ListChanges): a
    // lookup then reads the index through those notes and looks at the
    // products the edit added, and looks through the whole list when that
    // finds nothing (a key given in place during the edit is found so only
    // where no other product has it). A missing index is built at a lookup
    // before the edit changed the list, else the lookup looks through it.
    // `pending` outlives the edit.
    void beginEdit(const QList<Product>& products, const ListChanges& pending);
    // The edit's own changes of `products` (the list after it; see
    // ListChanges), applied to the index.
    void follow(const QList<Product>& products, const ListChanges& edit);
    // Within an edit that puts a list made elsewhere in place (a merge on a
    // worker): `built`, that list's index built there, becomes this index
    // when the edit ends, if the list is then still the one it was built for.
    void takeAtEditEnd(ProductKeyIndex& built);
    void clear();
    // Built, and for the list as it is (outside an edit).
    bool isBuiltFor(const QList<Product>& products) const { return _state && _stamp == stampOf(products); }

    // Built ahead, on a worker, over a copy of the list that shares its
    // storage; taken below while the business's list is still that storage
    // and its own index has not been built for it meanwhile.
    void build(const QList<Product>& products);
    void adopt(ProductKeyIndex& built, const QList<Product>& products);
    // A copy of `other`'s index, for a copy of its business whose list still
    // shares the original's storage, so that lookups over the copy (on
    // another thread, say) need not build one. Nothing unless `other` is
    // built for `products` as they are.
    void copyFrom(const ProductKeyIndex& other, const QList<Product>& products);

    // Indexes compare equal: they are no part of a business's value.
    friend bool operator==(const ProductKeyIndex&, const ProductKeyIndex&) { return true; }

    struct State;

private:
    // Which state of the list the index follows.
    struct Stamp {
        const void* data = nullptr;
        qsizetype size = -1;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    static Stamp stampOf(const QList<Product>& products) { return {products.constData(), products.size()}; }
    // The index to answer from, built when missing or no longer for this
    // list; null while an edit runs and the index cannot answer alone.
    const State* ready(const QList<Product>& products) const;
    void index(const QList<Product>& products) const;
    // Among the products whose code (or barcode) has the key of `text`: the
    // first, or the last where `latest`; one with the same code as `text`
    // first where `preferTyped`. Each of them goes into `all` where given.
    qsizetype lookUp(const QList<Product>& products, const QString& text, bool barcode, bool preferTyped,
                     bool latest, Buffers& buffers, QList<qsizetype>* all = nullptr) const;

    mutable std::unique_ptr<State> _state;
    mutable Stamp _stamp;
    bool _editing = false;
    const ListChanges* _pending = nullptr;
    Stamp _base;  // the list as the edit found it
    // An index built for the list the edit puts in place (takeAtEditEnd).
    std::unique_ptr<State> _atEditEnd;
    Stamp _atEditEndStamp;
};

}  // namespace quorvel_app
