#pragma once

#include "platform/printing/print_backend.h"

namespace printing {

// The text every printing call of a build without a print system answers.
inline constexpr const char* kNoPrinterBackend =
    "No printer backend is available: this build of the program cannot reach the system's printers.";

// Printing where the program was built without a print system: nothing can
// print, and every call that would reach a printer fails with
// kNoPrinterBackend, so the page where a printer is chosen says why.
class NoPrinterBackend final : public PrintBackend {
public:
    QCoro::Task<QList<Printer>> printers() override;
    QCoro::Task<bool> canPrint() override;
    QCoro::Task<std::optional<DialogSelection>> showPrintDialog(QString jobName, PageFormat format,
                                                                PrintJobOptions options,
                                                                std::function<void()> shown) override;
    QCoro::Task<bool> printPdf(PrintRequest request) override;
};

}  // namespace printing
