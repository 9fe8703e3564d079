#pragma once

#include <cups/cups.h>

namespace printing {

// The print scheduler's client library, loaded on the first print call
// rather than with the program: it brings TLS, Kerberos and Avahi along,
// whose loading would otherwise hold up every start.
struct CupsLibrary {
    decltype(&::cupsGetDests2) getDests2 = nullptr;
    decltype(&::cupsFreeDests) freeDests = nullptr;
    decltype(&::cupsGetOption) getOption = nullptr;
    decltype(&::cupsAddOption) addOption = nullptr;
    decltype(&::cupsFreeOptions) freeOptions = nullptr;
    decltype(&::cupsPrintFile2) printFile2 = nullptr;
    decltype(&::cupsLastError) lastError = nullptr;
    decltype(&::cupsLastErrorString) lastErrorString = nullptr;

    // The library, loaded once per process (from any thread); throws
    // rt::Error saying what is missing when it cannot be loaded, and tries
    // again at the next call.
    static const CupsLibrary& get();
};

}  // namespace printing
