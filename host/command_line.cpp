#include "host/command_line.h"

#include <QCoreApplication>

namespace host {

QStringList CommandLineArgumentsUtf8() { return QCoreApplication::arguments().mid(1); }

}  // namespace host
