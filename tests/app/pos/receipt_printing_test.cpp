/*
 * Checks the cashier's side of receipt printing: the messages shown, the printing flag, the
 * printer check and where printer settings are kept. Each test drives one ReceiptPrinting object
 * wired to a recording print backend, the workspace state and this computer's printer settings.
 * Type and name changes go through its handlers into the stored choice and reset readiness, which
 * connectPrinter then sets again. The stored type decides whether a print opens the dialog or goes
 * straight to the named printer, and the outcome arrives as a message.
 */
#include "app/pos/receipt_printing.h"

#include "app/model/notifier.h"
#include "app/pos/device_printer_settings.h"
#include "app/state/workspaces_state.h"
#include "tests/app/pos/receipt_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

namespace quorvel_app::pos {

using namespace quorvel_app;
using namespace receipt_testing;
using testing_support::runTask;

namespace {

// An empty duration means that the caller set none. The defaulted comparison lets whole lists of
// messages be checked at once, order included.
struct Message {
    QString text;
    std::optional<std::chrono::milliseconds> duration;
    friend bool operator==(const Message&, const Message&) = default;
};

// The cashier's messages with their durations.
class MessageList final : public Notifier {
public:
    void showMessage(const QString& text, const MessageOptions& options = {}) override {
        messages.append(Message{text, options.duration});
    }
    // Goes into the same list as showMessage, so the tests check wording and order, not which of
    // the two methods was called.
    void showCashSaleMessage(const QString& text, const MessageOptions& options = {}) override {
        messages.append(Message{text, options.duration});
    }
    QList<Message> messages;
};

// Member order matters here. The print object is declared last, so it is destroyed before the
// notifier, the workspaces and the settings it was given, and the temporary environment is in
// place before the settings are built on the file store.
class ReceiptPrintingTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness.backend->installedPrinters = {printer("Office_Laser", "Office Laser"), printer("Laser", "Laser")};
        BusinessWorkspace business;
        business.id = "b1";
        business.printerEndpoint = "Front Desk Printer";
        workspaces.setBusinesses({business});
        printing = makePrinting();
    }

    // The syncing check reads the fixture's flag at each call, so a test can switch it midway. The
    // connection captures a plain pointer to the sender, which stays valid because Qt drops the
    // connection when the sender is destroyed.
    std::unique_ptr<ReceiptPrinting> makePrinting() {
        auto made = std::make_unique<ReceiptPrinting>(
            notifier, workspaces, devicePrinters,
            ReceiptPrinting::Setup{.service = harness.client,
                                   .fontFile = fontFile(),
                                   .isSyncingBusinessProfile = [this] { return syncing; }});
        // What the page would show at each state update.
        QObject::connect(made.get(), &ReceiptPrinting::stateChanged,
                         [this, shown = made.get()] { printingFlags.append(shown->isPrintingReceipt()); });
        return made;
    }
    // Reads the stored choice, which can differ from what the form shows.
    std::optional<DevicePrinterSettings::Choice> choice() const { return devicePrinters.choiceFor("b1"); }

    // Any type but system prints directly; usb stands for them all here. Messages are cleared
    // last, so that a test sees only those of its own print.
    void useDirectPrinter(const QString& name) {
        printing->handlePrinterTypeChanged(PrinterConnectionType::usb);
        printing->handlePrinterEndpointChanged(name);
        messages.clear();
    }

    testing_support::TempEnvironment env;
    testing_support::FakeClock clock;
    PrintingHarness harness;
    WorkspacesState workspaces;
    DevicePrinterSettings devicePrinters{offline::FileWorkspaceStore(), clock};
    MessageList notifier;
    QList<Message>& messages = notifier.messages;
    bool syncing = false;
    QList<bool> printingFlags;
    std::unique_ptr<ReceiptPrinting> printing;
};

TEST_F(ReceiptPrintingTest, PrintReportsTheOutcomeAndAlwaysEndsThePrint) {
    // System type: the dialog.
    runTask(printing->printReceipt(creditSale()));
    EXPECT_EQ(messages, (QList<Message>{{"Print dialog opened for the receipt.", std::nullopt}}));
    // Exactly two updates: one when the print starts, with the flag already set, and one when it
    // ends, with the flag already cleared.
    EXPECT_EQ(printingFlags, (QList<bool>{true, false}));
    EXPECT_FALSE(printing->isPrintingReceipt());

    // The dialog opened, then refused the job.
    messages.clear();
    harness.backend->dialogAnswer = std::optional<printing::DialogSelection>();
    runTask(printing->printReceipt(creditSale()));
    // The opening message is not taken back when the dialog refuses; the failure follows it. "Bad
    // state: " comes from showing the whole StateError, whose message() holds only the sentence
    // after it.
    EXPECT_EQ(messages, (QList<Message>{{"Print dialog opened for the receipt.", std::nullopt},
                                        {"Unable to print receipt: Bad state: The system print dialog did not accept the job.",
                                         std::nullopt}}));
    EXPECT_FALSE(printing->isPrintingReceipt());

    // Direct: the trimmed name in the message.
    useDirectPrinter("  Laser ");
    runTask(printing->printReceipt(creditSale()));
    EXPECT_EQ(messages, (QList<Message>{{"Receipt sent to Laser.", std::nullopt}}));
    EXPECT_EQ(harness.backend->jobs.back().printer, "Laser");

    // A failure of the service itself.
    messages.clear();
    harness.backend->printFailure = "Paper jam";
    runTask(printing->printReceipt(creditSale()));
    EXPECT_EQ(messages, (QList<Message>{{"Unable to print receipt: printing-failed: Paper jam", std::nullopt}}));
    EXPECT_FALSE(printing->isPrintingReceipt());
}

// The cashier is told the dialog opened while it is open, not once it closed.
TEST_F(ReceiptPrintingTest, TheDialogsMessageComesWhileTheDialogIsOpen) {
    harness.backend->holdDialogs = true;
    // The print starts at the call, before anyone waits for the task, so the test can look at the
    // state while the dialog is held open.
    auto printingNow = printing->printReceipt(creditSale());
    ASSERT_TRUE(testing_support::waitUntil([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(harness.backend->openDialogs(), 1);
    EXPECT_TRUE(printing->isPrintingReceipt());
    EXPECT_EQ(messages, (QList<Message>{{"Print dialog opened for the receipt.", std::nullopt}}));

    harness.backend->closeDialogs();
    runTask(std::move(printingNow));
    EXPECT_EQ(messages.size(), 1);  // said once
    EXPECT_EQ(harness.backend->jobs.size(), 1);
    EXPECT_FALSE(printing->isPrintingReceipt());
}

TEST_F(ReceiptPrintingTest, APrintThatOutlivesItsOwnerTouchesNothing) {
    auto orphan = printing->printReceipt(creditSale());
    // Destroys the owner while its print is under way. The task must still run to its end without
    // reaching for the notifier or the flag of the object that is gone.
    printing.reset();
    messages.clear();
    runTask(std::move(orphan));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(harness.backend->jobs.size(), 1);  // the job itself was handed over
}

TEST_F(ReceiptPrintingTest, PrintLastReceiptNeedsACompletedReceipt) {
    runTask(printing->printLastReceipt());
    EXPECT_EQ(messages, (QList<Message>{{"No completed receipt available yet.", std::chrono::milliseconds(4000)}}));
    EXPECT_TRUE(harness.backend->dialogs.isEmpty());

    messages.clear();
    printing->setLastReceipt(creditSale());
    runTask(printing->printLastReceipt());
    // A dialog rather than a direct job, since the connection type is still system here.
    ASSERT_EQ(harness.backend->dialogs.size(), 1);
    EXPECT_EQ(harness.backend->dialogs.front().jobName, "receipt-A-250307-7KQ");
}

TEST_F(ReceiptPrintingTest, ConnectPrinterChecksTheConfiguredPrinter) {
    struct Case {
        const char* what;
        PrinterConnectionType type;
        QString name;
        std::function<void(printing::RecordingPrintBackend&)> setup;
        Message expected;
        bool ready;
    };
    // Messages quote the typed name trimmed when nothing matches, but the printer's own name when
    // it is found: " laser " gives "Laser". Only the missing name sets a duration, 4000 ms.
    const QList<Case> cases{
        {"direct without a name", PrinterConnectionType::network, "  ", {},
         {"Enter an installed printer name before connecting.", std::chrono::milliseconds(4000)}, false},
        {"system printing possible", PrinterConnectionType::system, "", {}, {"System printing is ready.", {}}, true},
        {"system printing impossible", PrinterConnectionType::system, "",
         [](auto& b) { b.printingPossible = false; }, {"System printing is not available on this device.", {}}, false},
        {"direct, found", PrinterConnectionType::bluetooth, " laser ", {}, {"Printer ready: Laser", {}}, true},
        {"direct, no match", PrinterConnectionType::usb, " Bar Printer ", {},
         {"No available installed printer matched \"Bar Printer\".", {}}, false},
        {"discovery fails", PrinterConnectionType::network, "Laser",
         [](auto& b) { b.listingFailure = "The print system did not answer"; },
         {"Unable to discover printers: printing-failed: The print system did not answer", {}}, false},
    };
    for (const Case& c : cases) {
        // All cases share one backend and one print object, so the switches an earlier case
        // changed are put back first. Setting type and name then clears the readiness it left.
        harness.backend->printingPossible = true;
        harness.backend->listingFailure.clear();
        if (c.setup) c.setup(*harness.backend);
        printing->handlePrinterTypeChanged(c.type);
        printing->handlePrinterEndpointChanged(c.name);
        // A previous success must not leak into this case.
        messages.clear();
        runTask(printing->connectPrinter());
        EXPECT_EQ(messages, QList<Message>{c.expected}) << c.what;
        EXPECT_EQ(printing->printerReady(), c.ready) << c.what;
    }
}

TEST_F(ReceiptPrintingTest, SettingsChangesAreThisComputersChoiceAndClearReadiness) {
    using Choice = DevicePrinterSettings::Choice;
    useDirectPrinter("Laser");
    runTask(printing->connectPrinter());
    ASSERT_TRUE(printing->printerReady());

    // Filling the form from the business stores nothing.
    syncing = true;
    // While the form is being filled, an edit changes neither the stored choice nor the readiness.
    printing->handlePrinterEndpointChanged("Typed while filling");
    EXPECT_EQ(choice(), (Choice{PrinterConnectionType::usb, "Laser"}));
    EXPECT_TRUE(printing->printerReady());
    syncing = false;

    // Typed: kept trimmed for the active business on this computer; the
    // shared business keeps its own fields.
    printing->handlePrinterEndpointChanged("  Kitchen ");
    // The form keeps the text as typed, spaces included; only the stored name is trimmed.
    EXPECT_EQ(printing->printerNameText(), "  Kitchen ");
    EXPECT_EQ(choice(), (Choice{PrinterConnectionType::usb, "Kitchen"}));
    EXPECT_EQ(workspaces.activeBusiness()->printerEndpoint, "Front Desk Printer");
    EXPECT_FALSE(printing->printerReady());

    printing->handlePrinterTypeChanged(std::nullopt);  // no choice: ignored
    EXPECT_EQ(choice(), (Choice{PrinterConnectionType::usb, "Kitchen"}));
    printing->handlePrinterTypeChanged(PrinterConnectionType::network);
    // A new type keeps the stored name, so the two can be changed one at a time.
    EXPECT_EQ(choice(), (Choice{PrinterConnectionType::network, "Kitchen"}));
    EXPECT_EQ(printing->printerType(), PrinterConnectionType::network);

    // Filling the form: this computer's choice, else the business's fields.
    BusinessWorkspace other;
    other.id = "b2";
    other.printerEndpoint = "Till 2";
    other.printerType = PrinterConnectionType::usb;
    // Nothing is stored for "b2", so its own fields fill the form. The active business does have a
    // stored choice, which wins over its "Front Desk Printer" below.
    printing->syncFromBusiness(other);
    EXPECT_EQ(printing->printerNameText(), "Till 2");
    EXPECT_EQ(printing->printerType(), PrinterConnectionType::usb);
    EXPECT_FALSE(printing->printerReady());
    printing->syncFromBusiness(*workspaces.activeBusiness());
    EXPECT_EQ(printing->printerNameText(), "Kitchen");
    EXPECT_EQ(printing->printerType(), PrinterConnectionType::network);

    printing->handlePrinterEndpointChanged(" Till 3 ");
    BusinessWorkspace saved;
    // Writes the form's values into the business it is given, with the name trimmed: " Till 3 "
    // becomes "Till 3". The type is still the network choice from the last sync.
    printing->applyToBusiness(saved);
    EXPECT_EQ(saved.printerEndpoint, "Till 3");
    EXPECT_EQ(saved.printerType, PrinterConnectionType::network);
}

}  // namespace

}  // namespace quorvel_app::pos
