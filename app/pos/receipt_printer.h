#pragma once

#include "app/model/sale_record.h"
#include "platform/printing/printing_client.h"

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QPaintDevice;

namespace quorvel_app::pos {

// One line of receipt text, in points from the top-left corner of the content.
struct ReceiptTextLine {
    QString text;
    QPointF origin;  // top-left corner of the line as drawn (after scaling)
    double width = 0.0;  // natural width at full size
    double fontSize = 8.0;
    bool bold = false;
    QColor colour = Qt::black;
    double scale = 1.0;  // below 1 when the text was shrunk to fit its box
};

// A filled rectangle: a rule or a background.
struct ReceiptFill {
    QRectF rect;
    QColor colour;
};

// Laid-out content, drawn fills first, then lines.
struct ReceiptLayout {
    double width = 0.0;
    double height = 0.0;
    QList<ReceiptFill> fills;
    QList<ReceiptTextLine> lines;  // in reading order

    // Moves `other` to (x, y) of this layout and appends its content.
    void place(const ReceiptLayout& other, double x, double y);
    QStringList texts() const;
};

// The typeface of the receipt: the font asset, or the default font when the
// asset is missing. Metrics are taken on `device` (the PDF writer).
struct ReceiptTypeface {
    QFont font;
    QPaintDevice* device = nullptr;

    QFont at(double size, bool bold) const;
    double lineHeight(double size) const;
    double ascent(double size) const;
    double advance(const QString& text, double size) const;
};

// Options of one table cell.
struct ReceiptCellOptions {
    bool alignCenter = false;
    bool alignRight = false;
    bool bold = false;
    double fontSize = 8.0;
    bool header = false;
};

// Receipts as one-page PDFs on an 80 mm roll whose length follows the content,
// printed through the system dialog or straight to an installed printer.
// Static operations only: everything it needs comes with each call.
class ReceiptPrinter {
public:
    ReceiptPrinter() = delete;

    // The font asset inside the app's data folder.
    static constexpr const char* kFontAsset = "assets/fonts/NotoSans.ttf";
    static constexpr double kGutter = 5.669291338582678;  // 2 mm

    struct ReceiptDocument {
        QByteArray bytes;
        printing::PageFormat format;  // with the measured height
    };

    // 80 mm wide, 200 mm starting height, 4 mm margins, in points.
    static const printing::PageFormat& thermal80mm();

    // Builds the receipt and hands it to the printing service: through the
    // system dialog, or straight to the printer found by `printerName`.
    // Raises rt::StateError when the job is refused or no printer matches.
    // `outstandingBalance`: what the sale owes now (a credit sale's
    // outstanding amount); none prints the receipt's total less its amount paid.
    // `onDialogShown` runs when the system dialog has opened.
    static QCoro::Task<> printReceipt(std::shared_ptr<printing::PrintingService> service, ReceiptData receipt,
                                      QString printerName, bool useSystemDialog, QString fontFile,
                                      std::optional<double> outstandingBalance = std::nullopt,
                                      std::function<void()> onDialogShown = {});
    // The available installed printer whose name or url is `name` (trimmed,
    // any case), else the first whose name or url contains it; none for an
    // empty name, without asking the service.
    static QCoro::Task<std::optional<printing::Printer>> findPrinter(std::shared_ptr<printing::PrintingService> service,
                                                                     QString name);
    static QCoro::Task<bool> systemPrintingAvailable(std::shared_ptr<printing::PrintingService> service);

    // The PDF of `receipt` on `pageFormat`'s width and margins, one page as long
    // as its content.
    static ReceiptDocument buildReceiptDocument(const printing::PageFormat& pageFormat, const ReceiptData& receipt,
                                                 const QString& fontFile,
                                                 std::optional<double> outstandingBalance = std::nullopt);
    // The content as it is drawn inside the page padding.
    static ReceiptLayout layoutReceipt(const printing::PageFormat& pageFormat, const ReceiptData& receipt,
                                        const ReceiptTypeface& face,
                                        std::optional<double> outstandingBalance = std::nullopt);

    // Building blocks of the layout.
    static ReceiptLayout cell(const ReceiptTypeface& face, const QString& text, double columnWidth,
                               const ReceiptCellOptions& options = {});
    static ReceiptLayout summaryRow(const ReceiptTypeface& face, const QString& label, const QString& currencyCode,
                                     bool emphasized, double amount, double amountWidth, double rowWidth);
    static ReceiptLayout summaryAmount(const ReceiptTypeface& face, const QString& currencyCode, double fontSize,
                                        bool bold, double amount, double width, double height);
    // Local time as YYYY-MM-DD HH:MM.
    static QString formatDateTime(const rt::DateTime& instant);

    // The receipt typeface loaded from `fontFile`; the default font, with a
    // debug line, when the file is missing.
    static QFont loadFont(const QString& fontFile);
};

}  // namespace quorvel_app::pos
