/*
 * Checks how a print request becomes CUPS job options, how CUPS destinations become Printer
 * records, and which page the print dialog hands back. The first two tests work on data in memory:
 * one compares option lists, the other builds its destinations with cupsAddDest. The dialog test
 * opens a QPrintDialog through the backend, and polling timers operate it from the event loop
 * while the call is still waiting for the user's answer.
 */
#include "platform/printing/cups_print_backend.h"
#include "tests/support/run_task.h"

#include <QApplication>
#include <QComboBox>
#include <QPageSize>
#include <QPrintDialog>
#include <QPushButton>
#include <QTimer>

#include <cups/cups.h>

#include <gtest/gtest.h>

using namespace printing;
using testing_support::runTask;

namespace {

using Options = QList<QPair<QByteArray, QByteArray>>;

// Width, height and four equal margins, in points.
const PageFormat kReceiptRoll{226.7716535433071, 566.9291338582677, 11.34, 11.34, 11.34, 11.34};

TEST(CupsJobOptions, PaperScalingQualityCopiesAndSides) {
    // One row of the table: a page, the job options, copies and sides, and the exact option list
    // they must give.
    struct Case {
        const char* what;
        PageFormat format;
        PrintJobOptions options;
        int copies;
        QString sides;
        Options expected;
    };
    // Also in points. It has to be recognised as a standard size despite its long fractions.
    const PageFormat a4{595.275590551181, 841.8897637795275, 0, 0, 0, 0};
    // Sizes are written with two decimals: 226.7716 by 566.9291 gives "Custom.226.77x566.93". One
    // copy and empty sides add no option. In the last row the second flag drops both media and
    // print-scaling, while the photo type adds a print-quality.
    const QList<Case> cases{
        {"the roll as custom paper", kReceiptRoll, {true, false, false, OutputType::generic}, 1, {},
         {{"media", "Custom.226.77x566.93"}, {"print-scaling", "none"}}},
        {"a standard size by name", a4, {true, false, false, OutputType::generic}, 1, {},
         {{"media", "A4"}, {"print-scaling", "none"}}},
        {"custom paper forced on a standard size", a4, {true, false, true, OutputType::generic}, 1, {},
         {{"media", "Custom.595.28x841.89"}, {"print-scaling", "none"}}},
        {"the printer's own settings request no paper", kReceiptRoll, {true, true, false, OutputType::photo}, 2,
         "two-sided-long-edge",
         {{"print-quality", "5"}, {"copies", "2"}, {"sides", "two-sided-long-edge"}}},
    };
    for (const Case& c : cases) {
        PrintRequest request;
        request.format = c.format;
        request.options = c.options;
        request.copies = c.copies;
        request.sides = c.sides;
        // Compares lists, so the order of the options counts as well as their values.
        EXPECT_EQ(cupsJobOptions(request), c.expected) << c.what;
    }
}

TEST(CupsPrinters, DestinationsMapToPrinters) {
    cups_dest_t* dests = nullptr;
    int count = 0;
    // cupsAddDest may move the array and returns the new count, so both count and dests are
    // updated by each call.
    count = cupsAddDest("Front_Desk", nullptr, count, &dests);
    count = cupsAddDest("Kitchen", nullptr, count, &dests);
    // An instance is a second entry for the same queue, with options of its own.
    count = cupsAddDest("Kitchen", "draft", count, &dests);
    count = cupsAddDest("Old", nullptr, count, &dests);
    // Looks the destination up anew for each option and stores the count cupsAddOption returns, as
    // that call may move the option array. A failed assertion leaves just this lambda.
    auto set = [&](const char* name, const char* instance, const char* option, const char* value) {
        cups_dest_t* d = cupsGetDest(name, instance, count, dests);
        ASSERT_NE(d, nullptr);
        d->num_options = cupsAddOption(option, value, d->num_options, &d->options);
    };
    set("Front_Desk", nullptr, "printer-info", "Front Desk Printer");
    set("Front_Desk", nullptr, "printer-make-and-model", "Epson TM-T20");
    set("Front_Desk", nullptr, "printer-location", "Till 1");
    set("Front_Desk", nullptr, "printer-state", "3");
    cupsGetDest("Front_Desk", nullptr, count, dests)->is_default = 1;
    set("Kitchen", nullptr, "printer-is-accepting-jobs", "false");
    set("Old", nullptr, "printer-state", "5");

    const QList<Printer> printers = printersFromDests(count, dests);
    // Freed before the checks, so the Printer records must own their text and not point into the
    // destinations.
    cupsFreeDests(count, dests);

    ASSERT_EQ(printers.size(), 4);
    // The url comes from the queue name and the display name from printer-info. State 3 means idle
    // in IPP, so the printer is available.
    EXPECT_EQ(printers[0], (Printer{"Front_Desk", "Front Desk Printer", "Epson TM-T20", "Till 1", "", true, true}));
    EXPECT_EQ(printers[1].name, "Kitchen");  // no description: known by its queue
    EXPECT_FALSE(printers[1].isAvailable);   // refuses jobs
    // An instance is addressed as queue, slash, instance.
    EXPECT_EQ(printers[2].url, "Kitchen/draft");
    // The refusal was set on the plain Kitchen entry and must not spill over to its instance.
    EXPECT_TRUE(printers[2].isAvailable);
    EXPECT_FALSE(printers[3].isAvailable);  // stopped
    EXPECT_FALSE(printers[3].isDefault);
}

// The first visible dialog that `find` gives, handed to `act` once from the event loop (which
// may be a dialog's own loop).
template <typename Find, typename Act>
void whenShown(QTimer& poll, Find find, Act act) {
    poll.setInterval(5);
    // The connection copies find and act but refers to the timer, and what act captured by
    // reference must live until the dialog has been handled.
    QObject::connect(&poll, &QTimer::timeout, [&poll, find, act] {
        if (auto* dialog = find()) {
            // Stopped before act runs, because act may open a nested event loop in which the timer
            // would fire again and call act a second time.
            poll.stop();
            act(*dialog);
        }
    });
    poll.start();
}

QPrintDialog* shownPrintDialog() {
    // Hidden dialogs are passed over, so a print dialog that exists but is not yet shown is left
    // for a later tick.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QPrintDialog*>(window); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// The print dialog's page setup ("Properties"), while it is shown.
QDialog* shownPageSetup() {
    // The page setup is searched for among the print dialog's children and recognised by its paper
    // size box, which tells it from other child dialogs.
    QPrintDialog* print = shownPrintDialog();
    if (!print) return nullptr;
    for (QDialog* dialog : print->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"))) return dialog;
    return nullptr;
}

// The system print dialog, offscreen (its printers are the print system's;
// without one, a PDF file): whatever the paper sizes it lists, it starts at
// the page it is handed, a receipt roll as long as its content, and the user
// may still choose another in its page setup.
TEST(CupsPrintDialog, StartsAtTheRequestedPageAndTakesThePageTheUserChooses) {
    // The half point in the height makes rounding visible: 400 and 401 are both within the 0.5
    // allowed below.
    const PageFormat roll = kReceiptRoll.withHeight(400.5);
    struct Case {
        const char* what;
        bool opensPageSetup;
        bool choosesListedSize;
        bool confirms;
    };
    const QList<Case> cases{
        {"printed at once", false, false, false},
        {"page setup confirmed as it starts", true, false, true},
        {"another paper chosen in the page setup", true, true, true},
        {"another paper chosen, then cancelled", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stays empty unless a size is both picked and confirmed, and so decides which page is
        // expected at the end. In the last case the size is picked but cancelled, so the roll must
        // come back.
        std::optional<QSizeF> chosen;
        QTimer printPoll, setupPoll;
        whenShown(printPoll, shownPrintDialog, [&](QPrintDialog& dialog) {
            if (c.opensPageSetup) {
                // Started before the click below, because click() does not return until the page
                // setup closes; this timer fires inside that nested loop.
                whenShown(setupPoll, shownPageSetup, [&](QDialog& setup) {
                    auto* sizes = setup.findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
                    if (c.choosesListedSize) {
                        // Takes the first listed paper, whichever it is, and reads its size from
                        // the box so that no particular paper is assumed.
                        sizes->setCurrentIndex(0);
                        if (c.confirms) chosen = sizes->currentData().value<QPageSize>().size(QPageSize::Point);
                    }
                    if (c.confirms)
                        setup.accept();
                    else
                        setup.reject();
                });
                auto* properties = dialog.findChild<QPushButton*>(QStringLiteral("properties"));
                ASSERT_NE(properties, nullptr);
                properties->click();  // runs the page setup's own loop
            }
            // The print dialog is accepted even where the page setup was cancelled, so a selection
            // is expected in all four cases.
            dialog.accept();
        });
        CupsPrintBackend backend;
        const std::optional<DialogSelection> selection =
            runTask(backend.showPrintDialog("receipt-A-1", roll, PrintJobOptions{true, true, false, OutputType::generic}, {}));
        ASSERT_TRUE(selection.has_value());
        const PageFormat& page = selection->format;
        if (chosen) {
            // An empty size would mean that the box's data was not a page size.
            ASSERT_FALSE(chosen->isEmpty());
            EXPECT_NEAR(page.width, chosen->width(), 0.5);
            EXPECT_NEAR(page.height, chosen->height(), 0.5);
        } else {
            // A page setup hands its page back in whole points.
            for (const auto& [got, wanted] : {std::pair{page.width, roll.width}, {page.height, roll.height},
                                              {page.marginLeft, roll.marginLeft}, {page.marginTop, roll.marginTop},
                                              {page.marginRight, roll.marginRight}, {page.marginBottom, roll.marginBottom}})
                EXPECT_NEAR(got, wanted, 0.5);
        }
    }
}

}  // namespace
