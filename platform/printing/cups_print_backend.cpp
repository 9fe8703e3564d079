#include "platform/printing/cups_print_backend.h"

#include "platform/engine/method_channel.h"
#include "platform/printing/cups_library.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"
#include "platform/runtime/off_thread.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>

#include <functional>
#include <memory>

namespace printing {

namespace {

QString option(const cups_dest_t& dest, const char* name) {
    return QString::fromUtf8(CupsLibrary::get().getOption(name, dest.num_options, dest.options));
}

bool lastCallFailed() {
    const ipp_status_t status = CupsLibrary::get().lastError();
    return status > IPP_STATUS_OK_CONFLICTING && status != IPP_STATUS_ERROR_NOT_FOUND;
}

// The destinations the scheduler knows; throws when it cannot be asked.
QList<Printer> queryPrinters() {
    const CupsLibrary& cups = CupsLibrary::get();
    cups_dest_t* dests = nullptr;
    const int count = cups.getDests2(CUPS_HTTP_DEFAULT, &dests);
    QList<Printer> printers = printersFromDests(count, dests);
    cups.freeDests(count, dests);
    if (count == 0 && lastCallFailed())
        throw rt::Error(QStringLiteral("The print system did not answer: ") + QString::fromUtf8(cups.lastErrorString()));
    return printers;
}

QPageLayout pageLayoutOf(const PageFormat& format) {
    const QPageSize size(QSizeF(format.width, format.height), QPageSize::Point, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, QPageLayout::Portrait,
                       QMarginsF(format.marginLeft, format.marginTop, format.marginRight, format.marginBottom),
                       QPageLayout::Point);
}

PageFormat pageFormatOf(const QPageLayout& layout) {
    const QRectF full = layout.fullRect(QPageLayout::Point);
    const QMarginsF margins = layout.margins(QPageLayout::Point);
    return PageFormat{full.width(),   full.height(),    margins.left(),
                      margins.top(),  margins.right(),  margins.bottom()};
}

// Qt's print dialog keeps its page settings in a page setup (its
// "Properties" dialog) that it makes when the user opens it, or else when
// the job is accepted. The page setup starts at the printer's page only when
// that page is one of its listed paper sizes; a page of the caller's own size,
// as a receipt roll's, is none of them, and it falls back to the first of the
// list (Letter), which the job then gets although the user chose nothing.
// This watch keeps the caller's page as the starting one: a page setup starts
// at it when it is first shown (as a custom size where the printer takes one),
// and one the user never confirmed (never shown, or cancelled: it then goes
// back to its own start) leaves the caller's page as it was.
// Its parts are found by the object names Qt gives them; where they are
// missing, the page setup keeps its own start.
class PageSetupWatch : public QObject {
public:
    PageSetupWatch(QDialog* dialog, QPageLayout requested) : QObject(dialog), _requested(std::move(requested)) {
        watch(dialog);
        for (QWidget* child : dialog->findChildren<QWidget*>()) watch(child);
    }

    // The page the user settled on: the page setup's when they confirmed it, else the one asked for.
    QPageLayout settledPage(const QDialog& dialog, const QPrinter& printer) const {
        for (QDialog* setup : dialog.findChildren<QDialog*>())
            if (isPageSetup(setup) && _confirmed.contains(setup)) return printer.pageLayout();
        return _requested;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The page setup is made later, inside the dialog: every new part is watched for its showing.
        if (event->type() == QEvent::ChildAdded) watch(static_cast<QChildEvent*>(event)->child());
        if (event->type() == QEvent::Show) {
            auto* setup = qobject_cast<QDialog*>(watched);
            if (setup && isPageSetup(setup) && !_shown.contains(setup)) {
                _shown.append(setup);
                connect(setup, &QDialog::accepted, this, [this, setup] { _confirmed.append(setup); });
                startAtRequestedPage(*setup);
            }
        }
        return false;
    }

private:
    void watch(QObject* object) {
        if (object->isWidgetType()) object->installEventFilter(this);
    }

    // A window of its own that holds the paper sizes (the print dialog holds its page setup).
    static bool isPageSetup(const QDialog* dialog) {
        const auto* sizes = dialog->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
        return sizes && sizes->window() == dialog;
    }

    void startAtRequestedPage(const QDialog& setup) const {
        auto* sizes = setup.findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
        auto* units = setup.findChild<QComboBox*>(QStringLiteral("unitCombo"));
        auto* width = setup.findChild<QDoubleSpinBox*>(QStringLiteral("pageWidth"));
        auto* height = setup.findChild<QDoubleSpinBox*>(QStringLiteral("pageHeight"));
        if (!sizes || !units || !width || !height || sizes->count() == 0) return;
        const int listed = sizes->findData(QVariant::fromValue(_requested.pageSize()));
        if (listed >= 0) {
            sizes->setCurrentIndex(listed);
            return;
        }
        // The entry without a paper size of its own is the custom size.
        int custom = 0;
        while (custom < sizes->count() && sizes->itemData(custom).isValid()) ++custom;
        const QVariant unit = units->currentData();
        if (custom == sizes->count() || !unit.canConvert<QPageLayout::Unit>()) return;
        sizes->setCurrentIndex(custom);
        const QRectF page = _requested.fullRect(unit.value<QPageLayout::Unit>());
        width->setValue(page.width());
        height->setValue(page.height());
    }

    QPageLayout _requested;
    QList<QPointer<QDialog>> _shown;
    QList<QPointer<QDialog>> _confirmed;
};

QString sidesOf(QPrinter::DuplexMode mode) {
    switch (mode) {
        case QPrinter::DuplexNone: return QStringLiteral("one-sided");
        case QPrinter::DuplexLongSide: return QStringLiteral("two-sided-long-edge");
        case QPrinter::DuplexShortSide: return QStringLiteral("two-sided-short-edge");
        case QPrinter::DuplexAuto: break;
    }
    return {};
}

QByteArray pointsText(double value) { return QByteArray::number(value, 'f', 2); }

bool writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        rt::logDebug(QStringLiteral("Failed to write the printed document to %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool sendToCups(const PrintRequest& request) {
    const CupsLibrary& cups = CupsLibrary::get();
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/quorvel-print-XXXXXX.pdf"));
    if (!file.open() || file.write(request.pdf) != request.pdf.size() || !file.flush()) {
        rt::logDebug(QStringLiteral("Failed to stage the print job: %1").arg(file.errorString()));
        return false;
    }
    // An instance ("queue/instance") prints on its queue.
    const QByteArray queue = request.printer.section(QLatin1Char('/'), 0, 0).toUtf8();
    cups_option_t* options = nullptr;
    int count = 0;
    for (const auto& [name, value] : cupsJobOptions(request))
        count = cups.addOption(name.constData(), value.constData(), count, &options);
    const int job = cups.printFile2(CUPS_HTTP_DEFAULT, queue.constData(), QFile::encodeName(file.fileName()).constData(),
                                    request.jobName.toUtf8().constData(), count, options);
    cups.freeOptions(count, options);
    if (job == 0) {
        rt::logDebug(QStringLiteral("Failed to print %1 on %2: %3")
                         .arg(request.jobName, request.printer, QString::fromUtf8(cups.lastErrorString())));
        return false;
    }
    return true;
}

}  // namespace

QList<Printer> printersFromDests(int count, const cups_dest_s* dests) {
    QList<Printer> printers;
    for (int i = 0; i < count; ++i) {
        const cups_dest_t& dest = dests[i];
        Printer p;
        p.url = QString::fromUtf8(dest.name);
        if (dest.instance) p.url += QLatin1Char('/') + QString::fromUtf8(dest.instance);
        p.name = option(dest, "printer-info");
        if (p.name.isEmpty()) p.name = p.url;
        p.model = option(dest, "printer-make-and-model");
        p.location = option(dest, "printer-location");
        p.isDefault = dest.is_default != 0;
        // Stopped queues (state 5) and queues that refuse jobs cannot print.
        const QString accepting = option(dest, "printer-is-accepting-jobs");
        p.isAvailable = option(dest, "printer-state") != QLatin1String("5") && accepting != QLatin1String("false") &&
                        accepting != QLatin1String("0");
        printers.append(p);
    }
    return printers;
}

QList<QPair<QByteArray, QByteArray>> cupsJobOptions(const PrintRequest& request) {
    QList<QPair<QByteArray, QByteArray>> options;
    const PageFormat& f = request.format;
    if (!request.options.usePrinterSettings && f.width > 0 && f.height > 0) {
        const QPageSize standard(QSizeF(f.width, f.height), QPageSize::Point, QString(), QPageSize::ExactMatch);
        const bool custom = request.options.forceCustomPrintPaper || standard.id() == QPageSize::Custom;
        const QByteArray media = custom ? "Custom." + pointsText(f.width) + 'x' + pointsText(f.height)
                                        : standard.key().toUtf8();
        options.append({QByteArray("media"), media});
        options.append({QByteArray("print-scaling"), QByteArray("none")});
    }
    if (request.options.outputType == OutputType::photo) options.append({QByteArray("print-quality"), QByteArray("5")});
    if (request.copies > 1) options.append({QByteArray("copies"), QByteArray::number(request.copies)});
    if (!request.sides.isEmpty()) options.append({QByteArray("sides"), request.sides.toUtf8()});
    return options;
}

CupsPrintBackend::CupsPrintBackend(DialogOwner dialogOwner) : _dialogOwner(std::move(dialogOwner)) {}

QCoro::Task<QList<Printer>> CupsPrintBackend::printers() {
    // The scheduler's answers block: asked on the work pool.
    return rt::offThread(&queryPrinters);
}

QCoro::Task<bool> CupsPrintBackend::canPrint() {
    // The system print dialog prints through it: to any printer the scheduler
    // knows, and to a PDF file without one, so printing is always possible.
    // Whether a named printer can be reached is the printer list's answer.
    co_return true;
}

QCoro::Task<std::optional<DialogSelection>> CupsPrintBackend::showPrintDialog(QString jobName, PageFormat format,
                                                                              PrintJobOptions options,
                                                                              std::function<void()> shown) {
    Q_UNUSED(options);
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    const QPageLayout requested = pageLayoutOf(format);
    printer->setPageLayout(requested);
    QWidget* owner = _dialogOwner ? _dialogOwner() : nullptr;
    QPointer<QWidget> ownerWindow = owner ? owner->window() : nullptr;
    QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), owner);
    auto* pageSetup = new PageSetupWatch(dialog, requested);
    dialog->setWindowTitle(jobName);
    // One page, laid out by the caller: no ranges or selections to offer.
    dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog->setOption(QAbstractPrintDialog::PrintCurrentPage, false);

    engine::detail::CallbackAwaitable<int> finished;
    auto resolve = finished.resolver();
    QObject::connect(dialog.data(), &QDialog::finished, dialog.data(), [resolve](int code) { resolve(code); });
    // A dialog torn down with its window counts as cancelled.
    QObject::connect(dialog.data(), &QObject::destroyed, [resolve] { resolve(QDialog::Rejected); });
    dialog->open();
    if (shown) shown();
    const int code = co_await finished;
    // The window the dialog stood over is in front again, whichever window
    // the window system would pick next.
    if (ownerWindow && ownerWindow->isVisible()) ownerWindow->activateWindow();
    if (!dialog || code != QDialog::Accepted) {
        if (dialog) dialog->deleteLater();
        co_return std::nullopt;
    }
    const QPageLayout settled = pageSetup->settledPage(*dialog, *printer);
    dialog->deleteLater();

    DialogSelection selection;
    if (printer->outputFormat() == QPrinter::PdfFormat) {
        selection.outputFile = printer->outputFileName();
        // The dialog proposes a folder until the user names a file.
        if (selection.outputFile.isEmpty() || QFileInfo(selection.outputFile).isDir())
            selection.outputFile = QDir(selection.outputFile.isEmpty() ? QDir::homePath() : selection.outputFile)
                                       .filePath(QString(jobName).replace(QRegularExpression(QStringLiteral("[/\\\\]")),
                                                                          QStringLiteral("_")) +
                                                 QStringLiteral(".pdf"));
    } else {
        selection.printer = printer->printerName();
    }
    selection.format = pageFormatOf(settled);
    selection.copies = printer->copyCount();
    selection.sides = sidesOf(printer->duplex());
    co_return selection;
}

QCoro::Task<bool> CupsPrintBackend::printPdf(PrintRequest request) {
    if (!request.outputFile.isEmpty()) co_return writeFile(request.outputFile, request.pdf);
    if (request.printer.isEmpty()) co_return false;
    auto sending = rt::offThread([request = std::move(request)] { return sendToCups(request); });
    co_return co_await std::move(sending);
}

}  // namespace printing
