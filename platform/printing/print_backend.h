#pragma once

#include "platform/printing/print_types.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace printing {

// What the user settled on in the system print dialog.
struct DialogSelection {
    QString printer;     // the destination's url; empty when printing to a file
    QString outputFile;  // a PDF file chosen in place of a printer
    PageFormat format;   // the page the dialog settled on
    int copies = 1;
    QString sides;  // "one-sided", "two-sided-long-edge", ...; empty: the printer's default

    friend bool operator==(const DialogSelection&, const DialogSelection&) = default;
};

// One PDF on its way to a printer (or to the file chosen in the dialog).
struct PrintRequest {
    QString printer;
    QString outputFile;
    QString jobName;
    QByteArray pdf;
    PageFormat format;
    PrintJobOptions options;
    int copies = 1;
    QString sides;

    friend bool operator==(const PrintRequest&, const PrintRequest&) = default;
};

// The system's printing, behind one seam so tests need neither a printer nor
// a display. Failures to reach the print system are thrown as rt::Error; a
// job the system refuses is a false answer.
class PrintBackend {
public:
    virtual ~PrintBackend() = default;

    virtual QCoro::Task<QList<Printer>> printers() = 0;
    // Whether the system can print at all.
    virtual QCoro::Task<bool> canPrint() = 0;
    // Shows the print dialog set up with `format`; nothing when the user
    // cancels. `shown` runs once the dialog is on screen, before the user answers.
    virtual QCoro::Task<std::optional<DialogSelection>> showPrintDialog(QString jobName, PageFormat format,
                                                                        PrintJobOptions options,
                                                                        std::function<void()> shown) = 0;
    // Hands the document over; true once the system has accepted the job.
    virtual QCoro::Task<bool> printPdf(PrintRequest request) = 0;
};

}  // namespace printing
