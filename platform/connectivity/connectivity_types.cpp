/*
 * Turns lists of connection kinds into the value form that travels on a channel, reads them back,
 * and tells whether such a list means offline. One name table serves both directions, so the kinds
 * listed there survive a round trip. Reading is lenient about unfamiliar names but strict about
 * the shape of the value.
 */
#include "platform/connectivity/connectivity_types.h"

#include <algorithm>
#include <array>

namespace connectivity {

namespace {

struct Entry {
    ConnectivityResult result;
    const char* name;
};
// Searched by value, so the row order is free. A kind without a row here would be sent as "other"
// and read back as that.
constexpr std::array<Entry, 7> kNames{{{ConnectivityResult::bluetooth, "bluetooth"},
                                       {ConnectivityResult::wifi, "wifi"},
                                       {ConnectivityResult::ethernet, "ethernet"},
                                       {ConnectivityResult::mobile, "mobile"},
                                       {ConnectivityResult::none, "none"},
                                       {ConnectivityResult::vpn, "vpn"},
                                       {ConnectivityResult::other, "other"}}};

}  // namespace

QString connectivityResultName(ConnectivityResult result) {
    for (const Entry& e : kNames)
        if (e.result == result) return QString::fromLatin1(e.name);
    return QStringLiteral("other");
}

ConnectivityResult connectivityResultFromName(const QString& name) {
    for (const Entry& e : kNames)
        if (name == QLatin1String(e.name)) return e.result;
    return ConnectivityResult::other;
}

bool isOffline(const QList<ConnectivityResult>& results) {
    // Any kind besides none makes the device online: [none, vpn] gives false. On an empty range
    // all_of is true.
    return std::all_of(results.begin(), results.end(),
                       [](ConnectivityResult r) { return r == ConnectivityResult::none; });
}

engine::EncodableValue toEncodable(const QList<ConnectivityResult>& results) {
    engine::EncodableList list;
    for (ConnectivityResult r : results) list.emplace_back(connectivityResultName(r));
    return engine::EncodableValue(std::move(list));
}

std::optional<QList<ConnectivityResult>> resultsFromEncodable(const engine::EncodableValue& value) {
    const engine::EncodableList* list = value.ifList();
    if (!list) return std::nullopt;
    QList<ConnectivityResult> results;
    for (const engine::EncodableValue& entry : *list) {
        const QString* name = entry.ifText();
        // One entry that is not text rejects the whole list, while an unknown text does not:
        // ["wifi", "x"] gives [wifi, other], but ["wifi", 3] gives nothing.
        if (!name) return std::nullopt;
        results.append(connectivityResultFromName(*name));
    }
    return results;
}

}  // namespace connectivity
