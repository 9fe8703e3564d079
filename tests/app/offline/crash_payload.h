#pragma once

#include <QString>

// The text the crash-test writer stores as its write number `sequence`: tens
// of kilobytes, so a kill often lands in the middle of a file, and different
// from every other number's text all the way through, so any mix of two
// writes is caught.
inline QString crashPayload(qint64 sequence) {
    const QString unit = QStringLiteral("%1,").arg(sequence);
    const qsizetype length = 20'000 + (sequence % 7) * 3'000;
    QString fill;
    fill.reserve(length + unit.size());
    while (fill.size() < length) fill += unit;
    return QStringLiteral("{\"seq\":%1,\"fill\":\"%2\",\"end\":%1}").arg(sequence).arg(fill);
}
