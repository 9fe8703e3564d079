#pragma once

#include <QStringList>

namespace host {

// The program's arguments after its own name, in order and as given, as the
// app receives them (UTF-8 texts at the engine's entry). Read from main's own
// argv before the application object exists: Qt takes its options ("-style",
// "-reverse", "-session", ...) out of the argv it is handed.
QStringList commandLineArgumentsUtf8(int argc, const char* const* argv);

}  // namespace host
