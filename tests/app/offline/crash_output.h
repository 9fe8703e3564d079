#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace quorvel_app::offline {

// The number on the last whole line a crash-test child printed before it was
// killed, if any (the last piece is empty or a line the kill cut off).
inline std::optional<qint64> lastReportedNumber(const QByteArray& output) {
    const QList<QByteArray> lines = output.split('\n');
    for (qsizetype i = lines.size() - 2; i >= 0; --i)
        if (!lines[i].isEmpty()) return lines[i].toLongLong();
    return std::nullopt;
}

}  // namespace quorvel_app::offline
