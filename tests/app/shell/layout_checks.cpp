/*
 * Walks the visible widgets of one window and gathers, as sentences, the faults a person would
 * see: cut or faint text, sideways scrolling, squeezed rows. The entry point takes a single
 * picture of the window and passes it, with each widget, through the checks, which append to one
 * shared list. Size checks compare the room Qt says a text or layout needs with the room it has,
 * mostly with a pixel of slack. Contrast checks take the background from the picture, and the ink
 * too where the widget does not tell its colour. The window must be shown and laid out first,
 * since hidden widgets are skipped.
 */
#include "tests/app/shell/layout_checks.h"

#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/display_components.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace layout_checks {

namespace {

using quorvel_app::MetricTile;
using quorvel_app::PosSummaryPill;
using quorvel_app::SectionBadge;
using quorvel_app::StatusPill;

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted by how
// bright the eye finds it. The weights add up to 1, so black gives 0 and white gives 1. Alpha is
// ignored, so a translucent colour must be blended with its background before it comes here.
double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// A readable name for the fault list: class, then what a person reads on it.
QString describe(const QWidget* w) {
    // The accessible name wins; a label's or button's own text is used only without one, and the
    // object name only when both are empty.
    QString text = w->accessibleName();
    if (text.isEmpty()) {
        if (auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
        if (auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
    }
    if (text.isEmpty()) text = w->objectName();
    text = text.simplified();
    // 57 characters plus three dots keep the name at 60.
    if (text.size() > 60) text = text.left(57) + QStringLiteral("...");
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text);
}

// A text cut on purpose: it ends in an ellipsis and its tooltip and
// accessible name carry the whole text.
bool elidedOnPurpose(const QWidget* w, const QString& shown) {
    // Only the single ellipsis character counts, not three dots. The tooltip must equal the
    // accessible name, so an elided text without both is still reported as cut.
    return shown.contains(QChar(0x2026)) && !w->toolTip().isEmpty() && w->accessibleName() == w->toolTip();
}

// The WCAG limits for large text, which needs a contrast of only 3:1 instead of 4.5:1: 18 pt, or
// 14 pt when bold, in pixels at 96 dpi. QFontInfo gives the size and weight of the font really
// used, not the one asked for.
bool isLargeText(const QFont& font) {
    const QFontInfo info(font);
    const int px = info.pixelSize();
    return px >= 24 || (px >= 19 && info.weight() >= QFont::Bold);
}

// Where `w` shows in the window's pixels: its visible part, in window coordinates.
QRect shownRect(const QWidget* w, const QWidget* window) {
    // The visible region is in the widget's own coordinates and already clipped by its parents. A
    // label of 100x20 with its lower half scrolled away gives 100x10 here, which is how
    // checkContrast sees that it does not show whole.
    const QRect visible = w->visibleRegion().boundingRect();
    if (visible.isEmpty()) return {};
    return visible.translated(w->mapTo(window, QPoint(0, 0))) & window->rect();
}

// Starts at the parent, so a scroll area does not count as being inside itself, and stops before
// the window.
bool insideScrollArea(const QWidget* w, const QWidget* window) {
    for (const QWidget* up = w->parentWidget(); up && up != window; up = up->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(up)) return true;
    return false;
}

// The text a widget shows and whether it fits; nothing for widgets without text.
struct TextFit {
    QString text;
    bool fits = true;
    // What was needed and what there was, for the fault's text; empty while the text fits.
    QString detail;
};

// Each kind of widget is measured in its own way, and the first kind that matches decides. An
// empty result means there is no text to judge, so the caller skips both the fit and the text
// contrast.
std::optional<TextFit> textFit(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty() || !label->pixmap().isNull()) return std::nullopt;
        TextFit fit{label->text(), true, QString()};
        if (label->wordWrap()) {
            // A wrapped text can always give up width for height, so the height it needs at its
            // present width is what counts. Needing 48 px with 32 is a fault; needing 33 with 32
            // passes.
            const int need = label->heightForWidth(label->width());
            if (need > label->height() + 1) {
                fit.fits = false;
                fit.detail = QStringLiteral("wrapped text needs %1 px of height, has %2").arg(need).arg(label->height());
            }
        } else {
            // Without wrapping, a label's minimum size hint is the room for its whole text, so
            // both directions are compared.
            const QSize need = label->minimumSizeHint();
            if (need.width() > label->width() + 1 || need.height() > label->height() + 1) {
                fit.fits = false;
                fit.detail = QStringLiteral("text needs %1x%2, has %3x%4")
                                 .arg(need.width()).arg(need.height()).arg(label->width()).arg(label->height());
            }
        }
        return fit;
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        if (button->text().isEmpty()) return std::nullopt;
        // Such a button still has a text, but does not draw it. It is judged by its icon in
        // checkContrast instead.
        if (auto* tool = qobject_cast<const QToolButton*>(w); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return std::nullopt;
        TextFit fit{button->text(), true, QString()};
        // The size hint includes the icon and padding around the text, so a button can fail
        // although the bare text would fit.
        const QSize need = button->sizeHint();
        if (need.width() > button->width() + 1) {
            fit.fits = false;
            fit.detail = QStringLiteral("needs %1 px of width, has %2").arg(need.width()).arg(button->width());
        }
        return fit;
    }
    if (auto* combo = qobject_cast<const QComboBox*>(w)) {
        // An editable box shows its text in a line edit, which scrolls, so its width proves
        // nothing.
        if (combo->currentText().isEmpty() || combo->isEditable()) return std::nullopt;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        // The style tells how much of the box is left for the text beside the frame and the arrow;
        // the full width of the box would hide a cut choice.
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        const int need = combo->fontMetrics().horizontalAdvance(combo->currentText());
        TextFit fit{combo->currentText(), true, QString()};
        if (need > field.width() + 1) {
            fit.fits = false;
            fit.detail = QStringLiteral("choice needs %1 px, its field has %2").arg(need).arg(field.width());
        }
        return fit;
    }
    // The shared components draw their own text: they are cut when narrower than they ask to be.
    const QString drawn = qobject_cast<const StatusPill*>(w)       ? static_cast<const StatusPill*>(w)->label()
                          : qobject_cast<const SectionBadge*>(w)   ? static_cast<const SectionBadge*>(w)->label()
                          : qobject_cast<const PosSummaryPill*>(w) ? static_cast<const PosSummaryPill*>(w)->label()
                          : qobject_cast<const MetricTile*>(w)
                              ? static_cast<const MetricTile*>(w)->label() + QLatin1Char(' ') +
                                    static_cast<const MetricTile*>(w)->value()
                              : QString();
    // Any other widget ends here, as one without text.
    if (drawn.isEmpty()) return std::nullopt;
    TextFit fit{drawn, true, QString()};
    if (w->sizeHint().width() > w->width() + 1) {
        fit.fits = false;
        fit.detail = QStringLiteral("needs %1 px of width, has %2").arg(w->sizeHint().width()).arg(w->width());
    }
    return fit;
}

// The colour the widget's text is drawn in, when the widget says.
std::optional<QColor> textColor(const QWidget* w) {
    // Qt's own widgets draw their text in their palette's colour (which the
    // style sheet sets); the app's components paint their own.
    // A push or tool button's text takes its state's colour (checked,
    // hovered) from the style sheet at paint time, not from its palette: its
    // pixels tell.
    static const QByteArrayList kPaletteText{"QLabel", "QCheckBox", "QRadioButton", "QComboBox"};
    // The exact class name is compared, so a subclass with its own meta-object is not taken for
    // the Qt widget and its colour is read from the pixels.
    if (kPaletteText.contains(QByteArray(w->metaObject()->className())))
        return w->palette().color(QPalette::Active, w->foregroundRole());
    if (auto* tile = qobject_cast<const MetricTile*>(w))
        return tile->valueColor(quorvel_app::AppPalette::of(w));
    // The caller then takes the strongest ink in the picture.
    return std::nullopt;
}

// Characters the widget's own typeface lacks: the system must find another
// font for them, and without one (an emoji font, say) they show as boxes.
QString missingGlyphs(const QFont& font, const QString& text) {
    // A raw font is one single typeface without the fallbacks QFont would use, so it answers for
    // that typeface alone.
    const QRawFont raw = QRawFont::fromFont(font);
    QString missing;
    // Whole code points, not UTF-16 units: an emoji is two units, and neither half would be found
    // in a font.
    for (const char32_t c : text.toUcs4()) {
        // Spaces and control characters such as a line break need no glyph.
        if (QChar::isSpace(c) || c < 0x20) continue;
        if (!raw.supportsCharacter(c)) missing += QString::fromUcs4(&c, 1);
    }
    return missing;
}

void checkGlyphs(const QWidget* w, const QString& text, const QFont& font, QStringList& faults) {
    const QString missing = missingGlyphs(font, text);
    if (!missing.isEmpty())
        faults << QStringLiteral("%1: \"%2\" is not in the app's typeface %3").arg(describe(w), missing, QFontInfo(font).family());
}

// The app marks no shortcuts in its texts: a single "&" in a button's text
// (or a label's with a buddy) would vanish and underline the next letter.
void checkAmpersands(const QWidget* w, QStringList& faults) {
    QString text;
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
    if (auto* label = qobject_cast<const QLabel*>(w); label && label->buddy()) text = label->text();
    // A doubled "&&" draws one "&", so the pairs are taken out first. "Salt && Pepper" leaves none
    // and passes; "Salt & Pepper" leaves one and is reported.
    if (QString(text).remove(QStringLiteral("&&")).contains(QLatin1Char('&')))
        faults << QStringLiteral("%1: \"&\" shows as a shortcut mark in \"%2\"").arg(describe(w), text);
}

void checkTextFit(const QWidget* w, QStringList& faults) {
    checkAmpersands(w, faults);
    const std::optional<TextFit> fit = textFit(w);
    // Done before the early returns below, so that a text that fits has its glyphs checked too.
    // The name test keeps to Qt's own classes: a meta-object's class name includes the namespace,
    // so the app's components begin with a small "quorvel_app".
    if (fit && !qobject_cast<const QComboBox*>(w) && QByteArray(w->metaObject()->className()).startsWith('Q'))
        checkGlyphs(w, fit->text, w->font(), faults);
    if (!fit || fit->fits) return;
    if (elidedOnPurpose(w, fit->text)) return;
    faults << QStringLiteral("%1: text cut (%2)").arg(describe(w), fit->detail);
}

// Judges the text if there is one, otherwise a button's icon; a widget with neither is left alone.
void checkContrast(const QWidget* w, const QWidget* window, const QImage& pixels, QStringList& faults) {
    if (!w->isEnabled()) return;  // a disabled control may be faint
    // Only what shows whole: a part scrolled away may hide the text.
    const std::optional<TextFit> fit = textFit(w);
    const bool hasText = fit && !fit->text.trimmed().isEmpty();
    auto* button = qobject_cast<const QAbstractButton*>(w);
    if (!hasText && (!button || button->icon().isNull())) return;
    const QRect shown = shownRect(w, window);
    // Also leaves out slivers under 4 px, which have too few pixels to tell ink from background.
    if (shown.size() != w->size() || shown.width() < 4 || shown.height() < 4) return;
    // Letters cover less of a widget than what lies behind them, so the most frequent colour is
    // taken as the background.
    const QColor background = dominantColor(pixels, shown);
    if (hasText) {
        // Smoothed letters have many paler edge pixels; the one that stands out most comes nearest
        // to the true ink.
        QColor ink = textColor(w).value_or(strongestInk(pixels, shown, background));
        // Contrast ignores alpha, so a translucent ink is first mixed with what lies behind it.
        if (ink.alpha() < 255) ink = quorvel_app::AppPalette::blend(background, ink, 1.0);
        auto* tile = qobject_cast<const MetricTile*>(w);
        const double need = isLargeText(tile ? tile->valueFont() : w->font()) ? 3.0 : 4.5;
        const double ratio = contrast(ink, background);
        // The allowance matches the two decimals in the message: 4.496 would print as 4.50 and
        // passes, 4.49 is reported.
        if (ratio + 0.005 < need)
            faults << QStringLiteral("%1: text contrast %2:1 (%3 on %4), needs %5:1")
                          .arg(describe(w))
                          .arg(ratio, 0, 'f', 2)
                          .arg(ink.name(), background.name())
                          .arg(need, 0, 'f', 1);
        // A button with both text and icon is judged by its text alone.
        return;
    }
    // An icon-only button: its glyph against what lies behind it.
    const double ratio = contrast(strongestInk(pixels, shown, background), background);
    if (ratio + 0.005 < 3.0)
        faults << QStringLiteral("%1: icon contrast %2:1 on %3, needs 3:1")
                      .arg(describe(w))
                      .arg(ratio, 0, 'f', 2)
                      .arg(background.name());
}

// The cells of a table drawn by the standard delegate: their text fits the
// column. Only a column that takes the table's spare width (a name, a note)
// may cut a text on purpose, with the whole text in the cell's tooltip.
void checkCells(const QTableView* table, const QWidget* window, const QImage& pixels, QStringList& faults) {
    // The model must not be null; checkScrolling returns before calling this if it is.
    const QAbstractItemModel* model = table->model();
    const int first = table->rowAt(0);
    // No row at the top of the view means there are no cells to look at.
    if (first < 0) return;
    int last = table->rowAt(table->viewport()->height() - 1);
    // The rows end above the bottom of the view, so the model's last row is the last one shown.
    if (last < 0) last = model->rowCount() - 1;
    for (int column = 0; column < model->columnCount(); ++column) {
        if (table->isColumnHidden(column)) continue;
        const QAbstractItemDelegate* delegate = table->itemDelegateForColumn(column);
        if (!delegate) delegate = table->itemDelegate();
        // Other delegates may draw something else than the plain display text, so measuring that
        // text would say nothing about their cells.
        if (QByteArray(delegate->metaObject()->className()) != "QStyledItemDelegate") continue;
        const QHeaderView* header = table->horizontalHeader();
        // The last section is found by its visual place, because columns can be moved away from
        // their logical order.
        const bool stretches = header->sectionResizeMode(column) == QHeaderView::Stretch ||
                               (header->stretchLastSection() && header->visualIndex(column) == header->count() - 1);
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = model->index(row, column);
            const QString text = index.data(Qt::DisplayRole).toString();
            // This skips the cell's glyph, height and contrast checks as well, not just its width.
            if (text.isEmpty() || (stretches && index.data(Qt::ToolTipRole).toString() == text)) continue;
            const QVariant font = index.data(Qt::FontRole);
            const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : table->font());
            checkGlyphs(table, text, font.isValid() ? font.value<QFont>() : table->font(), faults);
            const QStringList lines = text.split(QLatin1Char('\n'));
            int need = 0;
            // The widest line decides, with 8 px added. Lines of 50 and 72 px need 80: a column of
            // 79 still passes, one of 78 is reported.
            for (const QString& line : lines) need = std::max(need, metrics.horizontalAdvance(line) + 8);
            if (need > table->columnWidth(column) + 1)
                faults << QStringLiteral("%1: cell \"%2\" needs %3 px, its column has %4")
                              .arg(describe(table), lines.join(QStringLiteral(" / ")))
                              .arg(need)
                              .arg(table->columnWidth(column));
            // A cell coloured by its model (red for low stock) against the cell's own background.
            const QRect cell = table->visualRect(index);
            // Cell rectangles are in the viewport's coordinates, the picture in the window's.
            const QRect inWindow(table->viewport()->mapTo(window, cell.topLeft()), cell.size());
            const QVariant brush = index.data(Qt::ForegroundRole);
            // A cell partly out of view would be measured on pixels that belong to something else.
            if (brush.isValid() && table->viewport()->visibleRegion().boundingRect().contains(cell) &&
                table->isEnabled()) {
                const QColor ink = brush.value<QBrush>().color();
                const QColor background = dominantColor(pixels, inWindow);
                const double ratio = contrast(quorvel_app::AppPalette::blend(background, ink, 1.0), background);
                if (ratio + 0.005 < 4.5)
                    faults << QStringLiteral("%1: cell \"%2\" contrast %3:1 (%4 on %5), needs 4.5:1")
                                  .arg(describe(table), lines.first())
                                  .arg(ratio, 0, 'f', 2)
                                  .arg(ink.name(), background.name());
            }
            // Two lines with a spacing of 17 px need 38: a row of 37 passes, one of 36 is
            // reported.
            const int height = int(lines.size()) * metrics.lineSpacing() + 4;
            if (height > table->rowHeight(row) + 1)
                faults << QStringLiteral("%1: cell \"%2\" needs %3 px of height, its row has %4")
                              .arg(describe(table), lines.join(QStringLiteral(" / ")))
                              .arg(height)
                              .arg(table->rowHeight(row));
        }
    }
}

void checkScrolling(const QWidget* w, const QWidget* window, const QImage& pixels, QStringList& faults) {
    auto* area = qobject_cast<const QAbstractScrollArea*>(w);
    if (!area) return;
    // A visible bar already tells that the content is too wide, so the width, cell and header
    // checks below are skipped.
    if (area->horizontalScrollBar()->isVisible()) {
        faults << QStringLiteral("%1: scrolls sideways").arg(describe(w));
        return;
    }
    // Reached without a visible bar: content wider than the view is then cut at its edge with
    // nothing to show for it.
    if (auto* scroll = qobject_cast<const QScrollArea*>(w); scroll && scroll->widget() &&
                                                          scroll->widget()->width() > scroll->viewport()->width() + 1)
        faults << QStringLiteral("%1: content %2 px wide in a view of %3")
                      .arg(describe(w))
                      .arg(scroll->widget()->width())
                      .arg(scroll->viewport()->width());
    if (auto* table = qobject_cast<const QTableView*>(w)) {
        const QHeaderView* header = table->horizontalHeader();
        // The header's length is the sum of its section sizes, so this finds columns running out
        // of view.
        if (header->length() > table->viewport()->width() + 1)
            faults << QStringLiteral("%1: columns %2 px wide in a view of %3")
                          .arg(describe(w))
                          .arg(header->length())
                          .arg(table->viewport()->width());
        // Both the cells and the titles below are read from the model.
        if (!table->model()) return;
        checkCells(table, window, pixels, faults);
        if (!header->isVisible()) return;
        QFont bold = header->font();
        // Titles are measured in this weight whatever the header's font says, since bolder letters
        // are wider.
        bold.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(bold);
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section)) continue;
            const QString title = table->model()->headerData(section, Qt::Horizontal).toString();
            // A title of 70 px needs 86: a section of 85 passes, one of 84 is reported.
            const int need = metrics.horizontalAdvance(title) + 16;
            if (need > header->sectionSize(section) + 1)
                faults << QStringLiteral("%1: column \"%2\" needs %3 px, has %4")
                              .arg(describe(w), title)
                              .arg(need)
                              .arg(header->sectionSize(section));
        }
    }
}

void checkSqueeze(const QWidget* w, const QWidget* window, QStringList& faults) {
    if (const QLayout* layout = w->layout(); layout && !qobject_cast<const QAbstractScrollArea*>(w)) {
        // The layout's minimum adds up its items' minimums, spacing and margins; with less width
        // than that, items overlap or are cut. A widget whose horizontal policy is Ignored has
        // asked for its size hint not to count, so it is exempt.
        const int need = layout->minimumSize().width();
        if (need > w->width() + 1 && w->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored)
            faults << QStringLiteral("%1: squeezed to %2 px, its row needs %3").arg(describe(w)).arg(w->width()).arg(need);
    }
    // Content of a scroll area may lie beyond the window's edge, because it can be scrolled into
    // view.
    if (w == window || insideScrollArea(w, window)) return;
    const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
    // right() is the last pixel inside the widget, x + width - 1. In a window 800 px wide, a
    // widget at 700 that is 102 wide ends at 801 and passes; at 103 it ends at 802 and is reported
    // as 2 px past.
    if (inWindow.right() > window->width() + 1)
        faults << QStringLiteral("%1: reaches %2 px past the window's edge")
                      .arg(describe(w))
                      .arg(inWindow.right() - window->width());
}

}  // namespace

// The WCAG contrast ratio; the order of the colours does not matter. It runs from 1 for equal
// luminance to 21 for black on white (1.05 / 0.05), and the 0.05 also keeps black from dividing by
// zero.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most frequent colour in `rect`, which is in the image's pixels. The image must have 32 bits
// a pixel, as its lines are read as QRgb. Of colours equally frequent, the one that reached the
// count first wins; a rectangle wholly outside the image gives black.
QColor dominantColor(const QImage& image, const QRect& rect) {
    QHash<QRgb, int> counts;
    const QRect area = rect & image.rect();
    QRgb best = 0;
    int bestCount = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            // The top byte is filled in, so that pixels of the same colour count together whatever
            // that byte holds.
            const int count = ++counts[line[x] | 0xFF000000u];
            if (count > bestCount) {
                bestCount = count;
                best = line[x] | 0xFF000000u;
            }
        }
    }
    return QColor::fromRgb(best);
}

// The pixel with the highest contrast to `background`. If none differs, the background itself
// comes back, whose contrast of 1 makes the caller report invisible text. Needs a 32-bit image,
// like dominantColor.
QColor strongestInk(const QImage& image, const QRect& rect, const QColor& background) {
    const QRect area = rect & image.rect();
    QColor best = background;
    double bestRatio = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = QColor::fromRgb(line[x] | 0xFF000000u);
            const double ratio = contrast(c, background);
            if (ratio > bestRatio) {
                bestRatio = ratio;
                best = c;
            }
        }
    }
    return best;
}

QStringList faultsOf(QWidget* window) {
    QStringList faults;
    // One picture serves all the checks, and the format is the one the pixel readers rely on.
    const QImage pixels = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren goes down through all levels but leaves out the window itself.
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        // A dialog or popup can be a child of this window and yet a window of its own; its pixels
        // are not in this picture.
        if (!w->isVisible() || w->window() != window) continue;
        checkTextFit(w, faults);
        checkContrast(w, window, pixels, faults);
        checkScrolling(w, window, pixels, faults);
        checkSqueeze(w, window, faults);
    }
    // Equal widgets with equal faults give the same sentence, which is kept once, at its first
    // place.
    faults.removeDuplicates();
    return faults;
}

}  // namespace layout_checks
