#include "platform/spreadsheet/spreadsheet_libraries.h"

#include "platform/runtime/errors.h"

#include <QLibrary>
#include <QString>

#include <variant>

namespace spreadsheet::libraries {

namespace {

// The functions of `soname`, resolved by `fill` at the first call; the
// library's failure to load is told at every call. Each caller (each `fill`)
// has its own, loaded once per process.
template <typename Functions, typename Fill>
const Functions& loadedOnce(const char* soname, Fill fill) {
    static const std::variant<Functions, QString> library = [&]() -> std::variant<Functions, QString> {
        // Never unloaded: the functions stay in use for the rest of the process.
        QLibrary handle(QString::fromUtf8(soname));
        handle.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!handle.load()) return handle.errorString();
        Functions functions;
        if (const char* missing = fill(handle, functions))
            return QStringLiteral("%1 has no function %2").arg(QString::fromUtf8(soname), QString::fromUtf8(missing));
        return functions;
    }();
    if (const auto* functions = std::get_if<Functions>(&library)) return *functions;
    throw rt::StateError(QStringLiteral("The spreadsheet library %1 could not be loaded: %2")
                             .arg(QString::fromUtf8(soname), std::get<QString>(library)));
}

#define QUORVEL_RESOLVE_FUNCTION(name)                                                  \
    functions.name = reinterpret_cast<decltype(functions.name)>(handle.resolve(#name)); \
    if (!functions.name) return #name;

}  // namespace

const Xlsxwriter& xlsxwriter() {
    return loadedOnce<Xlsxwriter>(QUORVEL_XLSXWRITER_SONAME, [](QLibrary& handle, Xlsxwriter& functions) -> const char* {
        QUORVEL_XLSXWRITER_FUNCTIONS(QUORVEL_RESOLVE_FUNCTION)
        return nullptr;
    });
}

const Libzip& libzip() {
    return loadedOnce<Libzip>(QUORVEL_LIBZIP_SONAME, [](QLibrary& handle, Libzip& functions) -> const char* {
        QUORVEL_LIBZIP_FUNCTIONS(QUORVEL_RESOLVE_FUNCTION)
        return nullptr;
    });
}

#undef QUORVEL_RESOLVE_FUNCTION

}  // namespace spreadsheet::libraries
