#pragma once

#include "app/model/product.h"

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLineF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace quorvel_app::inventory {

// What the catalogue PDF shows: the business's whole product list.
struct CatalogPdfInput {
    QString businessName;
    QList<Product> products;  // any order: the document sorts a copy by name
    QString currencyDisplay;  // the business's display currency ("KES" or "KES - Kenyan Shilling")
    QDateTime generatedAt;    // local time the document is built
};

// The document laid out as pages of positioned items, in points from the
// page's top-left corner. The PDF is painted from it, and tests read it.
struct CatalogPdfText {
    QRectF rect;
    QString text;
    double size = 7;
    bool bold = false;
    QColor color = Qt::black;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
};

struct CatalogPdfFill {
    QRectF rect;
    QColor color;
};

struct CatalogPdfLine {
    QLineF line;
    double width = 1;
    QColor color = Qt::black;
};

struct CatalogPdfPage {
    QList<CatalogPdfFill> fills;  // painted first
    QList<CatalogPdfLine> lines;  // then the rules, in order
    QList<CatalogPdfText> texts;  // then the texts

    // The texts in painting order, for tests and logs.
    QStringList textList() const;
};

struct CatalogPdfLayout {
    QSizeF pageSize;
    QList<CatalogPdfPage> pages;
};

// The font the document is set in: a TrueType file's bytes.
struct CatalogPdfFont {
    QByteArray data;  // empty: the system's default sans-serif font
};

// The product catalogue as a PDF: A4 landscape pages with a header, one table
// row per product (sorted by name) and "Page <n> of <m>" at the foot. One
// TrueType font is the only typeface, for regular and bold text alike.
class CatalogPdf {
public:
    static constexpr double kPageWidth = 841.89;
    static constexpr double kPageHeight = 595.28;
    static constexpr double kMargin = 28;

    // The app's font asset "NotoSans.ttf" in `fontsDirectory` (the data
    // folder's assets/fonts); without it, the system's Noto Sans, and without
    // that the default font. Each fallback writes a debug line.
    static CatalogPdfFont loadFont(const QString& fontsDirectory);

    // Lays out the document with `fontFamily` already known to Qt's font database.
    static CatalogPdfLayout layout(const CatalogPdfInput& input, const QString& fontFamily);

    // The encoded document. Throws rt::Error when the font cannot be used or
    // the document cannot be written.
    static QByteArray build(const CatalogPdfInput& input, const CatalogPdfFont& font);

    // "quorvel_product_catalogue_<yyyyMMdd>.pdf".
    static QString fileName(const QDate& date);

    // "dd / MM / y": the date form of cash-sale documents.
    static QString formatDate(const QDate& date);
};

}  // namespace quorvel_app::inventory
