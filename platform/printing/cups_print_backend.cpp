#include "platform/printing/cups_print_backend.h"

#include "platform/engine/method_channel.h"
#include "platform/printing/cups_library.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>

namespace printing {

namespace {

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs blocking scheduler work on a pool thread; the caller resumes on the
// GUI thread with its result or its failure.
template <typename T>
QCoro::Task<T> offThread(std::function<T()> work) {
    engine::detail::CallbackAwaitable<std::shared_ptr<Outcome<T>>> finished;
    auto resolve = finished.resolver();
    QThreadPool::globalInstance()->start([work = std::move(work), resolve] {
        auto outcome = std::make_shared<Outcome<T>>();
        try {
            outcome->value = work();
        } catch (...) {
            outcome->error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [resolve, outcome] { resolve(outcome); }, Qt::QueuedConnection);
    });
    std::shared_ptr<Outcome<T>> outcome = co_await finished;
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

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

CupsPrintBackend::CupsPrintBackend(QPointer<QWidget> dialogParent) : _dialogParent(std::move(dialogParent)) {}

QCoro::Task<QList<Printer>> CupsPrintBackend::printers() {
    return offThread<QList<Printer>>(&queryPrinters);
}

QCoro::Task<bool> CupsPrintBackend::canPrint() {
    // The system print dialog prints through it: to any printer the scheduler
    // knows, and to a PDF file without one, so printing is always possible.
    // Whether a named printer can be reached is the printer list's answer.
    co_return true;
}

QCoro::Task<std::optional<DialogSelection>> CupsPrintBackend::showPrintDialog(QString jobName, PageFormat format,
                                                                              PrintJobOptions options) {
    Q_UNUSED(options);
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    printer->setPageLayout(pageLayoutOf(format));
    QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), _dialogParent.data());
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
    const int code = co_await finished;
    if (dialog) dialog->deleteLater();
    if (code != QDialog::Accepted) co_return std::nullopt;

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
    selection.format = pageFormatOf(printer->pageLayout());
    selection.copies = printer->copyCount();
    selection.sides = sidesOf(printer->duplex());
    co_return selection;
}

QCoro::Task<bool> CupsPrintBackend::printPdf(PrintRequest request) {
    if (!request.outputFile.isEmpty()) co_return writeFile(request.outputFile, request.pdf);
    if (request.printer.isEmpty()) co_return false;
    std::function<bool()> work = [request = std::move(request)] { return sendToCups(request); };
    auto sending = offThread<bool>(std::move(work));
    co_return co_await std::move(sending);
}

}  // namespace printing
