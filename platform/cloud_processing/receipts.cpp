#include "platform/cloud_processing/receipts.h"

#include "platform/runtime/product_code.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace cloud_processing::receipts {

namespace {

using Units = QHash<QString, std::int64_t>;

// A purchase order line's product, as a till matches a line to a product:
// its code (in the one form codes are compared in), else its name.
QString lineKey(const MapFieldValue& line) {
    const QString code = rt::product_code::key(textOf(line, QStringLiteral("productCode")));
    return code.isEmpty() ? QStringLiteral("name:") + textOf(line, QStringLiteral("productName")).trimmed().toLower()
                          : code;
}

std::int64_t unitsOf(const MapFieldValue& map, const QString& key) {
    return std::max<std::int64_t>(0, countOf(map, key));
}

// The receipt `receiptId` of the order the till sent with the command; empty
// when it sent none.
MapFieldValue sentReceipt(const MapFieldValue& data, const QString& receiptId) {
    for (const FieldValue& receipt : listOf(mapOf(data, QStringLiteral("relatedDocument")), QStringLiteral("receipts")))
        if (receipt.isMap() && textOf(receipt.asMap(), QStringLiteral("id")) == receiptId) return receipt.asMap();
    return {};
}

// What the receipts brought of each product.
Units broughtBy(const std::vector<FieldValue>& receipts) {
    Units brought;
    for (const FieldValue& receipt : receipts)
        if (receipt.isMap())
            for (const FieldValue& line : listOf(receipt.asMap(), QStringLiteral("lines")))
                if (line.isMap()) brought[lineKey(line.asMap())] += unitsOf(line.asMap(), QStringLiteral("quantity"));
    return brought;
}

// The earlier units the order keeps; none while the processing never settled it.
std::optional<Units> earlierUnits(const MapFieldValue& order) {
    const FieldValue* stored = field(order, kEarlierReceipts);
    if (!stored || !stored->isArray()) return std::nullopt;
    Units earlier;
    for (const FieldValue& entry : stored->asArray())
        if (entry.isMap())
            earlier[textOf(entry.asMap(), QStringLiteral("product"))] += unitsOf(entry.asMap(), QStringLiteral("quantity"));
    return earlier;
}

// What an order's lines said was received beyond what its receipts brought,
// by product: stock received before orders kept receipts.
Units unaccounted(const std::vector<FieldValue>& lines, const Units& brought) {
    Units said;
    for (const FieldValue& line : lines)
        if (line.isMap()) said[lineKey(line.asMap())] += unitsOf(line.asMap(), QStringLiteral("receivedQuantity"));
    Units beyond;
    for (auto it = said.cbegin(); it != said.cend(); ++it)
        if (it.value() > brought.value(it.key())) beyond.insert(it.key(), it.value() - brought.value(it.key()));
    return beyond;
}

FieldValue earlierEntries(const Units& earlier) {
    QStringList keys = earlier.keys();
    keys.sort();
    std::vector<FieldValue> entries;
    for (const QString& key : std::as_const(keys))
        entries.push_back(FieldValue::fromMap({{QStringLiteral("product"), FieldValue::fromString(key)},
                                               {QStringLiteral("quantity"), FieldValue::fromInt(earlier.value(key))}}));
    return FieldValue::fromArray(std::move(entries));
}

// A transfer line's units still in transit.
std::int64_t inTransit(const MapFieldValue& line) {
    return std::max<std::int64_t>(0, countOf(line, QStringLiteral("dispatchedQuantity")) -
                                         countOf(line, QStringLiteral("receivedQuantity")));
}

std::int64_t orderedOf(const FieldValue& line) {
    return line.isMap() ? unitsOf(line.asMap(), QStringLiteral("quantity")) : 0;
}

// An order's received quantities and status, as the processing works them out.
struct Settlement {
    std::vector<FieldValue> lines;
    QHash<QString, std::vector<size_t>> linesByKey;
    std::vector<std::int64_t> received;  // per line
    Units earlier;
    bool earlierKept = false;  // the order holds its earlier units already

    Settlement(const MapFieldValue& order, const std::vector<FieldValue>& receipts)
        : lines(listOf(order, QStringLiteral("lines"))) {
        Units brought = broughtBy(receipts);
        const std::optional<Units> kept = earlierUnits(order);
        earlierKept = kept.has_value();
        earlier = kept ? *kept : unaccounted(lines, brought);
        for (auto it = earlier.cbegin(); it != earlier.cend(); ++it) brought[it.key()] += it.value();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].isMap()) linesByKey[lineKey(lines[i].asMap())].push_back(i);
        // The lines of one product fill in order; the last takes what is left.
        received.assign(lines.size(), 0);
        for (auto it = linesByKey.cbegin(); it != linesByKey.cend(); ++it) {
            std::int64_t left = brought.value(it.key());
            for (size_t n = 0; n < it->size(); ++n) {
                const size_t i = (*it)[n];
                const std::int64_t share = n + 1 == it->size() ? left : std::min(left, orderedOf(lines[i]));
                left -= share;
                received[i] = share;
            }
        }
    }

    std::int64_t outstanding(const QString& key) const {
        std::int64_t left = 0;
        for (const size_t i : linesByKey.value(key)) left += std::max<std::int64_t>(0, orderedOf(lines[i]) - received[i]);
        return left;
    }

    // Received once no line lacks anything: units beyond one line (a till
    // that held an older copy ordered it down below what came) do not make
    // up for another line still short, which stays open to receive.
    QString status() const {
        bool got = false;
        bool lacking = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            got = got || received[i] > 0;
            lacking = lacking || received[i] < orderedOf(lines[i]);
        }
        return !got ? QStringLiteral("ordered") : lacking ? QStringLiteral("partiallyReceived") : QStringLiteral("received");
    }

    // The lines with their received quantities, and whether any differs from what they held.
    std::pair<FieldValue, bool> settledLines() const {
        std::vector<FieldValue> out = lines;
        bool changed = false;
        for (size_t i = 0; i < out.size(); ++i) {
            if (!out[i].isMap()) continue;
            MapFieldValue line = out[i].asMap();
            // A line that holds none has received nothing.
            const FieldValue* stored = field(line, QStringLiteral("receivedQuantity"));
            changed = changed || (stored ? !stored->isInt() || stored->asInt() != received[i] : received[i] != 0);
            line[QStringLiteral("receivedQuantity")] = FieldValue::fromInt(received[i]);
            out[i] = FieldValue::fromMap(std::move(line));
        }
        return {FieldValue::fromArray(std::move(out)), changed};
    }

    // The fields that differ from `order`.
    MapFieldValue update(const MapFieldValue& order) const {
        MapFieldValue fields;
        if (auto [settled, changed] = settledLines(); changed) fields.emplace(QStringLiteral("lines"), std::move(settled));
        const FieldValue* stored = field(order, QStringLiteral("status"));
        if (const QString now = status(); !stored || !stored->isString() || stored->asString() != now)
            fields.emplace(QStringLiteral("status"), FieldValue::fromString(now));
        if (keepsEarlier()) fields.emplace(kEarlierReceipts, earlierEntries(earlier));
        return fields;
    }

    // Whether the earlier units are to be kept now: units the order's lines
    // said were received beyond its receipts, met for the first time. (None
    // need no keeping: lines settled from receipts alone say no more.)
    bool keepsEarlier() const {
        if (earlierKept) return false;
        for (const std::int64_t units : earlier)
            if (units > 0) return true;
        return false;
    }
};

}  // namespace

MapFieldValue settle(const MapFieldValue& order) {
    return Settlement(order, listOf(order, QStringLiteral("receipts"))).update(order);
}

Receipt deliver(const MapFieldValue& order, const QString& orderId, const MapFieldValue& data, const QString& user,
                const rt::Timestamp& at) {
    const MapFieldValue operation = mapOf(data, QStringLiteral("operation"));
    const QString receiptId = textOf(operation, QStringLiteral("receiptId"));
    const QString shownId = textOf(order, QStringLiteral("id")).isEmpty() ? orderId : textOf(order, QStringLiteral("id"));
    std::vector<FieldValue> receipts = listOf(order, QStringLiteral("receipts"));
    if (receiptId.trimmed().isEmpty())
        return {QStringLiteral("A purchase receipt must have an id."), settle(order)};
    for (const FieldValue& receipt : receipts)
        if (receipt.isMap() && textOf(receipt.asMap(), QStringLiteral("id")) == receiptId)
            return {QStringLiteral("Receipt %1 is already recorded on purchase order %2.").arg(receiptId, shownId),
                    settle(order)};

    // The delivery by product, in the order of its lines.
    const Settlement before(order, receipts);
    QStringList keys;
    Units deliveredByKey;
    QHash<QString, QString> names;
    for (const FieldValue& item : listOf(operation, QStringLiteral("lines"))) {
        if (!item.isMap()) continue;
        const QString key = lineKey(item.asMap());
        if (!deliveredByKey.contains(key)) {
            keys.append(key);
            names.insert(key, textOf(item.asMap(), QStringLiteral("productName")));
        }
        deliveredByKey[key] += unitsOf(item.asMap(), QStringLiteral("quantity"));
    }
    for (const QString& key : std::as_const(keys)) {
        QString name = names.value(key);
        for (const size_t i : before.linesByKey.value(key))
            if (name.isEmpty()) name = textOf(before.lines[i].asMap(), QStringLiteral("productName"));
        const std::int64_t outstanding = before.outstanding(key);
        if (deliveredByKey.value(key) > outstanding)
            return {QStringLiteral("The delivery for %1 cannot exceed %2.").arg(name).arg(outstanding), before.update(order)};
    }

    const MapFieldValue sent = sentReceipt(data, receiptId);
    const QString receivedBy = textOf(sent, QStringLiteral("receivedBy")).trimmed();
    receipts.push_back(FieldValue::fromMap({
        {QStringLiteral("id"), FieldValue::fromString(receiptId)},
        {QStringLiteral("location"), FieldValue::fromString(textOf(operation, QStringLiteral("location")))},
        {QStringLiteral("lines"), withTimestamps(FieldValue::fromArray(listOf(operation, QStringLiteral("lines"))))},
        {QStringLiteral("receivedAt"),
         FieldValue::fromTimestamp(instantOf(field(sent, QStringLiteral("receivedAt"))).value_or(at))},
        {QStringLiteral("receivedBy"), FieldValue::fromString(receivedBy.isEmpty() ? user : receivedBy)},
    }));
    // What the order held beyond its receipts stays as it was settled before this delivery.
    MapFieldValue withEarlier = order;
    withEarlier[kEarlierReceipts] = earlierEntries(before.earlier);
    const Settlement after(withEarlier, receipts);
    MapFieldValue update{{QStringLiteral("lines"), after.settledLines().first},
                         {QStringLiteral("receipts"), FieldValue::fromArray(std::move(receipts))},
                         {QStringLiteral("status"), FieldValue::fromString(after.status())}};
    if (before.keepsEarlier()) update.emplace(kEarlierReceipts, earlierEntries(before.earlier));
    return {{}, std::move(update)};
}

Receipt receiveTransfer(const MapFieldValue& transfer, const QString& transferId, const MapFieldValue& data,
                        const Landing& landing) {
    const QString shownId = textOf(transfer, QStringLiteral("id")).isEmpty() ? transferId
                                                                              : textOf(transfer, QStringLiteral("id"));
    const bool toWarehouse = textOf(transfer, QStringLiteral("direction")) == QLatin1String("shopToWarehouse");
    if ((toWarehouse && landing.shop != 0) || (!toWarehouse && landing.warehouse != 0))
        return {QStringLiteral("The goods of transfer %1 go to the %2.")
                    .arg(shownId, toWarehouse ? QStringLiteral("warehouse") : QStringLiteral("shop")),
                {}};

    std::vector<FieldValue> lines = listOf(transfer, QStringLiteral("lines"));
    QHash<QString, std::vector<size_t>> linesByCode;
    std::int64_t outstanding = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].isMap()) continue;
        linesByCode[rt::product_code::key(textOf(lines[i].asMap(), QStringLiteral("productCode")))].push_back(i);
        outstanding += inTransit(lines[i].asMap());
    }

    // The receipt by product code (as the till sent it, for the reasons;
    // matched by its key); units of 0 bring nothing.
    QStringList codes;
    QHash<QString, QString> sentCode;
    QHash<QString, std::int64_t> brought;
    for (const auto& [sent, quantity] : mapOf(mapOf(data, QStringLiteral("operation")), QStringLiteral("received"))) {
        const std::int64_t units = std::max<std::int64_t>(0, wholeNumber(&quantity).value_or(0));
        if (units == 0) continue;
        const QString code = rt::product_code::key(sent);
        if (!brought.contains(code)) {
            codes.append(code);
            sentCode.insert(code, sent);
        }
        brought[code] += units;
    }
    if (!codes.isEmpty() && outstanding == 0)
        return {QStringLiteral("Transfer %1 has already been received in full.").arg(shownId), {}};
    for (const QString& code : std::as_const(codes)) {
        const std::vector<size_t> matching = linesByCode.value(code);
        if (matching.empty())
            return {QStringLiteral("Transfer %1 has no line for %2.").arg(shownId, sentCode.value(code)), {}};
        std::int64_t left = 0;
        QString name;
        for (const size_t i : matching) {
            left += inTransit(lines[i].asMap());
            if (name.isEmpty()) name = textOf(lines[i].asMap(), QStringLiteral("productName")).trimmed();
        }
        if (brought.value(code) > left)
            return {QStringLiteral("The receipt for %1 cannot exceed the %2 still in transit.")
                        .arg(name.isEmpty() ? sentCode.value(code) : name)
                        .arg(left),
                    {}};
    }

    // Taken: the lines of a code fill in order.
    bool complete = true;
    bool any = false;
    for (FieldValue& item : lines) {
        if (!item.isMap()) continue;
        MapFieldValue line = item.asMap();
        const QString code = rt::product_code::key(textOf(line, QStringLiteral("productCode")));
        const std::int64_t take = std::min(brought.value(code), inTransit(line));
        brought[code] -= take;
        const std::int64_t now = countOf(line, QStringLiteral("receivedQuantity")) + take;
        line[QStringLiteral("receivedQuantity")] = FieldValue::fromInt(now);
        complete = complete && now >= countOf(line, QStringLiteral("dispatchedQuantity"));
        any = any || now > 0;
        item = FieldValue::fromMap(std::move(line));
    }
    const QString status = complete ? QStringLiteral("received")
                           : any    ? QStringLiteral("partiallyReceived")
                                    : QStringLiteral("dispatched");
    const MapFieldValue sent = mapOf(data, QStringLiteral("relatedDocument"));
    const std::optional<rt::Timestamp> updatedAt = instantOf(field(sent, QStringLiteral("updatedAt")));
    return {{},
            {{QStringLiteral("lines"), FieldValue::fromArray(std::move(lines))},
             {QStringLiteral("status"), FieldValue::fromString(status)},
             {QStringLiteral("updatedAt"),
              updatedAt ? FieldValue::fromTimestamp(*updatedAt) : FieldValue::serverTimestamp()}}};
}

}  // namespace cloud_processing::receipts
