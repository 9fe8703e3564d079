#pragma once

#include <QString>

namespace auth_bridge {

// The bridge's diagnostic log, so the steps of a sign-in and of its delivery
// to the platform thread can be followed afterwards.
inline const QString kTraceLogFileName = QStringLiteral("stallwick_firebase_auth_trace.log");

// The trace file in the user's data folder ($APPDATA, else the generic data
// location) under "Quorvel Apps/Quorvel POS/logs"; empty when there is none.
// The folders are made owner-only and the file 0600, never through a link.
QString traceLogPath();

// Appends "<milliseconds since the machine started> <message>" as one line to
// the trace file, from any thread, under one process-wide lock (the file is
// opened and closed for every line and never truncated). A file that cannot
// be written is ignored. `message` is one of the bridge's fixed step texts:
// never a password, token, address or other value of a request.
void traceLog(const QString& message);

}  // namespace auth_bridge
