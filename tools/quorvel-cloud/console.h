#pragma once

#include <QString>

#include <optional>

// What the cloud tool needs of the terminal and of the system's stop
// requests, in one place per system: POSIX, Windows, and a plain fallback.
namespace console {

// A line of standard input after `prompt`; on a terminal the typed text is
// not echoed. Nothing at end of input.
std::optional<QString> readHiddenLine(const QString& prompt);

// Ctrl+C and termination requests, taken over for a long-running command.
// Call holdStopRequests() at the start of main, before any thread exists,
// so that every thread leaves them to waitForStopRequest().
void holdStopRequests();
// Blocks until Ctrl+C or a termination request arrives.
void waitForStopRequest();

}  // namespace console
