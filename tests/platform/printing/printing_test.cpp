#include "platform/engine/method_channel.h"
#include "platform/printing/cups_print_backend.h"
#include "platform/printing/printing_client.h"
#include "platform/printing/printing_plugin.h"
#include "platform/printing/recording_print_backend.h"
#include "platform/runtime/errors.h"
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

const PageFormat kRoll{226.7716535433071, 566.9291338582677, 11.34, 11.34, 11.34, 11.34};

Printer printer(QString url, QString name, bool available = true, bool isDefault = false) {
    return Printer{std::move(url), std::move(name), "Model", "Desk", "", isDefault, available};
}

TEST(PrintTypes, ChannelFormsReadBackAndMissingKeysTakeDefaults) {
    const Printer p{"Office_Laser", "Office Laser", "HP", "Back office", "note", true, false};
    EXPECT_EQ(printerFromEncodable(toEncodable(p)), p);
    EXPECT_EQ(pageFormatFromEncodable(toEncodable(kRoll)), kRoll);
    const PrintJobOptions options{false, true, true, OutputType::photo};
    EXPECT_EQ(jobOptionsFromEncodable(toEncodable(options)), options);

    // A printer without a name is known by its url; missing flags take their defaults.
    const auto bare = printerFromEncodable(engine::EncodableMap{{"url", "ipp://10.0.0.9/ipp"}});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->name, "ipp://10.0.0.9/ipp");
    EXPECT_FALSE(bare->isDefault);
    EXPECT_TRUE(bare->isAvailable);

    // A key of the wrong kind spoils the record.
    EXPECT_FALSE(printerFromEncodable(engine::EncodableMap{{"available", "yes"}}));
    EXPECT_FALSE(pageFormatFromEncodable(engine::EncodableMap{{"width", "80mm"}}));
    EXPECT_FALSE(pageFormatFromEncodable(engine::EncodableValue(12.0)));
}

TEST(CupsJobOptions, PaperScalingQualityCopiesAndSides) {
    struct Case {
        const char* what;
        PageFormat format;
        PrintJobOptions options;
        int copies;
        QString sides;
        Options expected;
    };
    const PageFormat a4{595.275590551181, 841.8897637795275, 0, 0, 0, 0};
    const QList<Case> cases{
        {"the roll as custom paper", kRoll, {true, false, false, OutputType::generic}, 1, {},
         {{"media", "Custom.226.77x566.93"}, {"print-scaling", "none"}}},
        {"a standard size by name", a4, {true, false, false, OutputType::generic}, 1, {},
         {{"media", "A4"}, {"print-scaling", "none"}}},
        {"custom paper forced on a standard size", a4, {true, false, true, OutputType::generic}, 1, {},
         {{"media", "Custom.595.28x841.89"}, {"print-scaling", "none"}}},
        {"the printer's own settings request no paper", kRoll, {true, true, false, OutputType::photo}, 2,
         "two-sided-long-edge",
         {{"print-quality", "5"}, {"copies", "2"}, {"sides", "two-sided-long-edge"}}},
    };
    for (const Case& c : cases) {
        PrintRequest request;
        request.format = c.format;
        request.options = c.options;
        request.copies = c.copies;
        request.sides = c.sides;
        EXPECT_EQ(cupsJobOptions(request), c.expected) << c.what;
    }
}

TEST(CupsPrinters, DestinationsMapToPrinters) {
    cups_dest_t* dests = nullptr;
    int count = 0;
    count = cupsAddDest("Front_Desk", nullptr, count, &dests);
    count = cupsAddDest("Kitchen", nullptr, count, &dests);
    count = cupsAddDest("Kitchen", "draft", count, &dests);
    count = cupsAddDest("Old", nullptr, count, &dests);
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
    cupsFreeDests(count, dests);

    ASSERT_EQ(printers.size(), 4);
    EXPECT_EQ(printers[0], (Printer{"Front_Desk", "Front Desk Printer", "Epson TM-T20", "Till 1", "", true, true}));
    EXPECT_EQ(printers[1].name, "Kitchen");  // no description: known by its queue
    EXPECT_FALSE(printers[1].isAvailable);   // refuses jobs
    EXPECT_EQ(printers[2].url, "Kitchen/draft");
    EXPECT_TRUE(printers[2].isAvailable);
    EXPECT_FALSE(printers[3].isAvailable);  // stopped
    EXPECT_FALSE(printers[3].isDefault);
}

// The first visible dialog that `find` gives, handed to `act` once from the event loop (which
// may be a dialog's own loop).
template <typename Find, typename Act>
void whenShown(QTimer& poll, Find find, Act act) {
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&poll, find, act] {
        if (auto* dialog = find()) {
            poll.stop();
            act(*dialog);
        }
    });
    poll.start();
}

QPrintDialog* shownPrintDialog() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QPrintDialog*>(window); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// The print dialog's page setup ("Properties"), while it is shown.
QDialog* shownPageSetup() {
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
    const PageFormat roll = kRoll.withHeight(400.5);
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
        std::optional<QSizeF> chosen;
        QTimer printPoll, setupPoll;
        whenShown(printPoll, shownPrintDialog, [&](QPrintDialog& dialog) {
            if (c.opensPageSetup) {
                whenShown(setupPoll, shownPageSetup, [&](QDialog& setup) {
                    auto* sizes = setup.findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
                    if (c.choosesListedSize) {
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
            dialog.accept();
        });
        CupsPrintBackend backend;
        const std::optional<DialogSelection> selection =
            runTask(backend.showPrintDialog("receipt-A-1", roll, PrintJobOptions{true, true, false, OutputType::generic}));
        ASSERT_TRUE(selection.has_value());
        const PageFormat& page = selection->format;
        if (chosen) {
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

class PrintingChannelTest : public ::testing::Test {
protected:
    PrintingChannelTest() : backend(std::make_shared<RecordingPrintBackend>()), plugin(pipe.hostEnd(), backend),
                            client(pipe.appEnd()) {}

    engine::MessengerPipe pipe;
    std::shared_ptr<RecordingPrintBackend> backend;
    PrintingPlugin plugin;
    PrintingClient client;
};

TEST_F(PrintingChannelTest, ListsPrintersInOrderAndReportsWhetherPrintingIsPossible) {
    backend->installedPrinters = {printer("Office_Laser", "Office Laser"), printer("Laser", "Laser", false, true)};
    EXPECT_EQ(runTask(client.listPrinters()), backend->installedPrinters);
    EXPECT_TRUE(runTask(client.canPrint()));
    backend->printingPossible = false;
    EXPECT_FALSE(runTask(client.canPrint()));

    backend->listingFailure = "The print system did not answer";
    try {
        runTask(client.listPrinters());
        FAIL() << "a failed listing reached the app as a success";
    } catch (const engine::PlatformException& e) {
        EXPECT_EQ(e.code(), "printing-failed");
        EXPECT_EQ(e.errorMessage(), "The print system did not answer");
    }
}

TEST_F(PrintingChannelTest, DirectPrintHandsTheDocumentToTheNamedPrinter) {
    const QByteArray pdf("%PDF-1.4 receipt\0with a zero byte", 33);
    const PrintJobOptions options{true, false, false, OutputType::generic};
    EXPECT_TRUE(runTask(client.directPrintPdf(printer("Front_Desk", "Front Desk"), pdf, "receipt-A-1", kRoll, options)));

    ASSERT_EQ(backend->jobs.size(), 1);
    const PrintRequest& job = backend->jobs.front();
    EXPECT_EQ(job.printer, "Front_Desk");
    EXPECT_EQ(job.jobName, "receipt-A-1");
    EXPECT_EQ(job.pdf, pdf);
    EXPECT_EQ(job.format, kRoll);
    EXPECT_EQ(job.options, options);
    EXPECT_TRUE(backend->dialogs.isEmpty());

    backend->acceptJobs = false;
    EXPECT_FALSE(runTask(client.directPrintPdf(printer("Front_Desk", "Front Desk"), pdf, "receipt-A-2", kRoll, options)));
}

TEST_F(PrintingChannelTest, DialogLaysOutForTheSettledPageAndPrintsThere) {
    const PageFormat settled{200.0, 400.0, 5, 5, 5, 5};
    DialogSelection selection;
    selection.printer = "Kitchen";
    selection.format = settled;
    selection.copies = 2;
    selection.sides = "one-sided";
    backend->dialogAnswer = selection;

    QList<PageFormat> layouts;
    auto onLayout = [&layouts](PageFormat format) -> QCoro::Task<QByteArray> {
        layouts.append(format);
        co_return QByteArray("%PDF for ") + QByteArray::number(format.width);
    };
    const PrintJobOptions dynamic{true, true, false, OutputType::generic};
    EXPECT_TRUE(runTask(client.layoutPdf(onLayout, "receipt-A-9", kRoll, dynamic)));

    ASSERT_EQ(backend->dialogs.size(), 1);
    EXPECT_EQ(backend->dialogs.front().jobName, "receipt-A-9");
    EXPECT_EQ(backend->dialogs.front().format, kRoll);
    EXPECT_EQ(backend->dialogs.front().options, dynamic);
    EXPECT_EQ(layouts, QList<PageFormat>{settled});
    ASSERT_EQ(backend->jobs.size(), 1);
    const PrintRequest& job = backend->jobs.front();
    EXPECT_EQ(job.printer, "Kitchen");
    EXPECT_EQ(job.jobName, "receipt-A-9");
    EXPECT_EQ(job.pdf, "%PDF for 200");
    EXPECT_EQ(job.format, settled);
    EXPECT_EQ(job.copies, 2);
    EXPECT_EQ(job.sides, "one-sided");

    // Without dynamic layout the document keeps the page it was asked for.
    const PrintJobOptions fixed{false, true, false, OutputType::generic};
    EXPECT_TRUE(runTask(client.layoutPdf(onLayout, "receipt-A-10", kRoll, fixed)));
    EXPECT_EQ(layouts.back(), kRoll);
    EXPECT_EQ(backend->jobs.back().format, kRoll);
}

TEST_F(PrintingChannelTest, CancelledDialogPrintsNothingAndBuildsNothing) {
    backend->dialogAnswer = std::optional<DialogSelection>();
    int builds = 0;
    auto onLayout = [&builds](PageFormat) -> QCoro::Task<QByteArray> {
        ++builds;
        co_return QByteArray("%PDF");
    };
    EXPECT_FALSE(runTask(client.layoutPdf(onLayout, "receipt-A-1", kRoll, PrintJobOptions{})));
    EXPECT_EQ(builds, 0);
    EXPECT_TRUE(backend->jobs.isEmpty());
}

TEST_F(PrintingChannelTest, FailureOfTheLayoutReachesTheCallerAsItselfAndNothingPrints) {
    auto onLayout = [](PageFormat) -> QCoro::Task<QByteArray> {
        throw rt::StateError("The receipt font is missing");
        co_return QByteArray();
    };
    try {
        runTask(client.layoutPdf(onLayout, "receipt-A-1", kRoll, PrintJobOptions{}));
        FAIL() << "a failed layout was reported as printed";
    } catch (const rt::StateError& e) {
        EXPECT_EQ(e.message(), "The receipt font is missing");
    }
    EXPECT_TRUE(backend->jobs.isEmpty());

    // The next job runs normally.
    auto fine = [](PageFormat) -> QCoro::Task<QByteArray> { co_return QByteArray("%PDF"); };
    EXPECT_TRUE(runTask(client.layoutPdf(fine, "receipt-A-2", kRoll, PrintJobOptions{})));
}

TEST(PrintingPlugin, UnreadableRequestsAreRefusedAndAReleasedPluginStopsAnswering) {
    engine::MessengerPipe pipe;
    auto backend = std::make_shared<RecordingPrintBackend>();
    auto plugin = std::make_unique<PrintingPlugin>(pipe.hostEnd(), backend);
    engine::MethodChannel channel(pipe.appEnd(), QString::fromLatin1(kPrintingChannel));
    try {
        runTask(channel.call("directPrintPdf", engine::EncodableMap{{"name", "receipt-x"}}));
        FAIL() << "a job without a printer or document was accepted";
    } catch (const engine::PlatformException& e) {
        EXPECT_EQ(e.code(), "bad-arguments");
    }
    EXPECT_TRUE(backend->jobs.isEmpty());

    plugin.reset();
    EXPECT_THROW(runTask(channel.call("listPrinters")), engine::MissingPluginException);
}

}  // namespace
