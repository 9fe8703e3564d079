#include "app/pos/receipt_printing.h"
#include "tests/app/pos/receipt_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace stallwick_app;
using namespace receipt_testing;
using testing_support::runTask;

namespace {

struct Message {
    QString text;
    std::optional<std::chrono::milliseconds> duration;
    friend bool operator==(const Message&, const Message&) = default;
};

class ReceiptPrintingTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness.backend->installedPrinters = {printer("Office_Laser", "Office Laser"), printer("Laser", "Laser")};
        business.printerEndpoint = "Front Desk Printer";
        printing = makePrinting();
    }

    std::unique_ptr<ReceiptPrinting> makePrinting() {
        ReceiptPrinting::Hooks hooks;
        hooks.showMessage = [this](const QString& text, std::optional<std::chrono::milliseconds> duration) {
            messages.append(Message{text, duration});
        };
        hooks.isMounted = [this] { return mounted; };
        hooks.stateChanged = [this] {
            // What the page would show at each state update.
            printingFlags.append(printing ? printing->isPrintingReceipt() : false);
        };
        hooks.activeBusiness = [this]() -> const BusinessWorkspace* { return hasBusiness ? &business : nullptr; };
        hooks.editActiveBusiness = [this](const std::function<void(BusinessWorkspace&)>& change) {
            if (hasBusiness) change(business);
        };
        hooks.queueBusinessPersist = [this] { ++persists; };
        hooks.isSyncingBusinessProfile = [this] { return syncing; };
        return std::make_unique<ReceiptPrinting>(harness.client, fontFile(), std::move(hooks));
    }

    void useDirectPrinter(const QString& name) {
        printing->_handlePrinterTypeChanged(PrinterConnectionType::usb);
        printing->_handlePrinterEndpointChanged(name);
        messages.clear();
        persists = 0;
    }

    PrintingHarness harness;
    BusinessWorkspace business;
    bool hasBusiness = true;
    bool mounted = true;
    bool syncing = false;
    int persists = 0;
    QList<Message> messages;
    QList<bool> printingFlags;
    std::unique_ptr<ReceiptPrinting> printing;
};

TEST_F(ReceiptPrintingTest, PrintReportsTheOutcomeAndAlwaysEndsThePrint) {
    // System type: the dialog.
    runTask(printing->_printReceipt(creditSale()));
    EXPECT_EQ(messages, (QList<Message>{{"Print dialog opened for the receipt.", std::nullopt}}));
    EXPECT_EQ(printingFlags, (QList<bool>{true, false}));
    EXPECT_FALSE(printing->isPrintingReceipt());

    // The dialog refuses the job.
    messages.clear();
    harness.backend->dialogAnswer = std::optional<printing::DialogSelection>();
    runTask(printing->_printReceipt(creditSale()));
    EXPECT_EQ(messages, (QList<Message>{{"Unable to print receipt: Bad state: The system print dialog did not accept the job.",
                                        std::nullopt}}));
    EXPECT_FALSE(printing->isPrintingReceipt());

    // Direct: the trimmed name in the message.
    useDirectPrinter("  Laser ");
    runTask(printing->_printReceipt(creditSale()));
    EXPECT_EQ(messages, (QList<Message>{{"Receipt sent to Laser.", std::nullopt}}));
    EXPECT_EQ(harness.backend->jobs.back().printer, "Laser");

    // A failure of the service itself.
    messages.clear();
    harness.backend->printFailure = "Paper jam";
    runTask(printing->_printReceipt(creditSale()));
    EXPECT_EQ(messages, (QList<Message>{{"Unable to print receipt: printing-failed: Paper jam", std::nullopt}}));
    EXPECT_FALSE(printing->isPrintingReceipt());
}

TEST_F(ReceiptPrintingTest, APrintThatOutlivesItsPageOrItsOwnerTouchesNothing) {
    auto running = printing->_printReceipt(creditSale());
    mounted = false;
    runTask(std::move(running));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(printing->isPrintingReceipt());  // the page is gone; nobody shows the flag

    mounted = true;
    printing = makePrinting();
    auto orphan = printing->_printReceipt(creditSale());
    printing.reset();
    runTask(std::move(orphan));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(harness.backend->jobs.size(), 2);  // the job itself was handed over
}

TEST_F(ReceiptPrintingTest, PrintLastReceiptNeedsACompletedReceipt) {
    runTask(printing->_printLastReceipt());
    EXPECT_EQ(messages, (QList<Message>{{"No completed receipt available yet.", std::chrono::milliseconds(4000)}}));
    EXPECT_TRUE(harness.backend->dialogs.isEmpty());

    messages.clear();
    printing->setLastReceipt(creditSale());
    runTask(printing->_printLastReceipt());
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
        harness.backend->printingPossible = true;
        harness.backend->listingFailure.clear();
        if (c.setup) c.setup(*harness.backend);
        printing->_handlePrinterTypeChanged(c.type);
        printing->_handlePrinterEndpointChanged(c.name);
        // A previous success must not leak into this case.
        messages.clear();
        runTask(printing->_connectPrinter());
        EXPECT_EQ(messages, QList<Message>{c.expected}) << c.what;
        EXPECT_EQ(printing->printerReady(), c.ready) << c.what;
    }
}

TEST_F(ReceiptPrintingTest, SettingsChangesStoreOnTheBusinessAndClearReadiness) {
    useDirectPrinter("Laser");
    runTask(printing->_connectPrinter());
    ASSERT_TRUE(printing->printerReady());

    // Filling the form from the business stores nothing.
    syncing = true;
    printing->_handlePrinterEndpointChanged("Typed while filling");
    EXPECT_EQ(business.printerEndpoint, "Laser");
    EXPECT_EQ(persists, 0);
    EXPECT_TRUE(printing->printerReady());
    syncing = false;

    printing->_handlePrinterEndpointChanged("  Kitchen ");
    EXPECT_EQ(printing->printerNameText(), "  Kitchen ");
    EXPECT_EQ(business.printerEndpoint, "Kitchen");
    EXPECT_EQ(persists, 1);
    EXPECT_FALSE(printing->printerReady());

    printing->_handlePrinterTypeChanged(std::nullopt);  // no choice: ignored
    EXPECT_EQ(persists, 1);
    printing->_handlePrinterTypeChanged(PrinterConnectionType::network);
    EXPECT_EQ(business.printerType, PrinterConnectionType::network);
    EXPECT_EQ(printing->printerType(), PrinterConnectionType::network);
    EXPECT_EQ(persists, 2);

    BusinessWorkspace other;
    other.printerEndpoint = "Till 2";
    other.printerType = PrinterConnectionType::usb;
    printing->syncFromBusiness(other);
    EXPECT_EQ(printing->printerNameText(), "Till 2");
    EXPECT_EQ(printing->printerType(), PrinterConnectionType::usb);
    EXPECT_FALSE(printing->printerReady());

    printing->_handlePrinterEndpointChanged(" Till 3 ");
    BusinessWorkspace saved;
    printing->applyToBusiness(saved);
    EXPECT_EQ(saved.printerEndpoint, "Till 3");
    EXPECT_EQ(saved.printerType, PrinterConnectionType::usb);
}

}  // namespace
