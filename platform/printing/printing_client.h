#pragma once

#include "platform/engine/binary_messenger.h"
#include "platform/printing/print_types.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>

#include <functional>
#include <memory>

namespace printing {

// What the app uses of the printing service.
class PrintingService {
public:
    // Builds the document for the page format the print dialog settled on.
    using LayoutCallback = std::function<QCoro::Task<QByteArray>(PageFormat format)>;
    // Runs when the print dialog is on screen, while the user decides.
    using DialogShownCallback = std::function<void()>;

    virtual ~PrintingService() = default;

    // The installed printers, in the system's order.
    virtual QCoro::Task<QList<Printer>> listPrinters() = 0;
    // Whether the system can print at all.
    virtual QCoro::Task<bool> canPrint() = 0;
    // Shows the system print dialog and prints what `onLayout` builds; false
    // when the job was not accepted (cancelled or refused). A failure of
    // `onLayout` reaches the caller as itself. `onDialogShown` runs at most
    // once, when the dialog has opened.
    virtual QCoro::Task<bool> layoutPdf(LayoutCallback onLayout, QString name, PageFormat format,
                                        PrintJobOptions options, DialogShownCallback onDialogShown) = 0;
    // Prints `document` on `printer` without a dialog; false when the printer
    // did not accept the job.
    virtual QCoro::Task<bool> directPrintPdf(Printer printer, QByteArray document, QString name, PageFormat format,
                                             PrintJobOptions options) = 0;
};

// The printing service over an engine's messenger (see PrintingPlugin for
// the calls). It answers the service's layout requests on kPrintingChannel,
// and its dialog reports ("onDialogShown"), so an engine has one client at a
// time. Failures of the service arrive as engine::PlatformException, a
// missing service as MissingPluginException.
class PrintingClient final : public PrintingService {
public:
    explicit PrintingClient(engine::BinaryMessenger& messenger);
    ~PrintingClient() override;
    PrintingClient(const PrintingClient&) = delete;
    PrintingClient& operator=(const PrintingClient&) = delete;

    QCoro::Task<QList<Printer>> listPrinters() override;
    QCoro::Task<bool> canPrint() override;
    QCoro::Task<bool> layoutPdf(LayoutCallback onLayout, QString name, PageFormat format, PrintJobOptions options,
                                DialogShownCallback onDialogShown) override;
    QCoro::Task<bool> directPrintPdf(Printer printer, QByteArray document, QString name, PageFormat format,
                                     PrintJobOptions options) override;

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace printing
