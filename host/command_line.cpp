/*
 * Decodes arguments from index 1; a lone program name gives an empty list.
 */
#include "host/command_line.h"

#include <QFile>

namespace host {

QStringList commandLineArgumentsUtf8(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QFile::decodeName(argv[i]));
    return arguments;
}

}  // namespace host
