#pragma once

#include "app/ui_kit/app_menu_item.h"
#include "app/ui_kit/app_palette.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;
class QVariantAnimation;

namespace quorvel_app {

// The small display components that give every page the same look. Each is
// built from its inputs alone, keeps no state of the business and paints in
// the palette in force at paint time, so a theme switch recolours it without
// rebuilding the page. A pressable one only calls the action it was given.

// A figure with its label: the label in secondary text above the value in the
// heaviest weight and the accent colour.
class MetricTile : public QWidget {
    Q_OBJECT
public:
    MetricTile(QString label, QString value, QColor accent, std::optional<QColor> background = std::nullopt,
               std::optional<QColor> border = std::nullopt, bool compact = false, bool dense = false,
               QWidget* parent = nullptr);

    const QString& label() const { return _label; }
    const QString& value() const { return _value; }
    // The given background, else the accent at 10 % over the surface.
    QColor backgroundColor(const AppPalette& palette) const;
    // The given border, else the accent at 22 %.
    QColor borderColor() const;
    // The value's colour: the accent, made readable on the tile.
    QColor valueColor(const AppPalette& palette) const;
    QFont valueFont() const;
    int minimumTileWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QMargins padding() const;

    QString _label;
    QString _value;
    QColor _accent;
    std::optional<QColor> _background;
    std::optional<QColor> _border;
    bool _compact;
    bool _dense;
};

// One state: a dot in the colour and the bold label in a rounded pill tinted
// with the colour, as wide as its content; a label that does not fit ends in
// an ellipsis.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    StatusPill(QString label, QColor color, QWidget* parent = nullptr);

    const QString& label() const { return _label; }
    // The width a pill with `label` asks for.
    static int widthFor(const QString& label);
    // The label as drawn at the current width.
    QString displayedLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    QColor _color;
};

// A card that opens a report: the icon with an open-in-new mark, the title,
// the description and "Open report". The whole card is pressable.
class ReportTile : public QAbstractButton {
    Q_OBJECT
public:
    ReportTile(QString title, QString description, QIcon icon, QColor color, std::function<void()> onTap,
               QWidget* parent = nullptr);

    static constexpr int kMinWidth = 240;
    static constexpr int kMaxWidth = 320;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString _title;
    QString _description;
    QIcon _icon;
    QColor _color;
    std::function<void()> _onTap;
    bool _hovered = false;
};

// The name of a section: the bold label in the foreground colour inside a
// rounded pill of the background colour.
class SectionBadge : public QWidget {
    Q_OBJECT
public:
    SectionBadge(QString label, QColor background, QColor foreground, QWidget* parent = nullptr);

    const QString& label() const { return _label; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    QColor _background;
    QColor _foreground;
};

// The frosted panel in which pages place their content: the content with the
// given padding on the surface at 94 % opacity, with rounded corners. Widgets
// cannot blur what lies behind them; at 94 % the backdrop barely shows, so the
// panel draws the translucent surface alone.
class GlassPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSurfaceOpacity = 0.94;
    static constexpr double kRadius = 24.0;

    GlassPanel(QWidget* content, QMargins padding = QMargins(20, 20, 20, 20), QWidget* parent = nullptr);

    QWidget* content() const { return _content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> _content;
};

// The plain panel of the Point of Sale page: the content with the given
// padding on the opaque surface, rounded, without blur.
class PosSurfacePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double kRadius = 20.0;

    PosSurfacePanel(QWidget* content, QMargins padding = QMargins(16, 16, 16, 16), QWidget* parent = nullptr);

    QWidget* content() const { return _content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> _content;
};

// One summary figure of the Point of Sale page: the icon in the colour and
// the bold label in a rounded pill tinted with the colour.
class PosSummaryPill : public QWidget {
    Q_OBJECT
public:
    PosSummaryPill(QIcon icon, QString label, QColor color, QWidget* parent = nullptr);

    const QString& label() const { return _label; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon _icon;
    QString _label;
    QColor _color;
};

// One entry of the navigation drawer: icon, title, a description of at most
// two lines and a trailing mark (filled radio mark when selected, forward
// arrow otherwise). Selection tints the background and borders it in the
// accent, changing over 180 ms.
class DrawerMenuTile : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 180;
    static constexpr int kDescriptionLines = 2;

    DrawerMenuTile(AppMenuItem item, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);

    const AppMenuItem& item() const { return _item; }
    bool isSelected() const { return _selected; }
    // A tile is rebuilt when the drawer rebuilds; a kept tile that changes
    // selection animates to the new look.
    void setSelected(bool selected);
    // The description lines as drawn at the current width.
    QStringList displayedDescription() const;
    // Progress of the selected look, 0 (plain) to 1 (selected).
    double selectionProgress() const { return _progress; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList descriptionLines(int width) const;
    QRect textRect() const;

    AppMenuItem _item;
    bool _selected;
    std::function<void()> _onTap;
    double _progress;
    QVariantAnimation* _animation = nullptr;
};

// How a menu entry is drawn. The drawer's tiles are plain until selected;
// the sidebar's are outlined translucent surfaces, and collapsed they show
// the icon alone.
struct MenuTileLook {
    double progress = 0.0;        // 0 plain, 1 selected (animated in between)
    bool hovered = false;
    double selectedTint = 0.10;   // accent over the surface when selected
    double selectedBorder = 1.0;  // accent opacity of the selected border
    bool outlined = false;
    bool iconsOnly = false;
    bool trailingMark = true;     // radio mark when selected, arrow otherwise
    int descriptionLines = 2;
    QString badge;                // a red badge after the title and a dot on the icon when set
};
// The red dot on a menu icon that has news (a newer version for Settings).
void paintMenuIconDot(QPainter& painter, const QRectF& icon, const AppPalette& palette);
void paintMenuTile(QPainter& painter, const QRect& rect, const AppMenuItem& item, const AppPalette& palette,
                   const MenuTileLook& look);
// The description wrapped to `width`, at most `maxLines`, the last cut with
// an ellipsis.
QStringList menuTileDescription(const QString& description, int width, int maxLines);
// The height of a tile with room for that many description lines.
int menuTileHeight(int descriptionLines);

// The remove button of a cart line: an outlined delete icon with the tooltip
// "Remove <product>"; disabled when it has no action.
class CartLineRemoveButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMinTarget = 32;

    CartLineRemoveButton(const QString& productName, std::function<void()> onPressed = {},
                         QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> _onPressed;
};

// A decorative circle of 260 × 260 with a radial gradient from the colour to
// transparent. It keeps itself placed in its parent by whichever offsets are
// given and lets every pointer event through to what lies beneath.
class BackdropShape : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDiameter = 260;

    BackdropShape(std::optional<int> top, std::optional<int> left, std::optional<int> right,
                  std::optional<int> bottom, QColor color, QWidget* parent = nullptr);

    // Re-places the shape in its parent (done on every parent resize).
    void place();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<int> _top;
    std::optional<int> _left;
    std::optional<int> _right;
    std::optional<int> _bottom;
    QColor _color;
};

}  // namespace quorvel_app
