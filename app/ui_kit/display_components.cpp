/*
 * Draws the app's small display widgets with QPainter: figures, pills, badges, panels, clickable
 * tiles and a soft background circle. Size hints and paint events rely on the same fonts and
 * distances, so a change on one side has to be made on the other or texts get cut. Themed colours
 * are looked up through AppPalette::of(this) while painting and not stored. Clicks on a tile
 * travel from QAbstractButton's clicked signal to the callback it was given. Menu tiles are drawn
 * by free functions steered by a MenuTileLook, which DrawerMenuTile fills with its animated
 * progress and hover state.
 */
#include "app/ui_kit/display_components.h"

#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/app_theme.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quorvel_app {

using app_theme::TextStyle;

namespace {

QFont boldFont(TextStyle style) { return app_theme::font(style, QFont::Bold); }

// The width a text needs so that elision never cuts it: QFontMetrics rounds
// the advance to whole pixels while eliding measures the fractional one.
int textWidth(const QFont& font, const QString& text) {
    // The extra pixel is added even to a whole advance: 57.2 gives 58 + 1 = 59, and 57.0 gives 57
    // + 1 = 58.
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 1;
}

// Leaves its pen, brush and antialiasing set on the painter, so callers set a new pen before they
// draw text.
void paintRoundedBox(QPainter& p, const QRectF& rect, double radius, const QColor& fill, const QColor& border,
                     double borderWidth = 1.0) {
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the path, so the path moves in by half the border and the stroke ends
    // at the edge of rect: a 1.2 px border on a 100 by 40 box draws a path of 98.8 by 38.8.
    const QRectF box = rect.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    p.setBrush(fill);
    // A border of alpha 0 is not stroked but still costs the inset above; passing a width of 0, as
    // the icon boxes do, fills rect right to its edge.
    if (border.alpha() > 0 && borderWidth > 0)
        p.setPen(QPen(border, borderWidth));
    else
        p.setPen(Qt::NoPen);
    p.drawRoundedRect(box, radius, radius);
}

void paintPill(QPainter& p, const QRectF& rect, const QColor& fill, const QColor& border = Qt::transparent) {
    paintRoundedBox(p, rect, rect.height() / 2.0, fill, border);
}

QColor mix(const QColor& a, const QColor& b, double t) {
    auto lerp = [t](double x, double y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}

// Pills tint their background with the caller's colour.
constexpr double kPillTint = 0.12;
constexpr double kPillBorder = 0.28;

}  // namespace

// ---------------------------------------------------------------- MetricTile

MetricTile::MetricTile(QString label, QString value, QColor accent, std::optional<QColor> background,
                       std::optional<QColor> border, bool compact, bool dense, QWidget* parent)
    : QWidget(parent),
      _label(std::move(label)),
      _value(std::move(value)),
      _accent(accent),
      _background(background),
      _border(border),
      _compact(compact),
      _dense(dense) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QColor MetricTile::backgroundColor(const AppPalette& palette) const {
    return _background ? *_background : palette.tintOverSurface(_accent, 0.10);
}

QColor MetricTile::borderColor() const { return _border ? *_border : AppPalette::withOpacity(_accent, 0.22); }

// Judged against backgroundColor(), so a background given by the caller counts as well as the
// default tint.
QColor MetricTile::valueColor(const AppPalette& palette) const {
    // Large text: 3:1 reads.
    return AppPalette::readable(_accent, backgroundColor(palette), 3.0);
}

int MetricTile::minimumTileWidth() const {
    if (!_compact) return 0;
    return _dense ? 120 : 140;
}

QMargins MetricTile::padding() const {
    // Dense is tested first, so a tile that is both dense and compact gets the dense padding.
    if (_dense) return QMargins(12, 10, 12, 10);
    if (_compact) return QMargins(14, 12, 14, 12);
    return QMargins(18, 16, 18, 16);
}

QFont MetricTile::labelFont() const {
    return app_theme::font(_dense ? TextStyle::bodySmall : TextStyle::bodyMedium);
}

QFont MetricTile::valueFont() const {
    QFont f = app_theme::font(TextStyle::headlineSmall, QFont::Black);
    // Swaps the style's family for the body one. The pixel sizes are 26 plain, 20 compact, 18
    // dense and 16 with both flags, a case tested first because either single test would catch it.
    f.setFamilies({app_theme::kBodyFamily});
    int size = 26;
    if (_compact && _dense)
        size = 16;
    else if (_dense)
        size = 18;
    else if (_compact)
        size = 20;
    f.setPixelSize(size);
    return f;
}

QSize MetricTile::sizeHint() const {
    const QFontMetrics lm(labelFont());
    const QFontMetrics vm(valueFont());
    const QMargins pad = padding();
    // This gap is repeated in paintEvent() for valueTop and must stay the same there. With a label
    // line of 20 and a value line of 32, a plain tile is 20 + 6 + 32 + 16 + 16 = 90 high.
    const int spacing = _dense ? 4 : 6;
    const int width = std::max({textWidth(labelFont(), _label), textWidth(valueFont(), _value)}) + pad.left() + pad.right();
    const int height = lm.height() + spacing + vm.height() + pad.top() + pad.bottom();
    return QSize(std::max(width, minimumTileWidth()), height);
}

QSize MetricTile::minimumSizeHint() const {
    const QSize hint = sizeHint();
    // Padding plus 24 px for elided text: a plain tile may shrink to 18 + 18 + 24 = 60, while one
    // that is only compact stops at 140, well above its 14 + 14 + 24 = 52.
    return QSize(std::max(minimumTileWidth(), padding().left() + padding().right() + 24), hint.height());
}

void MetricTile::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter p(this);
    paintRoundedBox(p, rect(), _dense ? 14.0 : 18.0, backgroundColor(palette), borderColor());
    const QMargins pad = padding();
    const QRect inner = rect().marginsRemoved(pad);
    const QFontMetrics lm(labelFont());
    const QFontMetrics vm(valueFont());
    p.setFont(labelFont());
    p.setPen(palette.textSecondary());
    p.drawText(QRect(inner.left(), inner.top(), inner.width(), lm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               lm.elidedText(_label, Qt::ElideRight, inner.width()));
    p.setFont(valueFont());
    p.setPen(valueColor(palette));
    const int valueTop = inner.top() + lm.height() + (_dense ? 4 : 6);
    p.drawText(QRect(inner.left(), valueTop, inner.width(), vm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               vm.elidedText(_value, Qt::ElideRight, inner.width()));
}

// ---------------------------------------------------------------- StatusPill

namespace {
// From the left: padding 12, dot 8, gap 8, label, padding 12. So 40 px go to everything but the
// label.
constexpr int kStatusPadX = 12;
constexpr int kStatusDot = 8;
constexpr int kStatusGap = 8;
QFont statusFont() { return boldFont(TextStyle::labelMedium); }
}  // namespace

StatusPill::StatusPill(QString label, QColor color, QWidget* parent)
    : QWidget(parent), _label(std::move(label)), _color(color) {
    // Maximum lets a layout narrow the pill but not widen it past its hint, so the tint ends where
    // the label does.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// A label measured at 61 px needs 101 px. displayedLabel() takes the same 40 px off again, so at
// this width nothing is elided.
int StatusPill::widthFor(const QString& label) {
    return kStatusPadX * 2 + kStatusDot + kStatusGap + textWidth(statusFont(), label);
}

QSize StatusPill::sizeHint() const {
    const QFontMetrics fm(statusFont());
    return QSize(widthFor(_label), fm.height() + 12);
}

QSize StatusPill::minimumSizeHint() const {
    const QFontMetrics fm(statusFont());
    return QSize(kStatusPadX * 2 + kStatusDot + kStatusGap + fm.horizontalAdvance(QStringLiteral("…")),
                 fm.height() + 12);
}

QString StatusPill::displayedLabel() const {
    const int room = width() - kStatusPadX * 2 - kStatusDot - kStatusGap;
    return QFontMetrics(statusFont()).elidedText(_label, Qt::ElideRight, std::max(0, room));
}

void StatusPill::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter p(this);
    paintPill(p, rect(), AppPalette::withOpacity(_color, kPillTint), AppPalette::withOpacity(_color, kPillBorder));
    p.setPen(Qt::NoPen);
    p.setBrush(_color);
    p.drawEllipse(QRectF(kStatusPadX, (height() - kStatusDot) / 2.0, kStatusDot, kStatusDot));
    p.setFont(statusFont());
    p.setPen(palette.textPrimary());
    const int textLeft = kStatusPadX + kStatusDot + kStatusGap;
    p.drawText(QRect(textLeft, 0, width() - textLeft - kStatusPadX, height()), Qt::AlignLeft | Qt::AlignVCenter,
               displayedLabel());
}

// ---------------------------------------------------------------- ReportTile

namespace {
constexpr int kReportPad = 18;
constexpr int kReportIconBox = 40;
constexpr int kReportGap = 10;
QFont reportTitleFont() { return boldFont(TextStyle::titleMedium); }
QFont reportBodyFont() { return app_theme::font(TextStyle::bodySmall); }
QFont reportActionFont() { return boldFont(TextStyle::labelLarge); }
// The height a text takes when wrapped at width; the 10000 is just room to wrap downwards, and a
// width of 0 or less is raised to 1. heightForWidth() and paintEvent() both measure with it, so
// lines break alike in both.
int wrappedHeight(const QFont& font, const QString& text, int width) {
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, std::max(1, width), 10000), Qt::TextWordWrap, text)
        .height();
}
}  // namespace

ReportTile::ReportTile(QString title, QString description, QIcon icon, QColor color, std::function<void()> onTap,
                       QWidget* parent)
    : QAbstractButton(parent),
      _title(std::move(title)),
      _description(std::move(description)),
      _icon(std::move(icon)),
      _color(color),
      _onTap(std::move(onTap)) {
    setMinimumWidth(kMinWidth);
    setMaximumWidth(kMaxWidth);
    setCursor(Qt::PointingHandCursor);
    // paintEvent() draws _title itself; the button's text is what accessibility tools read as its
    // name.
    setText(_title);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout would not ask heightForWidth(), and a narrow tile would not get
    // the room its wrapped lines need.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onTap) _onTap();
    });
}

// Adds up the stack that paintEvent() draws: 18 + 40 + 10 + title + 6 + description + 10 + action
// line + 18, so 102 px plus the texts. A width of 280 lets them wrap at 280 - 36 = 244. The clamp
// answers for the width the tile can really take.
int ReportTile::heightForWidth(int width) const {
    const int inner = std::clamp(width, kMinWidth, kMaxWidth) - kReportPad * 2;
    return kReportPad + kReportIconBox + kReportGap + wrappedHeight(reportTitleFont(), _title, inner) + 6 +
           wrappedHeight(reportBodyFont(), _description, inner) + kReportGap +
           QFontMetrics(reportActionFont()).height() + kReportPad;
}

QSize ReportTile::sizeHint() const { return QSize(280, heightForWidth(280)); }
QSize ReportTile::minimumSizeHint() const { return QSize(kMinWidth, heightForWidth(kMinWidth)); }

void ReportTile::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ReportTile::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ReportTile::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter p(this);
    // Keyboard focus gets the same coloured border as hovering, as no other focus mark is drawn.
    const QColor border = (_hovered || hasFocus()) ? _color : palette.outline();
    paintRoundedBox(p, rect(), 20.0, isDown() ? palette.tintOverSurface(_color, 0.06) : palette.surface(), border);
    const int inner = width() - kReportPad * 2;
    const QRectF iconBox(kReportPad, kReportPad, kReportIconBox, kReportIconBox);
    paintRoundedBox(p, iconBox, 12.0, AppPalette::withOpacity(_color, kPillTint), Qt::transparent, 0);
    paintIcon(p, iconBox.adjusted(9, 9, -9, -9), _icon, _color);
    paintIcon(p, QRectF(width() - kReportPad - 18, kReportPad, 18, 18), appIcon(AppIconKind::openInNew), _color);

    // From here y runs down the tile in the steps heightForWidth() adds up; a new gap or line has
    // to go into both.
    int y = kReportPad + kReportIconBox + kReportGap;
    p.setPen(palette.textPrimary());
    p.setFont(reportTitleFont());
    const int titleHeight = wrappedHeight(reportTitleFont(), _title, inner);
    p.drawText(QRect(kReportPad, y, inner, titleHeight), Qt::TextWordWrap, _title);
    y += titleHeight + 6;
    p.setPen(palette.textSecondary());
    p.setFont(reportBodyFont());
    const int bodyHeight = wrappedHeight(reportBodyFont(), _description, inner);
    p.drawText(QRect(kReportPad, y, inner, bodyHeight), Qt::TextWordWrap, _description);
    y += bodyHeight + kReportGap;
    p.setPen(AppPalette::readable(_color, palette.surface()));
    p.setFont(reportActionFont());
    p.drawText(QRect(kReportPad, y, inner, QFontMetrics(reportActionFont()).height()), Qt::AlignLeft,
               QStringLiteral("Open report"));
}

// ---------------------------------------------------------------- SectionBadge

namespace {
QFont badgeFont() { return boldFont(TextStyle::labelMedium); }
}  // namespace

SectionBadge::SectionBadge(QString label, QColor background, QColor foreground, QWidget* parent)
    : QWidget(parent), _label(std::move(label)), _background(background), _foreground(foreground) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize SectionBadge::sizeHint() const {
    const QFontMetrics fm(badgeFont());
    return QSize(textWidth(badgeFont(), _label) + 24, fm.height() + 10);
}

// The badge asks layouts for room for its whole label; the eliding in paintEvent() acts only if it
// is given less all the same.
QSize SectionBadge::minimumSizeHint() const { return sizeHint(); }

void SectionBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPill(p, rect(), _background);
    p.setFont(badgeFont());
    // Badges sit on panels: the label keeps its colour, made readable on the tint.
    const AppPalette palette = AppPalette::of(this);
    // A little above the bar: the panel under the badge may let the page show through.
    p.setPen(AppPalette::readable(
        AppPalette::readable(_foreground, AppPalette::blend(palette.surface(), _background, 1.0), 5.0),
        AppPalette::blend(palette.pageBackground(), _background, 1.0), 5.0));
    p.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter,
               QFontMetrics(badgeFont()).elidedText(_label, Qt::ElideRight, width() - 24));
}

// ---------------------------------------------------------------- panels

namespace {
// The layout makes content a child of panel, which then deletes it. The returned QPointer turns
// null if content is destroyed earlier; with a null content the panel stays empty but keeps its
// padding.
QPointer<QWidget> adoptContent(QWidget* panel, QWidget* content, QMargins padding) {
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    if (content) layout->addWidget(content);
    return content;
}
}  // namespace

GlassPanel::GlassPanel(QWidget* content, QMargins padding, QWidget* parent) : QWidget(parent) {
    _content = adoptContent(this, content, padding);
}

void GlassPanel::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter p(this);
    paintRoundedBox(p, rect(), kRadius, AppPalette::withOpacity(palette.surface(), kSurfaceOpacity),
                    AppPalette::withOpacity(palette.outline(), 0.6));
}

PosSurfacePanel::PosSurfacePanel(QWidget* content, QMargins padding, QWidget* parent) : QWidget(parent) {
    _content = adoptContent(this, content, padding);
}

void PosSurfacePanel::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter p(this);
    paintRoundedBox(p, rect(), kRadius, palette.surface(), palette.outline());
}

// ---------------------------------------------------------------- PosSummaryPill

namespace {
constexpr int kSummaryPadX = 14;
constexpr int kSummaryIcon = 16;
constexpr int kSummaryGap = 8;
QFont summaryFont() { return boldFont(TextStyle::labelLarge); }
}  // namespace

PosSummaryPill::PosSummaryPill(QIcon icon, QString label, QColor color, QWidget* parent)
    : QWidget(parent), _icon(std::move(icon)), _label(std::move(label)), _color(color) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize PosSummaryPill::sizeHint() const {
    const QFontMetrics fm(summaryFont());
    // The fixed parts take 14 + 16 + 8 + 14 = 52 px, so a label measured at 61 gives 113.
    // paintEvent() starts the text at 38 and has 113 - 38 - 14 = 61 left for it.
    return QSize(kSummaryPadX * 2 + kSummaryIcon + kSummaryGap + textWidth(summaryFont(), _label),
                 std::max(fm.height(), kSummaryIcon) + 16);
}

QSize PosSummaryPill::minimumSizeHint() const { return sizeHint(); }

void PosSummaryPill::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter p(this);
    paintPill(p, rect(), AppPalette::withOpacity(_color, kPillTint), AppPalette::withOpacity(_color, kPillBorder));
    paintIcon(p, QRectF(kSummaryPadX, (height() - kSummaryIcon) / 2.0, kSummaryIcon, kSummaryIcon), _icon, _color);
    const int textLeft = kSummaryPadX + kSummaryIcon + kSummaryGap;
    p.setFont(summaryFont());
    p.setPen(palette.textPrimary());
    p.drawText(QRect(textLeft, 0, width() - textLeft - kSummaryPadX, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(summaryFont()).elidedText(_label, Qt::ElideRight, width() - textLeft - kSummaryPadX));
}

// ---------------------------------------------------------------- DrawerMenuTile

namespace {
// Shared by textRect(), menuTileHeight() and paintMenuTile(), which have to agree on where the
// text goes.
constexpr int kDrawerPad = 12;
constexpr int kDrawerIconBox = 40;
constexpr int kDrawerGap = 12;
constexpr int kDrawerMark = 20;
QFont drawerTitleFont() { return boldFont(TextStyle::titleSmall); }
QFont drawerBodyFont() { return app_theme::font(TextStyle::bodySmall); }
}  // namespace

// A tile created selected starts at progress 1, so nothing animates until setSelected() changes
// the state.
DrawerMenuTile::DrawerMenuTile(AppMenuItem item, bool selected, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent),
      _item(std::move(item)),
      _selected(selected),
      _onTap(std::move(onTap)),
      _progress(selected ? 1.0 : 0.0) {
    setText(_item.title);
    setToolTip(_item.description);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _animation = new QVariantAnimation(this);
    _animation->setDuration(kAnimationMs);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _progress = value.toDouble();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onTap) _onTap();
    });
}

void DrawerMenuTile::setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    _animation->stop();
    // Starts from the progress reached so far, so a reversal does not jump: deselected at 0.3, the
    // tile goes from 0.3 to 0, over the full kAnimationMs.
    _animation->setStartValue(_progress);
    _animation->setEndValue(selected ? 1.0 : 0.0);
    _animation->start();
}

// The area paintMenuTile() gives the text when the trailing mark is drawn. A tile 300 px wide has
// left = 12 + 40 + 12 = 64 and right = 300 - 12 - 20 - 12 = 256, so 192 px; a tile too narrow
// gives a width of 0.
QRect DrawerMenuTile::textRect() const {
    const int left = kDrawerPad + kDrawerIconBox + kDrawerGap;
    const int right = width() - kDrawerPad - kDrawerMark - kDrawerGap;
    return QRect(left, kDrawerPad, std::max(0, right - left), height() - kDrawerPad * 2);
}

QStringList DrawerMenuTile::descriptionLines(int width) const {
    return menuTileDescription(_item.description, width, kDescriptionLines);
}

QStringList DrawerMenuTile::displayedDescription() const { return descriptionLines(textRect().width()); }

// Room for kDescriptionLines is kept even if the description is shorter, so tiles stay equally
// high; paintMenuTile() centres the shorter block.
QSize DrawerMenuTile::sizeHint() const { return QSize(300, menuTileHeight(kDescriptionLines)); }

QSize DrawerMenuTile::minimumSizeHint() const { return QSize(160, sizeHint().height()); }

void DrawerMenuTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    MenuTileLook look;
    look.progress = _progress;
    look.hovered = underMouse();
    paintMenuTile(p, rect(), _item, AppPalette::of(this), look);
}

// ---------------------------------------------------------------- menu tiles

QStringList menuTileDescription(const QString& description, int width, int maxLines) {
    // The first maxLines - 1 lines come from word wrapping; whatever is left goes into one last
    // line and is elided there. With maxLines 1 the loop does not run and the whole description is
    // elided into a single line. Empty text, or no width or lines, gives an empty list.
    QStringList lines;
    if (description.isEmpty() || width <= 0 || maxLines <= 0) return lines;
    const QFont font = drawerBodyFont();
    QTextLayout layout(description, font);
    layout.beginLayout();
    int consumed = 0;
    for (int i = 0; i < maxLines - 1; ++i) {
        QTextLine line = layout.createLine();
        // The layout has no text left, so rest ends up empty and no further line is added.
        if (!line.isValid()) break;
        line.setLineWidth(width);
        lines << description.mid(line.textStart(), line.textLength()).trimmed();
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    const QString rest = description.mid(consumed).trimmed();
    if (!rest.isEmpty()) lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
    return lines;
}

int menuTileHeight(int descriptionLines) {
    const int textHeight =
        QFontMetrics(drawerTitleFont()).height() + 2 + QFontMetrics(drawerBodyFont()).lineSpacing() * descriptionLines;
    // With a title line of 20 and body lines of 18, two lines give 20 + 2 + 36 = 58, so the tile
    // is 58 + 24 = 82 high. With no lines the 40 px icon box decides, and it is 64.
    return std::max(kDrawerIconBox, textHeight) + kDrawerPad * 2;
}

void paintMenuIconDot(QPainter& p, const QRectF& icon, const AppPalette& palette) {
    constexpr double kDot = 8.0;
    // The caller goes on drawing with the same painter, so its pen and brush are put back.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A ring in the surface colour keeps the dot apart from the glyph under it.
    p.setPen(QPen(palette.surface(), 1.5));
    p.setBrush(palette.error());
    // The 8 px dot starts 6 px left of the icon's right edge and 2 px above its top, so it sticks
    // out by 2 px at the corner.
    p.drawEllipse(QRectF(icon.right() - kDot * 0.75, icon.top() - kDot * 0.25, kDot, kDot));
    p.restore();
}

void paintMenuTile(QPainter& p, const QRect& rect, const AppMenuItem& item, const AppPalette& palette,
                   const MenuTileLook& look) {
    const QColor accent = item.accentColor;
    const double progress = look.progress;
    // The see-through end is the surface colour at opacity 0 and not Qt::transparent, which is
    // black at alpha 0: mix() blends the colour channels apart from alpha, so a start from black
    // would darken the fill midway.
    const QColor plainFill = look.outlined ? AppPalette::withOpacity(palette.surface(), 0.55)
                                           : AppPalette::withOpacity(palette.surface(), 0.0);
    const QColor selectedFill = palette.tintOverSurface(accent, look.selectedTint);
    QColor fill = mix(plainFill, selectedFill, progress);
    // Hovering swaps the plain end of the blend for a faint tint, which weighs less as progress
    // grows; a fully selected tile looks the same with or without the mouse.
    if (look.hovered && progress < 1.0) fill = mix(palette.tintOverSurface(accent, 0.05), selectedFill, progress);
    const QColor plainBorder = look.outlined ? palette.outline() : AppPalette::withOpacity(accent, 0.0);
    const QColor border = mix(plainBorder, AppPalette::withOpacity(accent, look.selectedBorder), progress);
    paintRoundedBox(p, rect, look.iconsOnly ? 12.0 : 16.0, fill, border, 1.2);

    if (look.iconsOnly) {
        // QRect::center() names a whole pixel, whose middle is 0.5 further on, hence 11.5 and not
        // 12: in a rect 47 px wide from 0 the centre is 23 and the glyph runs from 11.5 to 35.5,
        // around the true middle 23.5.
        const QRectF glyph(rect.center().x() - 11.5, rect.center().y() - 11.5, 24, 24);
        paintIcon(p, glyph, item.icon, progress >= 0.5 ? accent : palette.textSecondary());
        // The badge's text is not drawn in this look; a dot alone tells that there is one.
        if (!look.badge.isEmpty()) paintMenuIconDot(p, glyph, palette);
        return;
    }
    const QRectF iconBox(rect.left() + kDrawerPad, rect.top() + (rect.height() - kDrawerIconBox) / 2.0,
                         kDrawerIconBox, kDrawerIconBox);
    paintRoundedBox(p, iconBox, 12.0, AppPalette::withOpacity(accent, kPillTint), Qt::transparent, 0);
    paintIcon(p, iconBox.adjusted(9, 9, -9, -9), item.icon, accent);
    if (!look.badge.isEmpty()) paintMenuIconDot(p, iconBox.adjusted(9, 9, -9, -9), palette);

    const int left = rect.left() + kDrawerPad + kDrawerIconBox + kDrawerGap;
    // QRect::right() is left + width - 1, so 1 is added to get the real edge. Without a trailing
    // mark the text also gets the mark's 20 px and its gap of 12.
    const int right = rect.right() + 1 - kDrawerPad - (look.trailingMark ? kDrawerMark + kDrawerGap : 0);
    const QRect text(left, rect.top() + kDrawerPad, std::max(0, right - left), rect.height() - kDrawerPad * 2);
    const QFontMetrics tm(drawerTitleFont());
    const QFontMetrics bm(drawerBodyFont());
    const QStringList lines = menuTileDescription(item.description, text.width(), look.descriptionLines);
    const int blockHeight = tm.height() + (lines.isEmpty() ? 0 : 2 + bm.lineSpacing() * lines.size());
    int y = rect.top() + (rect.height() - blockHeight) / 2;
    p.setFont(drawerTitleFont());
    p.setPen(palette.textPrimary());
    p.drawText(QRect(text.left(), y, text.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(item.title, Qt::ElideRight, text.width()));
    y += tm.height() + 2;
    p.setFont(drawerBodyFont());
    p.setPen(palette.textSecondary());
    for (const QString& line : lines) {
        p.drawText(QRect(text.left(), y, text.width(), bm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += bm.lineSpacing();
    }
    if (look.badge.isEmpty() && !look.trailingMark) return;
    if (!look.badge.isEmpty()) {
        // A small red badge after the title ("Update").
        const QFont badgeFont = boldFont(TextStyle::labelSmall);
        const QFontMetrics fm(badgeFont);
        // A title 90 px wide puts the badge 98 px from the start of the text.
        const int titleWidth = std::min(text.width(), tm.horizontalAdvance(item.title));
        const QRectF badge(text.left() + titleWidth + 8, rect.top() + (rect.height() - blockHeight) / 2.0,
                           textWidth(badgeFont, look.badge) + 12, fm.height() + 2);
        paintPill(p, badge, palette.error());
        p.setFont(badgeFont);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, look.badge);
    }
    if (look.trailingMark) {
        const QRectF mark(rect.right() + 1 - kDrawerPad - kDrawerMark, rect.top() + (rect.height() - kDrawerMark) / 2.0,
                          kDrawerMark, kDrawerMark);
        // The mark is not blended: it changes once, at the same half-way point as the icon colour
        // in the icons-only look.
        if (progress >= 0.5)
            paintIcon(p, mark, appIcon(AppIconKind::radioChecked), accent);
        else
            paintIcon(p, mark, appIcon(AppIconKind::arrowForward), palette.textMuted());
    }
}

// ---------------------------------------------------------------- CartLineRemoveButton

CartLineRemoveButton::CartLineRemoveButton(const QString& productName, std::function<void()> onPressed,
                                           QWidget* parent)
    : QAbstractButton(parent), _onPressed(std::move(onPressed)) {
    setToolTip(QStringLiteral("Remove ") + productName);
    setAccessibleName(toolTip());
    setCursor(Qt::PointingHandCursor);
    // Decided at construction: a button made without a callback starts out disabled and is painted
    // faded.
    setEnabled(static_cast<bool>(_onPressed));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onPressed) _onPressed();
    });
}

// The whole kMinTarget square takes clicks, not just the 20 px icon painted in its middle.
QSize CartLineRemoveButton::sizeHint() const { return QSize(kMinTarget, kMinTarget); }
QSize CartLineRemoveButton::minimumSizeHint() const { return QSize(kMinTarget, kMinTarget); }

void CartLineRemoveButton::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && (underMouse() || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppPalette::withOpacity(palette.error(), isDown() ? 0.16 : 0.08));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    QColor color = isEnabled() ? (underMouse() ? palette.error() : palette.textMuted())
                               : AppPalette::withOpacity(palette.textMuted(), 0.38);
    const double side = 20.0;
    paintIcon(p, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side),
              appIcon(AppIconKind::deleteOutline), color);
}

// ---------------------------------------------------------------- BackdropShape

BackdropShape::BackdropShape(std::optional<int> top, std::optional<int> left, std::optional<int> right,
                             std::optional<int> bottom, QColor color, QWidget* parent)
    : QWidget(parent), _top(top), _left(left), _right(right), _bottom(bottom), _color(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kDiameter, kDiameter);
    // The filter keeps the circle in place when the parent is resized. It is installed only here,
    // so the parent has to be passed to the constructor.
    if (parent) parent->installEventFilter(this);
    place();
}

// Left wins over right and top over bottom; an axis with neither stays at 0. Negative distances
// push the circle over the edge: right = -80 on a parent 1000 px wide gives x = 1080 - kDiameter,
// so 80 px lie outside.
void BackdropShape::place() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    int x = 0;
    int y = 0;
    if (_left)
        x = *_left;
    else if (_right)
        x = parent->width() - *_right - kDiameter;
    if (_top)
        y = *_top;
    else if (_bottom)
        y = parent->height() - *_bottom - kDiameter;
    move(x, y);
}

bool BackdropShape::eventFilter(QObject* watched, QEvent* event) {
    // The parent already has its new size when the resize event is sent, so place() can read it
    // here.
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void BackdropShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(kDiameter / 2.0, kDiameter / 2.0);
    QRadialGradient gradient(centre, kDiameter / 2.0);
    gradient.setColorAt(0.0, _color);
    // Reaches opacity 0 just at the radius drawn below, so the circle fades out without a visible
    // edge.
    gradient.setColorAt(1.0, AppPalette::withOpacity(_color, 0.0));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(centre, kDiameter / 2.0, kDiameter / 2.0);
}

}  // namespace quorvel_app
