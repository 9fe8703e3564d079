/*
 * Asks the platform's loader which module contains an address and cuts that file's path down to
 * its folder.
 */
#include "platform/runtime/module_folder.h"

#include <QFileInfo>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

namespace rt {

QString moduleFolder(const void* address) {
    QString file;
#if defined(Q_OS_WIN)
    HMODULE module = nullptr;
    // The first flag makes the second argument an address instead of a name; the other takes no
    // reference, so nothing has to be released.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &module)) {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
        // A length of MAX_PATH means the path was cut short, so it is dropped.
        if (length > 0 && length < MAX_PATH) file = QString::fromWCharArray(path, int(length));
    }
#elif defined(Q_OS_UNIX)
    Dl_info info{};
    if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) file = QString::fromLocal8Bit(info.dli_fname);
#else
    Q_UNUSED(address);
#endif
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

}  // namespace rt
