#include "platform/cloud_processing/receipts.h"

#include "platform/runtime/product_code.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace cloud_processing::receipts {

namespace {

// A purchase order line's product, as a till matches a line to a product:
// its code (in the one form codes are compared in), else its name.
QString lineKey(const MapFieldValue& line) {
    const QString code = rt::product_code::key(textOf(line, QStringLiteral("productCode")));
    return code.isEmpty() ? QStringLiteral("name:") + textOf(line, QStringLiteral("productName")).trimmed().toLower()
                          : code;
}

// The receipt `receiptId` of the order the till sent with the command; empty
// when it sent none.
MapFieldValue sentReceipt(const MapFieldValue& data, const QString& receiptId) {
    for (const FieldValue& receipt : listOf(mapOf(data, QStringLiteral("relatedDocument")), QStringLiteral("receipts")))
        if (receipt.isMap() && textOf(receipt.asMap(), QStringLiteral("id")) == receiptId) return receipt.asMap();
    return {};
}

// Each order line's received quantity as the order holds it: what the
// receipts brought of its product, filling the lines of one product in order,
// and never less than the line records itself. A till's save of an older copy
// of the order can reset its lines, never its receipts, which only the
// processing writes.
std::vector<std::int64_t> receivedQuantities(const std::vector<FieldValue>& lines,
                                             const std::vector<FieldValue>& receipts) {
    QHash<QString, std::int64_t> brought;
    for (const FieldValue& receipt : receipts)
        if (receipt.isMap())
            for (const FieldValue& line : listOf(receipt.asMap(), QStringLiteral("lines")))
                if (line.isMap())
                    brought[lineKey(line.asMap())] +=
                        std::max<std::int64_t>(0, countOf(line.asMap(), QStringLiteral("quantity")));
    QHash<QString, std::vector<size_t>> linesByKey;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].isMap()) linesByKey[lineKey(lines[i].asMap())].push_back(i);
    std::vector<std::int64_t> received(lines.size(), 0);
    for (auto it = linesByKey.cbegin(); it != linesByKey.cend(); ++it) {
        std::int64_t left = brought.value(it.key());
        for (size_t n = 0; n < it->size(); ++n) {
            const MapFieldValue& line = lines[(*it)[n]].asMap();
            const std::int64_t ordered = std::max<std::int64_t>(0, countOf(line, QStringLiteral("quantity")));
            const std::int64_t share = n + 1 == it->size() ? left : std::min(left, ordered);
            left -= share;
            received[(*it)[n]] = std::max(share, countOf(line, QStringLiteral("receivedQuantity")));
        }
    }
    return received;
}

// A transfer line's units still in transit.
std::int64_t inTransit(const MapFieldValue& line) {
    return std::max<std::int64_t>(0, countOf(line, QStringLiteral("dispatchedQuantity")) -
                                         countOf(line, QStringLiteral("receivedQuantity")));
}

}  // namespace

Receipt deliver(const MapFieldValue& order, const MapFieldValue& data, const QString& user, const rt::Timestamp& at) {
    const MapFieldValue operation = mapOf(data, QStringLiteral("operation"));
    const QString receiptId = textOf(operation, QStringLiteral("receiptId"));
    std::vector<FieldValue> receipts;
    for (const FieldValue& receipt : listOf(order, QStringLiteral("receipts")))
        if (!(receipt.isMap() && textOf(receipt.asMap(), QStringLiteral("id")) == receiptId)) receipts.push_back(receipt);

    const std::vector<FieldValue> lines = listOf(order, QStringLiteral("lines"));
    std::vector<std::int64_t> received = receivedQuantities(lines, receipts);
    QHash<QString, std::vector<size_t>> linesByKey;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].isMap()) linesByKey[lineKey(lines[i].asMap())].push_back(i);
    auto ordered = [&](size_t i) { return std::max<std::int64_t>(0, countOf(lines[i].asMap(), QStringLiteral("quantity"))); };
    auto linesWithReceived = [&] {
        std::vector<FieldValue> out = lines;
        bool changed = false;
        for (size_t i = 0; i < out.size(); ++i) {
            if (!out[i].isMap()) continue;
            MapFieldValue line = out[i].asMap();
            const FieldValue* stored = field(line, QStringLiteral("receivedQuantity"));
            changed = changed || !stored || !stored->isInt() || stored->asInt() != received[i];
            line[QStringLiteral("receivedQuantity")] = FieldValue::fromInt(received[i]);
            out[i] = FieldValue::fromMap(std::move(line));
        }
        return std::pair{FieldValue::fromArray(std::move(out)), changed};
    };

    // The delivery by product, in the order of its lines.
    QStringList keys;
    QHash<QString, std::int64_t> deliveredByKey;
    QHash<QString, QString> names;
    for (const FieldValue& item : listOf(operation, QStringLiteral("lines"))) {
        if (!item.isMap()) continue;
        const QString key = lineKey(item.asMap());
        if (!deliveredByKey.contains(key)) {
            keys.append(key);
            names.insert(key, textOf(item.asMap(), QStringLiteral("productName")));
        }
        deliveredByKey[key] += std::max<std::int64_t>(0, countOf(item.asMap(), QStringLiteral("quantity")));
    }
    for (const QString& key : std::as_const(keys)) {
        std::int64_t outstanding = 0;
        QString name = names.value(key);
        for (const size_t i : linesByKey.value(key)) {
            outstanding += std::max<std::int64_t>(0, ordered(i) - received[i]);
            if (name.isEmpty()) name = textOf(lines[i].asMap(), QStringLiteral("productName"));
        }
        if (deliveredByKey.value(key) > outstanding) {
            Receipt refused{QStringLiteral("The delivery for %1 cannot exceed %2.").arg(name).arg(outstanding), {}};
            if (auto [repaired, changed] = linesWithReceived(); changed)
                refused.update.emplace(QStringLiteral("lines"), std::move(repaired));
            return refused;
        }
    }

    for (const QString& key : std::as_const(keys)) {
        std::int64_t left = deliveredByKey.value(key);
        for (const size_t i : linesByKey.value(key)) {
            const std::int64_t take = std::min(left, std::max<std::int64_t>(0, ordered(i) - received[i]));
            received[i] += take;
            left -= take;
        }
    }
    std::int64_t allOrdered = 0;
    std::int64_t allReceived = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].isMap()) continue;
        allOrdered += ordered(i);
        allReceived += received[i];
    }
    const QString status = allReceived == 0          ? QStringLiteral("ordered")
                           : allReceived < allOrdered ? QStringLiteral("partiallyReceived")
                                                      : QStringLiteral("received");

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
    return {{}, {{QStringLiteral("lines"), linesWithReceived().first},
                 {QStringLiteral("receipts"), FieldValue::fromArray(std::move(receipts))},
                 {QStringLiteral("status"), FieldValue::fromString(status)}}};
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
