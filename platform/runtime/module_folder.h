#pragma once

#include <QString>

namespace rt {

// The folder of the program or shared library whose code holds `address`
// (a function of that module), so that a library finds the files installed
// beside it; empty where the system cannot tell.
QString moduleFolder(const void* address);

}  // namespace rt
