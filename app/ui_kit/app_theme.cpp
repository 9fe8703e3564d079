#include "app/ui_kit/app_theme.h"

#include "app/ui_kit/check_box_style.h"

#include "app/ui_kit/text_tone.h"
#include "platform/runtime/module_folder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QWidget>

#include <algorithm>

namespace quorvel_app::app_theme {

namespace {

struct StyleSpec {
    bool display;
    int pixelSize;
    QFont::Weight weight;
};

StyleSpec specOf(TextStyle style) {
    switch (style) {
    case TextStyle::displayLarge: return {true, 57, QFont::Bold};
    case TextStyle::displayMedium: return {true, 45, QFont::Bold};
    case TextStyle::displaySmall: return {true, 36, QFont::Bold};
    case TextStyle::headlineLarge: return {true, 32, QFont::Bold};
    case TextStyle::headlineMedium: return {true, 28, QFont::Bold};
    case TextStyle::headlineSmall: return {true, 24, QFont::Bold};
    case TextStyle::titleLarge: return {false, 22, QFont::DemiBold};
    case TextStyle::titleMedium: return {false, 16, QFont::DemiBold};
    case TextStyle::titleSmall: return {false, 14, QFont::DemiBold};
    case TextStyle::bodyLarge: return {false, 16, QFont::Normal};
    case TextStyle::bodyMedium: return {false, 14, QFont::Normal};
    case TextStyle::bodySmall: return {false, 12, QFont::Normal};
    case TextStyle::labelLarge: return {false, 14, QFont::Medium};
    case TextStyle::labelMedium: return {false, 12, QFont::Medium};
    case TextStyle::labelSmall: return {false, 11, QFont::Medium};
    case TextStyle::dialogTitle: return {true, 22, QFont::Bold};
    }
    return {false, 14, QFont::Normal};
}

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

void moduleAnchor() {}

}  // namespace

QFont font(TextStyle style) {
    const StyleSpec spec = specOf(style);
    QFont f;
    f.setFamilies({spec.display ? kDisplayFamily : kBodyFamily, kBodyFamily});
    f.setPixelSize(spec.pixelSize);
    f.setWeight(spec.weight);
    return f;
}

QFont boldScaled(QFont base, double factor) {
    if (base.pixelSize() > 0)
        base.setPixelSize(qRound(base.pixelSize() * factor));
    else
        base.setPointSizeF(base.pointSizeF() * factor);
    base.setBold(true);
    return base;
}

QFont font(TextStyle style, QFont::Weight weight) {
    QFont f = font(style);
    f.setWeight(weight);
    return f;
}

QString fontsDirectory() {
    // The app library's folder; where that cannot be told, the "data"
    // folder beside the program, where the engine looks for the library.
    QString moduleDir = rt::moduleFolder(reinterpret_cast<const void*>(&moduleAnchor));
    if (moduleDir.isEmpty()) moduleDir = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
    return QDir(moduleDir).filePath(QStringLiteral("assets/fonts"));
}

bool hasFamily(const QString& family) { return QFontDatabase::families().contains(family, Qt::CaseInsensitive); }

QStringList loadFonts(const QString& directory) {
    const QDir dir(directory);
    const QStringList files = dir.exists() ? dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)
                                           : QStringList();
    for (const QString& family : {kBodyFamily, kDisplayFamily}) {
        if (hasFamily(family)) continue;
        const QString prefix = QString(family).remove(QLatin1Char(' '));
        for (const QString& file : files) {
            if (file.startsWith(prefix, Qt::CaseInsensitive))
                QFontDatabase::addApplicationFont(dir.filePath(file));
        }
    }
    QStringList available;
    for (const QString& family : {kBodyFamily, kDisplayFamily})
        if (hasFamily(family)) available << family;
    return available;
}

namespace {

// The body typeface is the application's as well. With style-sheet
// propagation on, Qt gives a widget that joins the tree later (every page
// made after a sign-in) the application's font, not its parent's. Set only
// when it differs: setting it tells every window of the process.
void useBodyFontForTheApplication() {
    const QFont body = font(TextStyle::bodyMedium);
    if (QApplication::font() != body) QApplication::setFont(body);
}

}  // namespace

void prepareTypefaces(const QString& directory) {
    loadFonts(directory);
    useBodyFontForTheApplication();
}

QPalette widgetPalette(const AppPalette& p) {
    QPalette q;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        q.setColor(group, QPalette::Window, p.pageBackground());
        q.setColor(group, QPalette::WindowText, p.textPrimary());
        q.setColor(group, QPalette::Base, p.surface());
        q.setColor(group, QPalette::AlternateBase, p.pageBackground());
        q.setColor(group, QPalette::Text, p.textPrimary());
        q.setColor(group, QPalette::Button, p.surface());
        q.setColor(group, QPalette::ButtonText, p.primary());
        q.setColor(group, QPalette::Highlight, p.primary());
        q.setColor(group, QPalette::HighlightedText, p.onPrimary());
        q.setColor(group, QPalette::PlaceholderText, p.textMuted());
        q.setColor(group, QPalette::ToolTipBase, p.textPrimary());
        q.setColor(group, QPalette::ToolTipText, p.surface());
        q.setColor(group, QPalette::Link, p.primary());
        q.setColor(group, QPalette::BrightText, p.error());
        q.setColor(group, QPalette::Mid, p.outline());
        q.setColor(group, QPalette::Dark, p.outline());
        q.setColor(group, QPalette::Light, p.surface());
    }
    q.setColor(QPalette::Disabled, QPalette::Text, p.textMuted());
    q.setColor(QPalette::Disabled, QPalette::WindowText, p.textMuted());
    q.setColor(QPalette::Disabled, QPalette::ButtonText, p.textMuted());
    return q;
}

QColor toneColor(const AppPalette& p, ui_kit::Tone tone) {
    // Readable on the page background, the surface and a surface a shade
    // towards the text (a hovered or tinted row).
    auto readable = [&p](const QColor& ink) {
        const QColor shaded = AppPalette::blend(p.surface(), p.textPrimary(), 0.08);
        return AppPalette::readable(AppPalette::readable(AppPalette::readable(ink, p.surface()), p.pageBackground()),
                                    shaded);
    };
    switch (tone) {
    case ui_kit::Tone::normal: return p.textPrimary();
    case ui_kit::Tone::secondary: return readable(p.textSecondary());
    case ui_kit::Tone::muted: return readable(p.textMuted());
    case ui_kit::Tone::accent: return readable(p.primary());
    case ui_kit::Tone::positive: return readable(p.tertiary());
    case ui_kit::Tone::warning: return readable(QColor::fromRgb(p.isLight() ? 0xF59E0B : 0xFBBF24));
    case ui_kit::Tone::error: return readable(p.error());
    }
    return p.textPrimary();
}

namespace {

// Text fields, spin boxes, combo boxes and date fields.
QString fieldRules(const AppPalette& p) {
    QString s;
    s += QStringLiteral(
             "QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox, QDateEdit, QTimeEdit,"
             " QDateTimeEdit {"
             " background: %1; color: %2; border: 1px solid %3; border-radius: 12px; padding: 8px 10px; }"
             "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,"
             " QComboBox:focus, QDateEdit:focus, QTimeEdit:focus, QDateTimeEdit:focus { border: 2px solid %4; }"
             "QLineEdit:read-only { background: %5; }"
             "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3;"
             " selection-background-color: %6; selection-color: %2; }")
             .arg(rgba(p.surface()), rgba(p.textPrimary()), rgba(p.outline()), rgba(p.primary()),
                  rgba(p.pageBackground()), rgba(AppPalette::withOpacity(p.primary(), 0.16)));
    return s;
}

// Labels and tone-coloured controls.
QString labelRules(const AppPalette& p) {
    QString s;
    // Labels: the page's text, or the colour of their tone.
    s += QStringLiteral("QLabel { color: %1; }").arg(rgba(p.textPrimary()));
    for (const ui_kit::Tone tone : {ui_kit::Tone::normal, ui_kit::Tone::secondary, ui_kit::Tone::muted,
                                    ui_kit::Tone::accent, ui_kit::Tone::positive, ui_kit::Tone::warning,
                                    ui_kit::Tone::error})
        // Named types only: a rule for every widget would give each its own
        // palette, and those would keep the old colours at the next switch.
        s += QStringLiteral("QLabel[tone=\"%1\"], QToolButton[tone=\"%1\"], QCheckBox[tone=\"%1\"] { color: %2; }")
                 .arg(QString::fromLatin1(ui_kit::toneName(tone)), rgba(toneColor(p, tone)));
    return s;
}

// Push buttons (primary, flat, secondary, destructive, chips, toned,
// disabled), tool buttons, check boxes and radio buttons.
QString buttonRules(const AppPalette& p) {
    // The filled button of a destructive action: the error colour with a
    // text colour that reads on it.
    const QColor destructive = p.isLight() ? QColor(0xB91C1C) : p.error();
    const QColor onDestructive = p.isLight() ? QColor(Qt::white) : QColor(0x111827);
    const QString primaryText = rgba(toneColor(p, ui_kit::Tone::accent));
    QString s;
    // Buttons: filled primary; outlined secondary; filled red for destructive
    // actions; chips and filters (checkable) outlined until checked, then filled.
    s += QStringLiteral(
             "QPushButton { background: %1; color: %2; border: 1px solid %1; border-radius: 12px; padding: 9px 18px;"
             " font-weight: 600; }"
             "QPushButton:hover { background: %7; border-color: %7; }"
             "QPushButton[flat=\"true\"] { background: transparent; color: %4; border-color: transparent; }"
             "QPushButton[flat=\"true\"]:hover { background: %8; }"
             "QPushButton[role=\"secondary\"] { background: transparent; color: %4; border: 1px solid %3; }"
             "QPushButton[role=\"secondary\"]:hover { background: %8; }"
             "QPushButton[role=\"destructive\"] { background: %5; color: %6; border-color: %5; }"
             "QPushButton[checkable=\"true\"] { background: transparent; color: %9; border: 1px solid %3;"
             " border-radius: 16px; padding: 6px 14px; }"
             "QPushButton[checkable=\"true\"]:hover { background: %8; }"
             "QPushButton[checkable=\"true\"]:checked { background: %1; color: %2; border-color: %1; }")
             .arg(rgba(p.primary()), rgba(p.onPrimary()), rgba(p.outline()), primaryText, rgba(destructive),
                  rgba(onDestructive), rgba(AppPalette::blend(p.primary(), p.isLight() ? Qt::black : Qt::white, 0.12)),
                  rgba(AppPalette::withOpacity(p.primary(), 0.10)), rgba(p.textSecondary()));
    // A button whose text carries the colour of what it does (red for damage):
    // outlined in that colour, its text readable on the surface.
    for (const ui_kit::Tone tone : {ui_kit::Tone::accent, ui_kit::Tone::positive, ui_kit::Tone::warning,
                                    ui_kit::Tone::error})
        s += QStringLiteral("QPushButton[tone=\"%1\"] { background: transparent; color: %2; border: 1px solid %2; }"
                            "QPushButton[tone=\"%1\"]:hover { background: %3; }")
                 .arg(QString::fromLatin1(ui_kit::toneName(tone)), rgba(toneColor(p, tone)),
                      rgba(AppPalette::withOpacity(toneColor(p, tone), 0.10)));
    s += QStringLiteral("QPushButton:disabled, QPushButton[checkable=\"true\"]:disabled { background: %1; color: %2;"
                        " border-color: %1; }")
             .arg(rgba(AppPalette::blend(p.surface(), p.outline(), 0.6)), rgba(p.textMuted()));
    s += QStringLiteral("QToolButton { color: %1; background: transparent; border: none; border-radius: 10px;"
                        " padding: 4px 6px; }"
                        "QToolButton:hover { background: %2; }"
                        "QToolButton:checked { background: %3; color: %4; }"
                        "QCheckBox, QRadioButton { color: %1; spacing: 8px; }")
             .arg(rgba(p.textPrimary()), rgba(AppPalette::withOpacity(p.primary(), 0.12)),
                  rgba(AppPalette::withOpacity(p.primary(), 0.22)), primaryText);
    return s;
}

// Tool boxes, dialogs, menus, tool tips and the frame's own surfaces.
QString surfaceRules(const AppPalette& p) {
    QString s;
    s += QStringLiteral("QToolBox::tab { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; }"
                        "QToolBox::tab:selected { background: %4; font-weight: 600; }")
             .arg(rgba(p.pageBackground()), rgba(p.textPrimary()), rgba(p.outline()),
                  rgba(p.tintOverSurface(p.primary(), 0.14)));
    s += QStringLiteral("QDialog { background: %1; }"
                        "QLabel#dialogTitle { color: %2; font-family: \"%3\"; font-size: 22px; font-weight: 700; }")
             .arg(rgba(p.surface()), rgba(p.textPrimary()), kDisplayFamily);
    s += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; }"
                        "QMenu::item:selected { background: %4; }")
             .arg(rgba(p.surface()), rgba(p.textPrimary()), rgba(p.outline()),
                  rgba(AppPalette::withOpacity(p.primary(), 0.12)));
    s += QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 4px 8px; }"
                        "#floatingMessage { background: %1; border-radius: 10px; }"
                        "#floatingMessage QLabel { color: %2; }")
             .arg(rgba(p.textPrimary()), rgba(p.surface()));
    // Under a style sheet the palette no longer reaches every child, so the
    // frame's own surfaces are named here.
    s += QStringLiteral("#appFrame, #loginScreen, #homePage, #mainMenuDrawer { background: %1; }"
                        "#sidebarMenu, #compactStrip, #drawerMenu { background: %2; color: %3; border: 1px solid %4;"
                        " border-radius: 12px; }"
                        "#overviewDescription, #sidebarRole { color: %5; }"
                        // A scrolled page shows the page background through its viewport
                        // and content, never the style's default light window colour.
                        "QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport,"
                        " QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }")
             .arg(rgba(p.pageBackground()), rgba(p.surface()), rgba(p.textPrimary()), rgba(p.outline()),
                  rgba(p.textSecondary()));
    return s;
}

// Scroll bars, tables, lists and their headers.
QString scrollAndListRules(const AppPalette& p) {
    QString s;
    // Scroll bars: a slim handle in the outline colour over the surface they
    // scroll, in both appearances (the style's own bar drew black on a page).
    s += QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
                        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }"
                        "QScrollBar::handle { background: %1; border-radius: 3px; }"
                        "QScrollBar::handle:hover { background: %2; }"
                        "QScrollBar::handle:vertical { min-height: 32px; }"
                        "QScrollBar::handle:horizontal { min-width: 32px; }"
                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
             .arg(rgba(AppPalette::blend(p.outline(), p.textSecondary(), 0.35)), rgba(p.textSecondary()));
    // Tables and lists: the palette does not reach them under a style sheet.
    s += QStringLiteral("QTableView, QTreeView, QListView { background: %1; color: %2; alternate-background-color: %3;"
                        " border: 1px solid %4; border-radius: 10px; gridline-color: %4;"
                        " selection-background-color: %5; selection-color: %2; }"
                        "QHeaderView { background: transparent; }"
                        "QHeaderView::section { background: %3; color: %6; border: none;"
                        " border-bottom: 1px solid %4; padding: 6px 8px; font-weight: 600; }"
                        "QTableCornerButton::section { background: %3; border: none; }")
             .arg(rgba(p.surface()), rgba(p.textPrimary()), rgba(p.pageBackground()), rgba(p.outline()),
                  rgba(AppPalette::withOpacity(p.primary(), 0.16)), rgba(p.textSecondary()));
    return s;
}

}  // namespace

QString styleSheet(const AppPalette& p) {
    return fieldRules(p) + labelRules(p) + buttonRules(p) + surfaceRules(p) + scrollAndListRules(p);
}

void apply(QWidget* root, const AppPalette& palette) {
    CheckBoxStyle::install();
    AppPalette::install(root, palette.isLight());
    // The palette before the sheet, so every widget the new sheet polishes
    // takes the new colours; and again after it, because replacing the sheet
    // puts back the palette the root had when the previous sheet came.
    root->setPalette(widgetPalette(palette));
    root->setStyleSheet(styleSheet(palette));
    root->setPalette(widgetPalette(palette));
    root->setFont(font(TextStyle::bodyMedium));
    useBodyFontForTheApplication();
    root->update();
    for (QWidget* child : root->findChildren<QWidget*>()) child->update();
}

}  // namespace quorvel_app::app_theme
