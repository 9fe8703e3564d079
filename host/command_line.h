#pragma once

#include <QStringList>

namespace host {

// The program's arguments after its own name, in order, as the app receives
// them (UTF-8 texts at the engine's entry).
QStringList CommandLineArgumentsUtf8();

}  // namespace host
