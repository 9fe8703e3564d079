#include "platform/runtime/module_folder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>

#include <gtest/gtest.h>

namespace {

void codeOfThisProgram() {}

}  // namespace

// A function's folder is that of the file its code was loaded from: the test
// program's own, or Qt's shared library; no code, no folder.
TEST(ModuleFolder, IsTheFolderOfTheFileThatHoldsTheCode) {
    const struct {
        const char* what;
        const void* address;
        QString folder;
    } cases[] = {
        {"this program", reinterpret_cast<const void*>(&codeOfThisProgram), QCoreApplication::applicationDirPath()},
        {"Qt Core", reinterpret_cast<const void*>(&qVersion), QLibraryInfo::path(QLibraryInfo::LibrariesPath)},
        {"nothing", nullptr, QString()},
    };
    // The loader may name a folder through a link (/lib for /usr/lib).
    const auto canonical = [](const QString& folder) { return folder.isEmpty() ? folder : QFileInfo(folder).canonicalFilePath(); };
    for (const auto& c : cases) EXPECT_EQ(canonical(rt::moduleFolder(c.address)), canonical(c.folder)) << c.what;
}
