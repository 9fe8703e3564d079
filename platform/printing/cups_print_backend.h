#pragma once

#include "platform/printing/print_backend.h"
#include "platform/printing/system_print_backend.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

struct cups_dest_s;

namespace printing {

// The system's printing on CUPS: destinations from the scheduler, the Qt
// print dialog, and jobs handed over with cupsPrintFile2. Calls that talk to
// the scheduler run on a pool thread and answer on the GUI thread.
//
// A printer's url is its CUPS queue name (what a job is sent to), its name the
// queue's description ("printer-info"), else the url.
class CupsPrintBackend final : public PrintBackend {
public:
    // `dialogOwner`: asked for the window each print dialog belongs to (none:
    // the dialog is a window of its own).
    explicit CupsPrintBackend(DialogOwner dialogOwner = {});

    QCoro::Task<QList<Printer>> printers() override;
    QCoro::Task<bool> canPrint() override;
    QCoro::Task<std::optional<DialogSelection>> showPrintDialog(QString jobName, PageFormat format,
                                                                PrintJobOptions options,
                                                                std::function<void()> shown) override;
    QCoro::Task<bool> printPdf(PrintRequest request) override;

private:
    DialogOwner _dialogOwner;
};

// The printers of a CUPS destination list, in its order.
QList<Printer> printersFromDests(int count, const cups_dest_s* dests);

// The CUPS job options of a request, in the order they are added:
// - "media": unless the printer's own settings are used; the standard paper
//   that matches the page format exactly (e.g. "A4"), else, or when custom
//   paper is forced, "Custom.<width>x<height>" in points;
// - "print-scaling" = "none" with that media, so the page is printed at size;
// - "print-quality" = "5" for photo output;
// - "copies" when more than one, "sides" when chosen.
QList<QPair<QByteArray, QByteArray>> cupsJobOptions(const PrintRequest& request);

}  // namespace printing
