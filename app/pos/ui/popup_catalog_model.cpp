/*
 * Serves the catalogue as a Qt list model and decides which entries are rows for a category and
 * search text. Keys, key index and rows all refer to an entry by its position in _entries, so a
 * splice has to update them together and in order. The rows are either the whole list, with
 * _showsAll set and _visible empty, or the ascending positions held in _visible. A new filter goes
 * from setFilter through passFor to continuePass, which scans in short turns of the event loop and
 * swaps the rows in at the end. Until then _query and the rows still describe the previous filter.
 */
#include "app/pos/ui/popup_catalog_model.h"

#include "app/model/currency_text.h"
#include "app/model/product_keys.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace quorvel_app::pos::ui {

// Takes the first letter or digit of the first two words, where anything else separates words:
// "7up cola light" gives "7C". A name with no letter or digit gives "?".
QString CatalogItemsModel::initialsOf(const QString& name) {
    QString initials;
    bool inWord = false;
    for (const QChar ch : name) {
        const bool wordCharacter = ch.isLetterOrNumber();
        if (wordCharacter && !inWord && initials.size() < 2) initials += ch.toUpper();
        inWord = wordCharacter;
    }
    return initials.isEmpty() ? QStringLiteral("?") : initials;
}

CatalogItemsModel::CatalogItemsModel(QObject* parent) : QAbstractListModel(parent) {
    // A zero timer, not a posted call: it fires once the window's own events
    // (keys, repaints) are handled, so they go between the parts of a pass.
    _passTimer.setSingleShot(true);
    _passTimer.setInterval(0);
    connect(&_passTimer, &QTimer::timeout, this, &CatalogItemsModel::continuePass);
}

// Not const: a category met for the first time gets the next number here and joins the parallel
// category lists. Numbers are not given back when the last item of a category goes, so those
// already stored in _keys stay valid until setCatalogue.
CatalogItemsModel::Keys CatalogItemsModel::keysOf(const CatalogueEntry& entry) {
    Keys keys;
    keys.name = entry.name.toLower();
    keys.code = entry.code.toLower();
    keys.barcodeKey = product_key::of(entry.barcode);
    keys.codeKey = product_key::of(entry.code);
    if (keys.codeKey == keys.code) keys.codeKey = keys.code;  // one text, shared
    const auto known = _categoryIds.constFind(entry.category);
    if (known != _categoryIds.constEnd()) {
        keys.category = *known;
    } else {
        keys.category = _categoryNames.size();
        _categoryIds.insert(entry.category, keys.category);
        _categoryNames.append(entry.category);
        _categoryLower.append(entry.category.toLower());
        // matches() indexes categoryHits by category number, so the list must grow with
        // _categoryNames or a new item would read past its end.
        _query.categoryHits.append(!_query.text.isEmpty() && _categoryLower.last().contains(_query.text));
        // The chosen category had no number when the query was built, so nothing could match. Its
        // first item gives it one, and the query starts matching by that number.
        if (_query.noCategory && entry.category == _category) {
            _query.noCategory = false;
            _query.category = keys.category;
        }
    }
    return keys;
}

void CatalogItemsModel::setCatalogue(QList<CatalogueEntry> entries, qsizetype wholeSize) {
    beginResetModel();
    _entries = std::move(entries);
    // A catalogue that arrives in parts passes its final size, so later splices find the room
    // already made. A smaller value is raised to the size of the first part.
    wholeSize = std::max(wholeSize, _entries.size());
    _entries.reserve(wholeSize);
    _keys.clear();
    _categoryNames.clear();
    _categoryLower.clear();
    _categoryIds.clear();
    // Built once here, with the category lists just cleared, because keysOf appends to
    // _query.categoryHits and needs that list to start empty.
    _query = queryOf(_category, _search);
    _keys.reserve(wholeSize);
    for (const CatalogueEntry& entry : _entries) _keys.append(keysOf(entry));
    rebuildKeyIndex();
    refreshCategories();
    _query = queryOf(_category, _search);
    _showsAll = takesAll(_query);
    _allRows = _showsAll ? _entries.size() : 0;
    _visible = _showsAll ? QList<qsizetype>{} : visibleFor(_query);
    // The positions held by an unfinished pass belong to the old list.
    _pass.reset();
    endResetModel();
    emit filterApplied();
}

// Checks the whole batch before touching anything, so false means the model is unchanged. Each
// splice is given in positions as they stand after the ones before it: with 10 items, removing 2
// at 8 leaves 8, and a following splice at 9 is refused.
bool CatalogItemsModel::applySplices(const QList<Splice>& splices) {
    qsizetype size = _entries.size();
    for (const Splice& splice : splices) {
        if (splice.at < 0 || splice.remove < 0 || splice.at > size || splice.remove > size - splice.at) return false;
        size += splice.items.size() - splice.remove;
    }
    // Each splice in turn: the entries, their keys, the key index and the
    // rows, prepared for the new items only.
    bool categoriesKept = true;
    for (const Splice& splice : splices) {
        if (splice.remove != splice.items.size()) categoriesKept = false;
        // Must run before applySplice, while _keys still holds the old items. If each replaced
        // item keeps its category, the category list cannot change and its scan is skipped.
        for (qsizetype i = 0; categoriesKept && i < splice.remove; ++i)
            categoriesKept = _categoryNames[_keys[splice.at + i].category] == splice.items[i].category;
        applySplice(splice);
    }
    if (!categoriesKept) refreshCategories();
    // A filter under way looked at items that moved: it starts again over the rows now shown.
    if (_pass) {
        // Cleared first, or passFor would narrow from the old pass and take over its outdated
        // positions.
        _pass.reset();
        _pass = passFor(queryOf(_category, _search));
        schedulePass();
    }
    return true;
}

// The order matters: the index and the rows are worked out from _keys, so both come after the keys
// are spliced, and the old keys are compared before they are overwritten.
void CatalogItemsModel::applySplice(const Splice& splice) {
    const qsizetype count = splice.items.size();
    transaction_window_catalogue::spliceList(_entries, splice.at, splice.remove, count,
                                             [&](qsizetype i) { return splice.items[i]; });
    QList<Keys> added;
    added.reserve(count);
    for (const CatalogueEntry& entry : splice.items) added.append(keysOf(entry));
    // A sale changes the stock of its products: their keys stay as they were.
    bool sameKeys = splice.remove == count;
    for (qsizetype i = 0; sameKeys && i < count; ++i) {
        const Keys& before = _keys[splice.at + i];
        sameKeys = before.barcodeKey == added[i].barcodeKey && before.codeKey == added[i].codeKey;
    }
    transaction_window_catalogue::spliceList(_keys, splice.at, splice.remove, count,
                                             [&](qsizetype i) { return std::move(added[i]); });
    if (!sameKeys) spliceKeyIndex(splice.at, splice.remove, count);
    spliceVisible(splice.at, splice.remove, count);
}

void CatalogItemsModel::rebuildKeyIndex() {
    _keyIndex.clear();
    // As much room as the keys have: a catalogue coming in parts made room for all of them.
    _keyIndex.reserve(size_t(_keys.capacity()) * 2);
    for (qsizetype i = 0; i < _keys.size(); ++i) {
        const Keys& keys = _keys[i];
        if (!keys.barcodeKey.isEmpty()) _keyIndex.push_back({qHash(keys.barcodeKey), i});
        // An item whose barcode and code share one key gets a single ref, and empty keys get none,
        // so an item has at most two.
        if (!keys.codeKey.isEmpty() && keys.codeKey != keys.barcodeKey) _keyIndex.push_back({qHash(keys.codeKey), i});
    }
    std::sort(_keyIndex.begin(), _keyIndex.end());
}

// Expects _keys to hold the new items already. With at 4, remove 2 and count 3, refs to 4 and 5
// are dropped, a ref to 6 becomes 7, and items 4 to 6 are added.
void CatalogItemsModel::spliceKeyIndex(qsizetype at, qsizetype remove, qsizetype count) {
    // The keys of the items taken out go, those after them move by the
    // change of length (their order stays), and the new items' join.
    const qsizetype end = at + remove;
    const qsizetype shift = count - remove;
    // _keys.size() - count is the number of old items left, so the second test asks whether any
    // stand after the splice. Appending at the end skips this walk over the index.
    if (remove > 0 || (shift != 0 && at < _keys.size() - count)) {
        size_t kept = 0;
        for (KeyRef ref : _keyIndex) {
            if (ref.index >= end)
                ref.index += shift;
            else if (ref.index >= at)
                continue;
            _keyIndex[kept++] = ref;
        }
        _keyIndex.resize(kept);
    }
    const size_t before = _keyIndex.size();
    for (qsizetype i = at; i < at + count; ++i) {
        const Keys& keys = _keys[i];
        if (!keys.barcodeKey.isEmpty()) _keyIndex.push_back({qHash(keys.barcodeKey), i});
        if (!keys.codeKey.isEmpty() && keys.codeKey != keys.barcodeKey) _keyIndex.push_back({qHash(keys.codeKey), i});
    }
    // Taken after the push_backs, which may move the storage. The refs before it are still sorted,
    // so only the new ones are sorted and then merged in.
    const auto middle = _keyIndex.begin() + qsizetype(before);
    std::sort(middle, _keyIndex.end());
    std::inplace_merge(_keyIndex.begin(), middle, _keyIndex.end());
}

// Different keys can share a hash, so the key texts are compared too. An item whose two keys
// differ but hash alike has two neighbouring refs; the check against the last one found lists it
// once.
QList<qsizetype> CatalogItemsModel::withKey(const QString& key) const {
    QList<qsizetype> found;
    if (key.isEmpty()) return found;
    const size_t hash = qHash(key);
    const auto first = std::lower_bound(_keyIndex.cbegin(), _keyIndex.cend(), KeyRef{hash, 0});
    for (auto it = first; it != _keyIndex.cend() && it->hash == hash; ++it) {
        const Keys& keys = _keys[it->index];
        if ((keys.barcodeKey == key || keys.codeKey == key) && (found.isEmpty() || found.last() != it->index))
            found.append(it->index);
    }
    return found;  // ascending: the index orders the refs of one hash
}

// Example with _visible [2, 5, 9], at 5, remove 1, count 2 and both new items matching: row 1
// goes, 9 becomes 10, and 5 and 6 are inserted, giving [2, 5, 6, 10]. New items are tested against
// _query, the filter of the rows shown, even while a pass for another filter is running.
void CatalogItemsModel::spliceVisible(qsizetype at, qsizetype remove, qsizetype count) {
    const qsizetype end = at + remove;
    const qsizetype shift = count - remove;
    if (_showsAll) {
        // Every item shows, the new ones too: the rows follow the entries.
        if (shift == 0) {
            if (count > 0) emit dataChanged(index(int(at)), index(int(at + count - 1)));
            return;
        }
        if (remove > 0) {
            beginRemoveRows({}, int(at), int(end - 1));
            _allRows -= remove;
            endRemoveRows();
        }
        if (count > 0) {
            beginInsertRows({}, int(at), int(at + count - 1));
            _allRows += count;
            endInsertRows();
        }
        return;
    }
    // _visible is ascending, so the rows of the replaced range are the ones from firstRow up to,
    // not including, endRow. Both are equal when none of those items was shown.
    const auto firstRow = std::lower_bound(_visible.cbegin(), _visible.cend(), at) - _visible.cbegin();
    const auto endRow = std::lower_bound(_visible.cbegin(), _visible.cend(), end) - _visible.cbegin();
    QList<qsizetype> shown;
    for (qsizetype i = at; i < at + count; ++i)
        if (matches(i, _query)) shown.append(i);
    // The same items replaced where they stand, shown as before: their rows are drawn again.
    if (shift == 0 && shown.size() == endRow - firstRow &&
        std::equal(shown.cbegin(), shown.cend(), _visible.cbegin() + firstRow)) {
        if (!shown.isEmpty()) emit dataChanged(index(int(firstRow)), index(int(endRow - 1)));
        return;
    }
    if (endRow > firstRow) {
        beginRemoveRows({}, int(firstRow), int(endRow - 1));
        _visible.remove(firstRow, endRow - firstRow);
        endRemoveRows();
    }
    // The rows behind the splice keep showing the same items, only the positions stored for them
    // change, so no signal is sent for this.
    if (shift != 0)
        for (qsizetype row = firstRow; row < _visible.size(); ++row) _visible[row] += shift;
    if (!shown.isEmpty()) {
        beginInsertRows({}, int(firstRow), int(firstRow + shown.size() - 1));
        _visible.insert(firstRow, shown.size(), 0);
        std::copy(shown.cbegin(), shown.cend(), _visible.begin() + firstRow);
        endInsertRows();
    }
}

// Lists the categories in the order their first items stand. Going through the items rather than
// _categoryNames leaves out numbers whose items are all gone.
void CatalogItemsModel::refreshCategories() {
    // By the items' numbers: no text compared or hashed per item.
    _categories.clear();
    QList<bool> seen(_categoryNames.size(), false);
    qsizetype left = _categoryNames.size();
    for (const Keys& keys : std::as_const(_keys)) {
        if (seen[keys.category]) continue;
        seen[keys.category] = true;
        _categories.append(_categoryNames[keys.category]);
        // Stops once each numbered category has been seen, often long before the end of a large
        // catalogue.
        if (--left == 0) break;
    }
}

void CatalogItemsModel::setSale(PricingType pricing, Discounts discounts) {
    // No discount is the same as none: most lines have none.
    discounts.removeIf([](const auto& entry) { return entry.value() == std::pair(0.0, 0.0); });
    if (pricing != _pricing) {
        _pricing = pricing;
        _discounts = std::move(discounts);
        visibleDataChanged();
        return;
    }
    if (discounts == _discounts) return;
    // Only the rows of the products whose discount changed are drawn again:
    // a long list redoes the layout of every row it is told about.
    QSet<QString> changed;
    // value() gives a zero pair for a missing product. With zero discounts removed above, a newly
    // discounted product therefore always differs from it. The second loop catches discounts that
    // were taken away.
    for (auto it = discounts.cbegin(); it != discounts.cend(); ++it)
        if (_discounts.value(it.key()) != it.value()) changed.insert(it.key());
    for (auto it = _discounts.cbegin(); it != _discounts.cend(); ++it)
        if (!discounts.contains(it.key())) changed.insert(it.key());
    _discounts = std::move(discounts);
    // Found through the key index: the products changed are few, the rows many.
    for (const QString& code : std::as_const(changed)) {
        const QString key = product_key::of(code);
        // A code without a product key is not in the index, so its rows cannot be looked up and
        // all of them are drawn again.
        if (key.isEmpty()) {
            visibleDataChanged();
            return;
        }
        // Several products can share a key, and a key can come from a barcode, so the code itself
        // is compared as well. Items the filter hides have row -1 and are skipped.
        for (const qsizetype at : withKey(key))
            if (const qsizetype row = rowOf(at); row >= 0 && _entries[at].code == code)
                emit dataChanged(index(int(row)), index(int(row)));
    }
}

// Turns an entry's position into its row, or -1 when it is not shown. The binary search depends on
// _visible staying ascending.
qsizetype CatalogItemsModel::rowOf(qsizetype index) const {
    if (_showsAll) return index >= 0 && index < _allRows ? index : -1;
    const auto it = std::lower_bound(_visible.cbegin(), _visible.cend(), index);
    return it != _visible.cend() && *it == index ? it - _visible.cbegin() : -1;
}

CashSalePopupCatalogItem CatalogItemsModel::item(qsizetype index) const {
    const CatalogueEntry& entry = _entries[index];
    CashSalePopupCatalogItem out;
    out.name = entry.name;
    out.code = entry.code;
    out.barcode = entry.barcode;
    out.category = entry.category;
    // In a wholesale sale a product without a wholesale price gets 0.0, not its retail price.
    out.unitPrice = _pricing == PricingType::wholesale ? entry.wholesalePrice.value_or(0.0) : entry.retailPrice;
    out.retailPrice = entry.retailPrice;
    out.wholesalePrice = entry.wholesalePrice;
    if (const auto found = _discounts.constFind(entry.code); found != _discounts.constEnd()) {
        out.discountPercent = found->first;
        out.discountAmount = found->second;
    }
    out.stockQuantity = entry.stockQuantity;
    return out;
}

void CatalogItemsModel::visibleDataChanged() {
    // With no rows there is no last index to name, so nothing is sent.
    if (visibleCount() > 0) emit dataChanged(index(0), index(visibleCount() - 1));
}

void CatalogItemsModel::setFilter(const QString& category, const QString& searchText) {
    // The raw texts are compared, so "milk" and "milk " count as a change and filter again
    // although both give the same query. An unchanged filter returns without filterApplied.
    if (category == _category && searchText == _search) return;
    _category = category;
    _search = searchText;
    refilter();
}

void CatalogItemsModel::setCurrencyDisplay(const QString& currencyDisplay) {
    if (currencyDisplay == _currencyDisplay) return;
    _currencyDisplay = currencyDisplay;
    visibleDataChanged();
}

// "All" sets no category limit. A category that no item has had gets -1 and noCategory, which
// makes matches() refuse every item instead of showing the whole list.
CatalogItemsModel::Query CatalogItemsModel::queryOf(const QString& category, const QString& searchText) const {
    Query query;
    query.text = searchText.trimmed().toLower();
    // barcode_utils::barcodeMatchesAny over the item's barcode and code: two
    // texts match exactly when their product keys are the same.
    query.key = product_key::of(query.text);
    if (category != QLatin1String("All")) {
        query.category = _categoryIds.value(category, -1);
        query.noCategory = query.category < 0;
    }
    query.categoryHits.reserve(_categoryLower.size());
    // Each category name is searched once here, so matches() only reads a flag per item.
    for (const QString& name : _categoryLower) query.categoryHits.append(!query.text.isEmpty() && name.contains(query.text));
    return query;
}

// The category limit comes first. The text may then be part of the category name, the item's name
// or its code, while a barcode counts only when its whole product key is equal: part of a barcode
// finds nothing.
bool CatalogItemsModel::matches(qsizetype index, const Query& query) const {
    const Keys& keys = _keys[index];
    if (query.noCategory || (query.category >= 0 && keys.category != query.category)) return false;
    return query.text.isEmpty() || query.categoryHits[keys.category] || keys.name.contains(query.text) ||
           keys.code.contains(query.text) ||
           (!query.key.isEmpty() && (keys.barcodeKey == query.key || keys.codeKey == query.key));
}

// Scans the whole list in one go, without turns. The result is ascending, as the binary searches
// over _visible need.
QList<qsizetype> CatalogItemsModel::visibleFor(const Query& query) const {
    QList<qsizetype> visible;
    for (qsizetype i = 0; i < _entries.size(); ++i)
        if (matches(i, query)) visible.append(i);
    return visible;
}

bool CatalogItemsModel::narrows(const Query& query, const Query& before) {
    // A longer text of the same category shows a part of what the shorter one
    // did, but for items found by their product key alone.
    return !before.text.isEmpty() && query.text.contains(before.text) && query.category == before.category &&
           query.noCategory == before.noCategory;
}

// Picks the smallest set of items to look at. A pass reads its candidates first and then the
// entries from restFrom to the end; restFrom at the list's size means there is no such tail.
CatalogItemsModel::FilterPass CatalogItemsModel::passFor(Query query) const {
    FilterPass pass;
    pass.restFrom = _entries.size();
    if (_pass && narrows(query, _pass->query)) {
        // Keys typed faster than a pass ends: each looks at less.
        const FilterPass& before = *_pass;
        // What the old pass found stays ahead of what it had not reached, so the order stays
        // ascending. If it had looked at 5000 of 20000 entries and found 40, the new pass looks at
        // those 40 and then goes on from entry 5000.
        pass.candidates = before.found;
        if (before.next < before.candidates.size()) {
            pass.candidates.append(before.candidates.sliced(before.next));
            pass.restFrom = before.restFrom;
        } else {
            // The old pass had used up its candidates, so the steps beyond them are how far it got
            // into its tail.
            pass.restFrom = before.restFrom + (before.next - before.candidates.size());
        }
        // Narrowing alone would lose these: an item whose barcode is "1234" does not match "123"
        // by that barcode, yet must appear once the text is complete.
        pass.byKey = withKey(query.key);
    } else if (narrows(query, _query)) {
        pass.candidates = _visible;
        pass.byKey = withKey(query.key);
    } else if (takesAll(query)) {
        pass.all = true;  // no item to look at
    } else {
        pass.restFrom = 0;
    }
    pass.query = std::move(query);
    return pass;
}

void CatalogItemsModel::refilter() {
    // passFor reads the pass still in _pass, which is replaced only after it returns.
    _pass = passFor(queryOf(_category, _search));
    // The key's own turn takes a short pass whole; a longer one starts on the
    // next turn, so keys that come together (a scanner's) are filtered once.
    if (lengthOf(*_pass) > kPassCheck) schedulePass();
    else continuePass();
}

void CatalogItemsModel::continuePass() {
    // The timer can still fire after a short pass has finished at once or setCatalogue has dropped
    // the pass.
    if (!_pass) return;
    FilterPass& pass = *_pass;
    const qsizetype listed = pass.candidates.size();
    const qsizetype size = lengthOf(pass);
    const qsizetype end = std::min(size, pass.next + _passSize);
    // Stops early when a slow part of the catalogue took this turn's time.
    QElapsedTimer turn;
    turn.start();
    // The clock is read once per slice of kPassCheck items rather than for each item, so a turn
    // can run over its time by up to one slice.
    while (pass.next < end && turn.nsecsElapsed() < kPassTime.count()) {
        const qsizetype sliceEnd = std::min(end, pass.next + kPassCheck);
        for (; pass.next < sliceEnd; ++pass.next) {
            // Maps a step of the pass to an entry: with 40 candidates and restFrom 5000, step 39
            // is the last candidate and step 40 is entry 5000.
            const qsizetype i = pass.next < listed ? pass.candidates[pass.next] : pass.restFrom + pass.next - listed;
            if (matches(i, pass.query)) pass.found.append(i);
        }
    }
    if (pass.next < size) {
        schedulePass();
        return;
    }
    if (pass.all) {
        // pass refers into _pass, so the query is moved out before the reset ends its life.
        _query = std::move(pass.query);
        _pass.reset();
        if (!_showsAll) {
            beginResetModel();
            _showsAll = true;
            _allRows = _entries.size();
            _visible = {};
            endResetModel();
        }
        emit filterApplied();
        return;
    }
    QList<qsizetype> visible = std::move(pass.found);
    if (!pass.byKey.isEmpty()) {
        QList<qsizetype> byKey;
        // The index knows nothing of the category limit, so these items still have to pass
        // matches().
        for (const qsizetype i : std::as_const(pass.byKey))
            if (matches(i, pass.query)) byKey.append(i);
        QList<qsizetype> merged;
        merged.reserve(visible.size() + byKey.size());
        // Both lists must be ascending. An item found both ways is kept once: [3, 8] and [8, 12]
        // give [3, 8, 12].
        std::set_union(visible.cbegin(), visible.cend(), byKey.cbegin(), byKey.cend(), std::back_inserter(merged));
        visible = std::move(merged);
    }
    // Replaced only now, together with the rows, because spliceVisible and searchPick take _query
    // as the filter behind the rows shown.
    _query = std::move(pass.query);
    _pass.reset();
    // Equal rows are left alone, as a reset makes views drop their selection and current item.
    // _showsAll has to be tested too: _visible is empty then, and a search without hits would look
    // unchanged.
    if (_showsAll || visible != _visible) {
        beginResetModel();
        _showsAll = false;
        _allRows = 0;
        _visible = std::move(visible);
        endResetModel();
    }
    emit filterApplied();
}

void CatalogItemsModel::schedulePass() {
    if (!_passTimer.isActive()) _passTimer.start();
}

// Picks the item for a text without waiting for a pass. An item with the exact product key wins
// over partial matches, within the chosen category.
std::optional<CashSalePopupCatalogItem> CatalogItemsModel::searchPick(const QString& text) const {
    const Query query = queryOf(_category, text);
    for (const qsizetype index : withKey(product_key::of(text)))
        if (matches(index, query)) return item(index);
    // When the rows shown already answer this query, the first row is the pick. Otherwise, as when
    // a pass is still running, the entries are searched directly for the first match.
    if (query.text == _query.text && query.category == _query.category && query.noCategory == _query.noCategory) {
        if (visibleCount() == 0) return std::nullopt;
        return item(itemAt(0));
    }
    for (qsizetype i = 0; i < _entries.size(); ++i)
        if (matches(i, query)) return item(i);
    return std::nullopt;
}

int CatalogItemsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the root has rows, so a valid parent has none.
    return parent.isValid() ? 0 : visibleCount();
}

QVariant CatalogItemsModel::data(const QModelIndex& index, int role) const {
    // A splice shortens _entries before the rows follow, so a view asking in between can hold a
    // position past the end and gets an empty value.
    if (!index.isValid() || index.row() >= visibleCount() || itemAt(index.row()) >= _entries.size()) return {};
    const CatalogueEntry& entry = _entries[itemAt(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return entry.name;
    case Qt::ToolTipRole:
        return entry.code + QStringLiteral(" • Stock ") + QString::number(entry.stockQuantity);
    // This is the row, not the position in _entries that item() takes; itemAt() turns one into the
    // other.
    case ItemRole:
        return index.row();
    default:
        return {};
    }
}

}  // namespace quorvel_app::pos::ui
