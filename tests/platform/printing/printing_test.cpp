/*
 * Tests printing from the app's client to the backend, with no printer involved. PrintingClient on
 * one end of a MessengerPipe calls PrintingPlugin on the other, which hands the work to a backend
 * that records jobs and dialogs and gives the answers a test has set. For a laid out document
 * control also runs back: the dialog settles a page, the app's callback builds the PDF for it, and
 * then the job is printed. Backend failures reach the caller as PlatformException, while an error
 * in the layout callback keeps its own type.
 */
#include "platform/engine/method_channel.h"
#include "platform/printing/no_printer_backend.h"
#include "platform/printing/printing_client.h"
#include "platform/printing/printing_plugin.h"
#include "platform/printing/recording_print_backend.h"
#include "platform/runtime/errors.h"
#include "tests/support/run_task.h"

#include <functional>

#include <gtest/gtest.h>

using namespace printing;
using testing_support::runTask;

namespace {

// Jobs are compared with this value exactly, so the long fractions must cross the channel without
// rounding.
const PageFormat kRoll{226.7716535433071, 566.9291338582677, 11.34, 11.34, 11.34, 11.34};

// Takes availability before the default flag, whereas Printer stores them the other way round.
Printer printer(QString url, QString name, bool available = true, bool isDefault = false) {
    return Printer{std::move(url), std::move(name), "Model", "Desk", "", isDefault, available};
}

TEST(PrintTypes, ChannelFormsReadBackAndMissingKeysTakeDefaults) {
    const Printer p{"Office_Laser", "Office Laser", "HP", "Back office", "note", true, false};
    // An unreadable record would give an empty result, which is unequal to p, so this covers both
    // reading and content.
    EXPECT_EQ(printerFromEncodable(toEncodable(p)), p);
    EXPECT_EQ(pageFormatFromEncodable(toEncodable(kRoll)), kRoll);
    // A mix of false and true flags with a non-generic type, so that swapping the first flag with
    // a later one or losing the type shows up.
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
    // A bare number is not a map, so there are no keys to fill with defaults.
    EXPECT_FALSE(pageFormatFromEncodable(engine::EncodableValue(12.0)));
}

// Joins client and plugin over one pipe and keeps hold of the backend, so a test can set its
// answers and read what was recorded.
class PrintingChannelTest : public ::testing::Test {
protected:
    PrintingChannelTest() : backend(std::make_shared<RecordingPrintBackend>()), plugin(pipe.hostEnd(), backend),
                            client(pipe.appEnd()) {}

    // Declared first because the plugin and the client are built on its ends; they are also
    // destroyed before it.
    engine::MessengerPipe pipe;
    // Shared with the plugin: changes a test makes here take effect on the next call.
    std::shared_ptr<RecordingPrintBackend> backend;
    PrintingPlugin plugin;
    PrintingClient client;
};

TEST_F(PrintingChannelTest, ListsPrintersInOrderAndReportsWhetherPrintingIsPossible) {
    // Sorting by name would put Laser first, and filtering would drop it as unavailable; the list
    // must come back as installed.
    backend->installedPrinters = {printer("Office_Laser", "Office Laser"), printer("Laser", "Laser", false, true)};
    EXPECT_EQ(runTask(client.listPrinters()), backend->installedPrinters);
    EXPECT_TRUE(runTask(client.canPrint()));
    // Two printers are still installed, so the answer comes from the backend's own flag and not
    // from counting the list.
    backend->printingPossible = false;
    EXPECT_FALSE(runTask(client.canPrint()));

    // The listing now fails in the backend; its text must arrive unchanged under the general error
    // code.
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
    // The length is given because the text contains a zero byte: 16 bytes before it, the zero and
    // 16 after make 33. Built without a length, the array would end at the zero.
    const QByteArray pdf("%PDF-1.4 receipt\0with a zero byte", 33);
    const PrintJobOptions options{true, false, false, OutputType::generic};
    EXPECT_TRUE(runTask(client.directPrintPdf(printer("Front_Desk", "Front Desk"), pdf, "receipt-A-1", kRoll, options)));

    ASSERT_EQ(backend->jobs.size(), 1);
    const PrintRequest& job = backend->jobs.front();
    // The job carries the printer's url, not its display name "Front Desk".
    EXPECT_EQ(job.printer, "Front_Desk");
    EXPECT_EQ(job.jobName, "receipt-A-1");
    EXPECT_EQ(job.pdf, pdf);
    EXPECT_EQ(job.format, kRoll);
    EXPECT_EQ(job.options, options);
    EXPECT_TRUE(backend->dialogs.isEmpty());

    // A refused job is reported as false, not as an exception.
    backend->acceptJobs = false;
    EXPECT_FALSE(runTask(client.directPrintPdf(printer("Front_Desk", "Front Desk"), pdf, "receipt-A-2", kRoll, options)));
}

TEST_F(PrintingChannelTest, DialogLaysOutForTheSettledPageAndPrintsThere) {
    // Differs from the requested roll in size and margins, so the checks can tell which of the two
    // pages was used.
    const PageFormat settled{200.0, 400.0, 5, 5, 5, 5};
    DialogSelection selection;
    selection.printer = "Kitchen";
    selection.format = settled;
    selection.copies = 2;
    selection.sides = "one-sided";
    backend->dialogAnswer = selection;

    QList<PageFormat> layouts;
    // A coroutine lambda reads its captures from the lambda object, so onLayout must stay alive
    // until its task is done; runTask finishes before it goes out of scope.
    auto onLayout = [&layouts](PageFormat format) -> QCoro::Task<QByteArray> {
        layouts.append(format);
        // Writes the width into the document: the settled page gives "%PDF for 200", which ties
        // the printed bytes to the page.
        co_return QByteArray("%PDF for ") + QByteArray::number(format.width);
    };
    const PrintJobOptions dynamic{true, true, false, OutputType::generic};
    EXPECT_TRUE(runTask(client.layoutPdf(onLayout, "receipt-A-9", kRoll, dynamic, {})));

    ASSERT_EQ(backend->dialogs.size(), 1);
    EXPECT_EQ(backend->dialogs.front().jobName, "receipt-A-9");
    // The dialog opens with the page the app asked for; the settled page comes into play after it.
    EXPECT_EQ(backend->dialogs.front().format, kRoll);
    EXPECT_EQ(backend->dialogs.front().options, dynamic);
    // The document is built once, for the settled page, with no earlier build for the requested
    // one.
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
    // The dialog answer set above still offers the 200 by 400 page, yet both the layout and the
    // job must use the roll.
    EXPECT_TRUE(runTask(client.layoutPdf(onLayout, "receipt-A-10", kRoll, fixed, {})));
    EXPECT_EQ(layouts.back(), kRoll);
    EXPECT_EQ(backend->jobs.back().format, kRoll);
}

TEST_F(PrintingChannelTest, CancelledDialogPrintsNothingAndBuildsNothing) {
    // An empty selection stands for a cancelled dialog, which layoutPdf reports as false and not
    // as an error.
    backend->dialogAnswer = std::optional<DialogSelection>();
    int builds = 0;
    auto onLayout = [&builds](PageFormat) -> QCoro::Task<QByteArray> {
        ++builds;
        co_return QByteArray("%PDF");
    };
    EXPECT_FALSE(runTask(client.layoutPdf(onLayout, "receipt-A-1", kRoll, PrintJobOptions{}, {})));
    // The callback must not run before the dialog is confirmed, or a cancelled print would still
    // cost a layout.
    EXPECT_EQ(builds, 0);
    EXPECT_TRUE(backend->jobs.isEmpty());
}

TEST_F(PrintingChannelTest, FailureOfTheLayoutReachesTheCallerAsItselfAndNothingPrints) {
    auto onLayout = [](PageFormat) -> QCoro::Task<QByteArray> {
        throw rt::StateError("The receipt font is missing");
        // Not reached, but the keyword makes this lambda a coroutine, so the error is kept in the
        // task and thrown when it is awaited, not at the call.
        co_return QByteArray();
    };
    try {
        runTask(client.layoutPdf(onLayout, "receipt-A-1", kRoll, PrintJobOptions{}, {}));
        FAIL() << "a failed layout was reported as printed";
    } catch (const rt::StateError& e) {
        // The original type and message survive, although the request goes through the channel,
        // where backend errors become PlatformException.
        EXPECT_EQ(e.message(), "The receipt font is missing");
    }
    EXPECT_TRUE(backend->jobs.isEmpty());

    // The next job runs normally.
    auto fine = [](PageFormat) -> QCoro::Task<QByteArray> { co_return QByteArray("%PDF"); };
    EXPECT_TRUE(runTask(client.layoutPdf(fine, "receipt-A-2", kRoll, PrintJobOptions{}, {})));
}

TEST(PrintingPlugin, UnreadableRequestsAreRefusedAndAReleasedPluginStopsAnswering) {
    engine::MessengerPipe pipe;
    auto backend = std::make_shared<RecordingPrintBackend>();
    auto plugin = std::make_unique<PrintingPlugin>(pipe.hostEnd(), backend);
    // Speaks to the channel directly, so the test can send a request with required entries left
    // out.
    engine::MethodChannel channel(pipe.appEnd(), QString::fromLatin1(kPrintingChannel));
    try {
        runTask(channel.call("directPrintPdf", engine::EncodableMap{{"name", "receipt-x"}}));
        FAIL() << "a job without a printer or document was accepted";
    } catch (const engine::PlatformException& e) {
        EXPECT_EQ(e.code(), "bad-arguments");
    }
    // The request is turned down before it reaches the backend.
    EXPECT_TRUE(backend->jobs.isEmpty());

    // Pipe and backend are still alive; with the plugin gone its handler is gone too, and the call
    // finds nobody to answer.
    plugin.reset();
    EXPECT_THROW(runTask(channel.call("listPrinters")), engine::MissingPluginException);
}

// A build without a print system says so wherever a printer would be reached:
// the printer list, the dialog and a direct job all fail with the same reason.
TEST(PrintingPlugin, WithoutAPrintSystemEveryPrinterCallSaysNoBackendIsAvailable) {
    engine::MessengerPipe pipe;
    PrintingPlugin plugin(pipe.hostEnd(), std::make_shared<NoPrinterBackend>());
    PrintingClient client(pipe.appEnd());
    // Asking whether printing is possible is answered with false; it does not fail like the calls
    // below.
    EXPECT_FALSE(runTask(client.canPrint()));
    // A layout that would succeed, so the failure in the dialog case cannot come from building the
    // document.
    auto none = [](PageFormat) -> QCoro::Task<QByteArray> { co_return QByteArray("%PDF"); };
    // Wrapped in functions so that the calls run inside the try block of the loop and not while
    // the list is built.
    const QList<std::pair<const char*, std::function<void()>>> calls{
        {"listing", [&] { runTask(client.listPrinters()); }},
        {"direct job", [&] { runTask(client.directPrintPdf(printer("Front_Desk", "Front Desk"), "%PDF", "receipt-A-1",
                                                            kRoll, PrintJobOptions{})); }},
        {"dialog", [&] { runTask(client.layoutPdf(none, "receipt-A-1", kRoll, PrintJobOptions{}, {})); }},
    };
    for (const auto& [what, call] : calls) {
        try {
            call();
            // Records the failure without leaving the test, so the remaining calls are still
            // tried.
            ADD_FAILURE() << what << " answered without a print system";
        } catch (const engine::PlatformException& e) {
            EXPECT_EQ(e.errorMessage(), QString::fromLatin1(kNoPrinterBackend)) << what;
        }
    }
}

}  // namespace
