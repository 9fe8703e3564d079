#pragma once

#include "platform/printing/print_backend.h"

#include <QList>

#include <functional>
#include <optional>

namespace printing {

// A print backend for tests: answers from what the test set, and records
// every dialog and every job it was given.
class RecordingPrintBackend final : public PrintBackend {
public:
    struct DialogCall {
        QString jobName;
        PageFormat format;
        PrintJobOptions options;
    };

    // What the backend answers.
    QList<Printer> installedPrinters;
    bool printingPossible = true;
    // The dialog's answer; nothing means the user cancelled. Without a value
    // set here, the dialog accepts the format it was given on the default
    // printer (or the first one).
    std::optional<std::optional<DialogSelection>> dialogAnswer;
    bool acceptJobs = true;
    // While set, a dialog stays on screen until closeDialogs() answers it.
    bool holdDialogs = false;
    // When set, the matching call throws rt::Error with this text.
    QString listingFailure;
    QString printFailure;

    // What it was given.
    QList<DialogCall> dialogs;
    QList<PrintRequest> jobs;
    int listings = 0;

    // The dialogs held on screen; closeDialogs() lets them answer.
    int openDialogs() const { return int(_held.size()); }
    void closeDialogs();

    QCoro::Task<QList<Printer>> printers() override;
    QCoro::Task<bool> canPrint() override;
    QCoro::Task<std::optional<DialogSelection>> showPrintDialog(QString jobName, PageFormat format,
                                                                PrintJobOptions options,
                                                                std::function<void()> shown) override;
    QCoro::Task<bool> printPdf(PrintRequest request) override;

private:
    QList<std::function<void(bool)>> _held;
};

}  // namespace printing
