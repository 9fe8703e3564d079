/*
 * Loads the CUPS client library at run time and fills a table of its functions. A missing library
 * or function throws rt::Error, so a table that get() returns has no null entries.
 */
#include "platform/printing/cups_library.h"

#include "platform/runtime/errors.h"

#include <QLibrary>

namespace printing {

namespace {

// The type comes from the field, which the header declares from the CUPS prototype. The compiler
// cannot check that name and field belong together.
template <typename Function>
void resolve(QLibrary& library, const char* name, Function& into) {
    into = reinterpret_cast<Function>(library.resolve(name));
    if (!into)
        throw rt::Error(QStringLiteral("The print system's library has no %1: %2")
                            .arg(QString::fromLatin1(name), library.errorString()));
}

CupsLibrary load() {
    // Never unloaded: its functions stay in use until the program ends.
    QLibrary library(QStringLiteral("cups"), 2);
    // The 2 passed above is the library's major version, so a copy without that version does not
    // count as installed.
    if (!library.load())
        throw rt::Error(QStringLiteral("The print system (CUPS) is not installed: ") + library.errorString());
    CupsLibrary cups;
    resolve(library, "cupsGetDests2", cups.getDests2);
    resolve(library, "cupsFreeDests", cups.freeDests);
    resolve(library, "cupsGetOption", cups.getOption);
    resolve(library, "cupsAddOption", cups.addOption);
    resolve(library, "cupsFreeOptions", cups.freeOptions);
    resolve(library, "cupsPrintFile2", cups.printFile2);
    resolve(library, "cupsLastError", cups.lastError);
    resolve(library, "cupsLastErrorString", cups.lastErrorString);
    return cups;
}

}  // namespace

const CupsLibrary& CupsLibrary::get() {
    // A local static is initialized once even with several threads calling; if load() throws, it
    // stays uninitialized and the next call runs load() again.
    static const CupsLibrary library = load();
    return library;
}

}  // namespace printing
