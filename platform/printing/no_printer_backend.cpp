/*
 * Serves a build without a print system: listing, dialog and jobs fail with one shared text, while
 * canPrint answers a plain false.
 */
#include "platform/printing/no_printer_backend.h"

#include "platform/runtime/errors.h"

namespace printing {

namespace {

[[noreturn]] void noBackend() { throw rt::Error(QString::fromLatin1(kNoPrinterBackend)); }

}  // namespace

QCoro::Task<QList<Printer>> NoPrinterBackend::printers() {
    noBackend();
    // Not reached, but it makes the function a coroutine, so the error arrives when the task is
    // awaited.
    co_return {};
}

QCoro::Task<bool> NoPrinterBackend::canPrint() { co_return false; }

QCoro::Task<std::optional<DialogSelection>> NoPrinterBackend::showPrintDialog(QString, PageFormat, PrintJobOptions,
                                                                             std::function<void()>) {
    noBackend();
    co_return std::nullopt;
}

QCoro::Task<bool> NoPrinterBackend::printPdf(PrintRequest) {
    noBackend();
    co_return false;
}

}  // namespace printing
