/*
 * Answers print calls from preset fields and records what was asked. A dialog call is recorded,
 * reported as shown, kept waiting while dialogs are held, and only then answered. A listing
 * failure text makes both the listing and the can-print check throw, while jobs have their own.
 */
#include "platform/printing/recording_print_backend.h"

#include "platform/engine/method_channel.h"
#include "platform/runtime/errors.h"

namespace printing {

QCoro::Task<QList<Printer>> RecordingPrintBackend::printers() {
    ++listings;
    if (!listingFailure.isEmpty()) throw rt::Error(listingFailure);
    // A copy: QCoro's promise moves from an lvalue handed to co_return.
    QList<Printer> listed = installedPrinters;
    co_return listed;
}

QCoro::Task<bool> RecordingPrintBackend::canPrint() {
    if (!listingFailure.isEmpty()) throw rt::Error(listingFailure);
    co_return printingPossible;
}

QCoro::Task<std::optional<DialogSelection>> RecordingPrintBackend::showPrintDialog(QString jobName, PageFormat format,
                                                                                   PrintJobOptions options,
                                                                                   std::function<void()> shown) {
    dialogs.append(DialogCall{jobName, format, options});
    if (shown) shown();
    if (holdDialogs) {
        engine::detail::CallbackAwaitable<bool> closed;
        _held.append(closed.resolver());
        co_await closed;
    }
    // Read after the wait, so an answer set while the dialog is held still counts.
    if (dialogAnswer) {
        std::optional<DialogSelection> answer = *dialogAnswer;
        co_return answer;
    }
    DialogSelection selection;
    selection.format = format;
    // The first printer is taken until a default turns up: for A, B with B the default, A is
    // chosen, then replaced by B.
    for (const Printer& p : std::as_const(installedPrinters)) {
        if (selection.printer.isEmpty() || p.isDefault) selection.printer = p.url;
        if (p.isDefault) break;
    }
    co_return selection;
}

void RecordingPrintBackend::closeDialogs() {
    // The list is emptied before the answers run, so a dialog held meanwhile waits for the next
    // call.
    for (const std::function<void(bool)>& close : std::exchange(_held, {})) close(true);
}

QCoro::Task<bool> RecordingPrintBackend::printPdf(PrintRequest request) {
    // Recorded before the failure check, so a job that throws is listed too.
    jobs.append(request);
    if (!printFailure.isEmpty()) throw rt::Error(printFailure);
    co_return acceptJobs;
}

}  // namespace printing
