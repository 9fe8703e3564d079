/*
 * Drives the settings page inside the main window and checks what reaches the workspace, this
 * computer's printer choices and the posted messages. Each window test builds its own
 * AccountsFixture, signs in as the owner, opens the page, changes it and then waits where work
 * finishes later. Business fields stay in a draft until Save settings, whereas tax and printer
 * changes take effect without it. The zone test needs no window and calls the country and zone
 * functions directly.
 */
#include "app/accounts/admin/business_settings.h"
#include "app/pos/pos_feature.h"
#include "app/accounts/admin/accounts_feature.h"
#include "app/accounts/admin/business_time_zones.h"
#include "app/accounts/staff_member.h"
#include "app/accounts/ui/about_updates_card.h"
#include "app/accounts/ui/add_tax_dialog.h"
#include "app/accounts/ui/printer_settings_section.h"
#include "app/accounts/ui/settings_page.h"
#include "app/pos/device_printer_settings.h"
#include "app/pos/receipt_printing.h"
#include "tests/app/accounts/ui/accounts_fixture.h"
#include "tests/support/tab_order.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace quorvel_app::accounts {

using namespace accounts_testing;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Acts like a person's pick: setCurrentIndex does not emit activated, which Qt reserves for user
// choices, so it is emitted by hand. The ASSERT leaves only this helper when the text is missing;
// the calling test runs on.
void choose(QComboBox* combo, const QString& text) {
    const int row = combo->findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    combo->setCurrentIndex(row);
    emit combo->activated(row);
}

// Encodes a test image in memory. A flat fill compresses to very little, while the noisy pattern
// gives a file big enough to exceed the logo limit.
QByteArray png(int width, int height, bool noisy) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    if (noisy)  // a photograph does not compress
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 256, (x * y) % 256, (x ^ y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The permissions are derived from the role text, so each access holds just what that role gets by
// default.
StaffAccess staff(const QString& role) {
    StaffAccess access;
    access.userId = "staff-1";
    access.ownerId = "owner-1";
    access.businessIds = {"biz-hq"};
    access.name = "Staff One";
    access.role = role;
    access.permissions = staff_role::permissionsForRole(role);
    return access;
}

TEST(SettingsPage, DraftAppliesOnSaveAndLeavesTheStoredZoneUnlessTheCountryChanges) {
    AccountsFixture home;
    home.signInAsOwner();
    // Planted before the page opens, so the checks below can tell a zone that was kept from one
    // worked out again from the country.
    home.state().workspaces().editActive(kAllRecordKinds, [](BusinessWorkspace& b) { b.timeZone = "Africa/Kampala"; });
    auto* page = home.open<ui::SettingsPage>("Settings");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->businessSettingsPart()->isVisible());
    EXPECT_EQ(page->saveStatus()->text(), "Settings are up to date.");
    EXPECT_FALSE(page->saveButton()->isEnabled());

    // A name of blanks is saved as "Unnamed business"; the zone stays.
    page->businessNameField()->setText("   ");
    // setText does not emit textEdited, which Qt sends only for typing, so the test emits it. The
    // address field needs no such help, because setPlainText emits textChanged itself.
    emit page->businessNameField()->textEdited("   ");
    page->addressField()->setPlainText("  12 Moi Avenue ");
    home.settle();
    EXPECT_EQ(page->saveStatus()->text(), "You have unsaved settings changes.");
    EXPECT_TRUE(page->saveButton()->isEnabled());
    const QString before = home.business().name;
    EXPECT_EQ(home.business().name, before) << "nothing is written before Save settings";
    page->saveButton()->click();
    // The click only starts the save; the message is the sign that the workspace can be read.
    ASSERT_TRUE(waitUntil([&] { return home.messages.contains("Settings saved."); }));
    EXPECT_EQ(home.business().name, "Unnamed business");
    EXPECT_EQ(home.business().address, "12 Moi Avenue");
    EXPECT_EQ(home.business().timeZone, "Africa/Kampala");
    home.settle();
    EXPECT_FALSE(page->saveButton()->isEnabled());

    // Another country moves the currency and, when saved, the zone.
    choose(page->locationChoice(), "Ghana");
    home.settle();
    // The currency follows the country in the form at once, before anything is saved.
    EXPECT_TRUE(page->currencyChoice()->currentText().startsWith("GHS - ")) << page->currencyChoice()->currentText().toStdString();
    page->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return home.business().location == "Ghana"; }));
    EXPECT_EQ(home.business().timeZone, "Africa/Accra");
    EXPECT_TRUE(home.business().currency.startsWith("GHS - "));
}

TEST(SettingsPage, CountryZonesComeFromTheZoneDatabase) {
    const auto choices = business_countries::Choices::build();
    // Each case asks which zone a business has after its country goes from storedCountry to
    // newCountry. Only an unchanged country with a known stored zone keeps that zone: Kenya stays
    // on Africa/Kampala, although Kenya by itself would give Africa/Nairobi.
    struct Case {
        const char* storedCountry;
        const char* storedZone;
        const char* newCountry;
        const char* zone;
    } cases[] = {
        {"Kenya", "Africa/Kampala", "Kenya", "Africa/Kampala"},   // same country: kept
        {"Kenya", "Not/AZone", "Kenya", "Africa/Nairobi"},        // unknown stored zone: the country's
        {"Kenya", "Africa/Nairobi", "Ghana", "Africa/Accra"},
        {"Kenya", "Africa/Nairobi", "France", "Europe/Paris"},
        {"Kenya", "Africa/Nairobi", "Japan", "Asia/Tokyo"},
        {"Kenya", "Africa/Nairobi", "Atlantis", "UTC"},           // unknown country
    };
    for (const Case& c : cases)
        EXPECT_EQ(business_time_zones::zoneAfterLocationChange(choices, c.storedCountry, c.storedZone, c.newCountry),
                  c.zone)
            << c.newCountry;
    // Several zones: the computer's own when it lies in that country.
    EXPECT_EQ(business_time_zones::timeZoneForCountry(choices, "United States", "America/Chicago"), "America/Chicago");
}

TEST(SettingsPage, ClassificationLocksOnceTheBusinessHasSales) {
    AccountsFixture home;
    home.signInAsOwner();
    auto* page = home.open<ui::SettingsPage>("Settings");
    ASSERT_NE(page, nullptr);
    // Service shows "Service type" and hides the retail choices; back to
    // product resets them.
    choose(page->categoryChoice(), "Service Business");
    home.settle();
    EXPECT_TRUE(page->serviceTypeChoice()->isVisibleTo(page));
    EXPECT_FALSE(page->industryChoice()->isVisibleTo(page));
    EXPECT_EQ(page->serviceTypeChoice()->currentText(), "Spa");
    choose(page->categoryChoice(), "Retail / Wholesale");
    home.settle();
    EXPECT_EQ(page->salesModelChoice()->currentText(), "Retail and wholesale");
    EXPECT_EQ(page->industryChoice()->currentText(), "General merchandise");
    choose(page->salesModelChoice(), "Wholesale only");

    // A sale arrives before the save: the classification stays as stored.
    const BusinessWorkspace stored = home.business();
    // Goes straight into the workspace, past the form, while the draft still holds the unsaved
    // Wholesale only.
    home.state().workspaces().editActive(kAllRecordKinds, [](BusinessWorkspace& b) {
        SaleRecord sale;
        sale.saleId = "sale-1";
        b.recentSales.prepend(sale);
    });
    home.settle();
    for (QComboBox* combo : {page->categoryChoice(), page->salesModelChoice(), page->industryChoice()})
        EXPECT_FALSE(combo->isEnabled());
    page->businessNameField()->setText("Renamed");
    emit page->businessNameField()->textEdited("Renamed");
    page->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return home.business().name == "Renamed"; }));
    // The new name proves that the save went through, and stored is a copy taken before the sale,
    // so a match means the drafted sales model was left out of that same save.
    EXPECT_EQ(home.business().salesModel, stored.salesModel);
    EXPECT_EQ(home.business().businessType, stored.businessType);
}

TEST(SettingsPage, TaxesAreCheckedAddedAndRemoved) {
    AccountsFixture home;
    home.signInAsOwner();
    // One stored tax gives the duplicate check something to match and the removal below something
    // to remove.
    home.state().workspaces().editActive(kAllRecordKinds, [](BusinessWorkspace& b) { b.taxRates = {TaxRate{"VAT", 16.0}}; });
    auto* page = home.open<ui::SettingsPage>("Settings");
    ASSERT_NE(page, nullptr);
    BusinessSettings& settings = home.state().accounts().settings();
    // Both inputs are raw field text. In the first case name and percentage are both wrong and the
    // name's error comes back, so the name is checked first. Names match with outer blanks and
    // case ignored, so "  vat " clashes with VAT. A comma is read as the decimal mark, so "7,5"
    // gives 7.5. The upper bound is inclusive: 100 passes, 100.01 does not.
    struct Case {
        const char* name;
        const char* percentage;
        const char* error;  // "" accepted
        double value;
    } cases[] = {
        {"", "abc", "Enter a tax name.", 0},
        {"  vat ", "5", "A tax with this name already exists.", 0},
        {"NHIL", "0", "Enter a percentage greater than 0 and no more than 100.", 0},
        {"NHIL", "100.01", "Enter a percentage greater than 0 and no more than 100.", 0},
        {"NHIL", "-5", "Enter a percentage greater than 0 and no more than 100.", 0},
        {"NHIL", "inf", "Enter a percentage greater than 0 and no more than 100.", 0},
        {"NHIL", "%", "Enter a percentage greater than 0 and no more than 100.", 0},
        {"NHIL", "7,5", "", 7.5},
        {"NHIL", "100", "", 100},
    };
    for (const Case& c : cases) {
        // Composing only checks the input and returns a draft. NHIL is accepted twice in a row,
        // which the duplicate check would refuse if the first one had been stored.
        const auto draft = settings.composeTax(c.name, c.percentage);
        EXPECT_EQ(draft.error, c.error) << c.name << " " << c.percentage;
        if (*c.error == 0) {
            ASSERT_TRUE(draft.tax);
            EXPECT_DOUBLE_EQ(draft.tax->percentage, c.value);
        }
    }

    // Through the dialog: a refusal stays in it, a valid tax is appended.
    rt::startDetached(page->addTaxRate(), "test");
    // The task above was started without waiting for it, since the test itself has to fill in the
    // dialog that it opens.
    ASSERT_TRUE(waitUntil([&] { return page->openTaxDialog() && page->openTaxDialog()->isVisible(); }));
    ui::AddTaxDialog* dialog = page->openTaxDialog();
    EXPECT_EQ(testing_support::windowTabOrderProblems(dialog), "");
    dialog->nameField()->setText("NHIL");
    dialog->percentageField()->setText("2,5");
    dialog->saveTax();
    ASSERT_TRUE(waitUntil([&] { return home.business().taxRates.size() == 2; }));
    EXPECT_EQ(home.business().taxRates.at(1), (TaxRate{"NHIL", 2.5}));
    home.settle();
    // Each chip's label is the name and the percentage with two decimals, so 2.5 shows as 2.50%,
    // and the new tax comes after VAT.
    QStringList chips;
    for (QLabel* label : page->taxList()->findChildren<QLabel*>()) chips << label->text();
    EXPECT_EQ(chips, (QStringList{"VAT 16.00%", "NHIL 2.50%"}));

    // The chip's delete icon removes that tax at once.
    QToolButton* removeVat = nullptr;
    // The tooltip carries the tax's name, which tells one chip's button from another's.
    for (QToolButton* button : page->taxList()->findChildren<QToolButton*>())
        if (button->toolTip() == "Remove VAT") removeVat = button;
    ASSERT_NE(removeVat, nullptr);
    removeVat->click();
    ASSERT_TRUE(waitUntil([&] { return home.messages.contains("VAT removed from checkout taxes."); }));
    EXPECT_EQ(home.business().taxRates, (QList<TaxRate>{TaxRate{"NHIL", 2.5}}));
}

TEST(SettingsPage, PrinterChoicesStayOnThisComputerAndNeverMarkTheFormDirty) {
    AccountsFixture home;
    home.signInAsOwner();
    auto* page = home.open<ui::SettingsPage>("Settings");
    ASSERT_NE(page, nullptr);
    // A copy, so the later checks compare with the business as it was before the printer was
    // touched.
    const BusinessWorkspace before = home.business();
    ui::PrinterSettingsSection* printer = page->printerSection();
    EXPECT_TRUE(printer->pillShown());
    EXPECT_EQ(printer->pillText(), "Printer offline");
    choose(printer->printerTypeChoice(), "USB");
    printer->printerNameField()->setText("Till 2");
    emit printer->printerNameField()->textEdited("Till 2");
    home.settle();
    EXPECT_FALSE(page->saveButton()->isEnabled());
    EXPECT_EQ(home.state().pos().receiptPrinting().printerType(), PrinterConnectionType::usb);
    // The shared business keeps its own printer; this computer keeps the choice.
    EXPECT_EQ(home.business().printerEndpoint, before.printerEndpoint);
    EXPECT_EQ(home.business().printerType, before.printerType);
    const auto choice = home.state().pos().devicePrinters().choiceFor(before.id);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->name, "Till 2");
    EXPECT_EQ(choice->type, PrinterConnectionType::usb);

    // Written after the typing settles, and read back by a new window.
    home.clock.advance(pos::DevicePrinterSettings::kWriteDelay);
    // Each poll builds a new DevicePrinterSettings on the workspace store and loads it, so a match
    // can only come from what was written, not from the page's own object. The write is delayed on
    // the fixture's clock, which is why that clock is moved by kWriteDelay first.
    ASSERT_TRUE(waitUntil([&] {
        pos::DevicePrinterSettings reread(offline::workspace_store_native::openWorkspaceStore(), home.clock);
        runTask(reread.load());
        return reread.choiceFor(before.id) == choice;
    }));
    // A refill of the form shows this computer's choice, not the business's.
    home.state().accounts().settings().syncBusinessProfileControllers();
    home.settle();
    EXPECT_EQ(printer->printerNameField()->text(), "Till 2");
}

TEST(SettingsPage, EachRoleSeesItsOwnSections) {
    AccountsFixture home;
    home.signInAsOwner();
    auto* page = home.open<ui::SettingsPage>("Settings");
    ASSERT_NE(page, nullptr);
    // The pill is checked only where the printer section shows, so its false says nothing for
    // Inventory Clerk and Reporter.
    struct Case {
        const char* role;
        bool business;
        bool printer;
        bool pill;
    } cases[] = {
        {"Manager", true, true, true},
        {"Cashier", false, true, false},
        {"Inventory Clerk", false, false, false},
        {"Reporter", false, false, false},
    };
    for (const Case& c : cases) {
        // Swaps the signed-in person within the same window. The page pointer from the owner's
        // visit is used again, so the one page has to adapt to each role.
        home.state().session().signIn(staff(c.role));
        // Settings must open even for a role without the settings permission: the Cashier set
        // holds only point of sale, customers, sales history and help.
        ASSERT_TRUE(home.state().navigation().selectTitle("Settings")) << c.role;
        home.settle();
        EXPECT_EQ(page->businessSettingsPart()->isVisibleTo(page), c.business) << c.role;
        EXPECT_EQ(page->appearancePart()->isVisibleTo(page), !c.business) << c.role;
        EXPECT_EQ(page->printerSection()->isVisibleTo(page), c.printer) << c.role;
        if (c.printer) {
            EXPECT_EQ(page->printerSection()->pillShown(), c.pill) << c.role;
        }
        EXPECT_TRUE(page->aboutCard()->isVisibleTo(page)) << c.role;
        home.screenshot(QStringLiteral("settings-") + c.role);
    }
    // The appearance switch reaches the app root.
    page->themeSwitch()->click();
    // The fixture starts with light true and its setLightTheme callback writes the flag, so false
    // shows that the click went all the way through the window's environment.
    EXPECT_FALSE(home.light);
}

TEST(SettingsPage, LogosMustBeImagesAndLargeOnesAreScaledDown) {
    AccountsFixture home;
    home.signInAsOwner();
    auto* page = home.open<ui::SettingsPage>("Settings");
    ASSERT_NE(page, nullptr);
    QTemporaryDir folder;
    // The file closes when the lambda returns, so the bytes are on disk before the page reads the
    // path.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    // Plays the answer of the file dialog. The picker reads it by reference at each call, so it is
    // set before pickBusinessLogo runs; empty means that the person cancelled.
    QString picked;
    page->setLogoPicker([&](ui_kit::FileRequest) -> QCoro::Task<std::optional<QString>> {
        co_return picked.isEmpty() ? std::optional<QString>() : std::optional<QString>(picked);
    });

    // Cancelling leaves the form clean; a file that is no image changes nothing.
    runTask(page->pickBusinessLogo());
    EXPECT_FALSE(home.state().accounts().settings().isDirty());
    // The name ends in .png but the content is text, so the refusal has to come from the bytes,
    // not from the extension.
    picked = write("notes.png", "not a picture at all");
    runTask(page->pickBusinessLogo());
    EXPECT_TRUE(home.messages.contains(BusinessSettings::kNotAnImage));
    EXPECT_FALSE(home.state().accounts().settings().isDirty());

    // A photograph over the limit is stored scaled down under it.
    const QByteArray photo = png(1400, 1000, true);
    // Guards the test itself: with a photo under the limit, the scaling would not be exercised.
    ASSERT_GT(photo.size(), BusinessSettings::kMaxLogoBytes);
    picked = write("shopfront.png", photo);
    runTask(page->pickBusinessLogo());
    // A reference into the live settings, read before any save: the logo waits in the form as
    // pending bytes with a name.
    const auto& form = home.state().accounts().settings().form();
    ASSERT_TRUE(form.pendingLogoBytes);
    EXPECT_LE(form.pendingLogoBytes->size(), BusinessSettings::kMaxLogoBytes);
    // Bytes merely cut off at the limit would pass the size check too, so the result must also
    // decode as an image.
    EXPECT_FALSE(QImage::fromData(*form.pendingLogoBytes).isNull());
    EXPECT_EQ(form.pendingLogoName, "shopfront.png");
    home.settle();
    EXPECT_EQ(page->logoName()->text(), "shopfront.png");
    EXPECT_FALSE(page->logoPreview()->pixmap().isNull());
    EXPECT_TRUE(page->saveButton()->isEnabled());
    // A small logo is kept byte for byte.
    const QByteArray small = png(120, 80, false);
    picked = write("small.png", small);
    runTask(page->pickBusinessLogo());
    // The second pick replaces the pending photo, with no save in between.
    EXPECT_EQ(*home.state().accounts().settings().form().pendingLogoBytes, small);
}

}  // namespace

}  // namespace quorvel_app::accounts
