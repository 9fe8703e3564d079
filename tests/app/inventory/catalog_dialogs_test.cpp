/*
 * Drives the catalogue's real Qt dialogs as a user would, with nobody at the screen. A test starts
 * a coroutine that opens a dialog, waits until visibleTopLevel finds it, answers it through its
 * widget, and then takes the result with runTask. That order matters: the dialog has to be
 * answered before runTask, since the coroutine is suspended until then.
 */
#include "app/inventory/ui/catalog_dialogs.h"
#include "app/inventory/ui/catalog_file_save_native.h"
#include "app/inventory/catalog_import.h"
#include "tests/app/inventory/catalog_fake_host.h"
#include "tests/support/run_task.h"

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel_app::inventory {

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Returns the first visible match, or null. qobject_cast also accepts subclasses, so asking for a
// QDialog can return a QFileDialog. Hidden widgets are skipped because a closed dialog may live on
// until it is deleted.
template <typename T>
T* visibleTopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget); found != nullptr && found->isVisible()) return found;
    return nullptr;
}

// The host with the desktop's own dialogs.
class DesktopDialogsHost : public catalog_testing::FakeHost {
public:
    // These two questions go to real dialogs; saves, messages and the other answers stay with
    // FakeHost and can be read from its records.
    QCoro::Task<bool> confirmImport(CatalogImportPreview preview) override {
        return ui::catalog_dialogs::confirmImport(std::move(preview), nullptr);
    }
    QCoro::Task<std::optional<QByteArray>> pickCatalogWorkbook() override {
        return ui::catalog_dialogs::pickCatalogWorkbook(nullptr);
    }
};

}  // namespace

TEST(CatalogFileDialogs, SaveDialogGivesTheChosenPathWithItsExtension) {
    QTemporaryDir folder;
    ui::catalog_file_save_native::PathPicker pick = ui::catalog_file_save_native::nativeSavePathPicker(nullptr);
    QCoro::Task<std::optional<QString>> picking =
        pick({QStringLiteral("Save product catalogue PDF"), QStringLiteral("catalogue.pdf"), QStringLiteral("pdf")});
    ASSERT_TRUE(waitUntil([] { return visibleTopLevel<QFileDialog>() != nullptr; }));
    QFileDialog* dialog = visibleTopLevel<QFileDialog>();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save product catalogue PDF"));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("PDF document (*.pdf)")});
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    dialog->setDirectory(folder.path());
    // The name is chosen without an extension, so the "pdf" of the request has to be added: "mine"
    // comes back as "mine.pdf".
    dialog->selectFile(folder.filePath(QStringLiteral("mine")));
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept is protected
    EXPECT_EQ(runTask(std::move(picking)), folder.filePath(QStringLiteral("mine.pdf")));
    // The first dialog must be gone before the next pick, or the wait below would find the old one
    // and reject it instead.
    EXPECT_TRUE(waitUntil([] { return visibleTopLevel<QFileDialog>() == nullptr; }));

    QCoro::Task<std::optional<QString>> cancelled =
        pick({QStringLiteral("Save product catalog template"), QStringLiteral("t.xlsx"), QStringLiteral("xlsx")});
    ASSERT_TRUE(waitUntil([] { return visibleTopLevel<QFileDialog>() != nullptr; }));
    visibleTopLevel<QFileDialog>()->reject();
    EXPECT_EQ(runTask(std::move(cancelled)), std::nullopt);
}

TEST(CatalogFileDialogs, ImportThroughTheDesktopDialogs) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("catalog.xlsx"));
    // The file has to be on disk before it is selected, since ExistingFile mode does not accept a
    // missing one.
    ui::catalog_file_save_native::writeFile(path, catalog_testing::productWorkbook({catalog_testing::row(QStringLiteral("Tea"))}));
    DesktopDialogsHost host;
    QCoro::Task<> importing = host.actions.importCatalog();

    ASSERT_TRUE(waitUntil([] { return visibleTopLevel<QFileDialog>() != nullptr; }));
    QFileDialog* open = visibleTopLevel<QFileDialog>();
    EXPECT_EQ(open->windowTitle(), QStringLiteral("Select a product catalog"));
    EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
    open->setDirectory(folder.path());
    open->selectFile(path);
    static_cast<QDialog*>(open)->accept();

    // A QFileDialog is a QDialog too, so the second condition keeps the file dialog from being
    // taken for the preview while it closes.
    ASSERT_TRUE(waitUntil([] { return visibleTopLevel<QDialog>() != nullptr && visibleTopLevel<QFileDialog>() == nullptr; }));
    QDialog* preview = visibleTopLevel<QDialog>();
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Import product catalog"));
    auto* button = preview->findChild<QPushButton*>(QStringLiteral("importButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Import 1"));
    button->click();
    // Lets the import run to its end after the click; the business and the messages are checked
    // after that.
    runTask(std::move(importing));
    ASSERT_EQ(host.business().products.size(), 1);
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("1 product imported.")});
}

TEST(CatalogFileDialogs, ClosingTheWindowUnderAnOpenDialogCancelsIt) {
    auto* window = new QWidget;
    window->show();
    ui::catalog_file_save_native::PathPicker pick = ui::catalog_file_save_native::nativeSavePathPicker(window);
    QCoro::Task<std::optional<QString>> picking =
        pick({QStringLiteral("Save product catalogue PDF"), QStringLiteral("c.pdf"), QStringLiteral("pdf")});
    ASSERT_TRUE(waitUntil([] { return visibleTopLevel<QFileDialog>() != nullptr; }));
    // The picker's task is still suspended here. Losing its dialog must resume it with no path, as
    // a cancel does, rather than leave it waiting.
    delete window;  // takes the dialog with it
    EXPECT_EQ(runTask(std::move(picking)), std::nullopt);
}

}  // namespace quorvel_app::inventory
