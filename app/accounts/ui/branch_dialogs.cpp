/*
 * Lets the user switch between the branches of the business and lets an owner add one. The
 * switcher copies the workspaces into an item model, a delegate paints each row from that model,
 * and a chosen row's id goes to switchBusiness(). Its "Add branch" button closes it and starts the
 * second dialog, which checks the name and then saves in a coroutine. During that save the dialog
 * refuses to be dismissed, and after it the code checks that the dialog still exists before
 * touching it. Both dialogs keep a reference to the page context, which must outlive them.
 */
#include "app/accounts/ui/branch_dialogs.h"
#include "app/model/business_countries.h"
#include "app/accounts/admin/business_branches.h"

#include "app/accounts/ui/accounts_widgets.h"
#include "app/model/count_text.h"
#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/page_contract/page_context.h"
#include "app/state/session_state.h"
#include "app/accounts/admin/accounts_feature.h"
#include "app/state/workspaces_state.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/model/notifier.h"
#include "platform/runtime/async.h"
#include "platform/runtime/logger.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QFontMetrics>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <algorithm>
#include <QVBoxLayout>

namespace quorvel_app::accounts::ui {

namespace {

// Data roles that link the switcher's constructor, which writes them, with the delegate and
// choose(), which read them. Each needs its own value from Qt::UserRole upwards to stay clear of
// Qt's roles.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kSubtitleRole = Qt::UserRole + 2;
constexpr int kActiveRole = Qt::UserRole + 3;
constexpr int kAccentRole = Qt::UserRole + 4;

// With no parent function set, the dialog becomes a top-level window of its own.
QWidget* parentFor(PageContext& context) { return context.dialogParent ? context.dialogParent() : nullptr; }

// A round mark in the workspace's accent: a check for the active one.
QIcon avatar(const QColor& accent, bool active) {
    QPixmap pixmap(36, 36);
    // A new pixmap has undefined contents, so it must be cleared before the circle is drawn, or
    // the corners would show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::withOpacity(accent, 0.18));
    painter.drawEllipse(pixmap.rect());
    // The pen is set only now so that the circle has no outline and the mark on top of it does.
    // The size of 36 matches the square that the row delegate paints the icon into.
    painter.setPen(QPen(accent, 2.5));
    if (active) {
        painter.drawPolyline(QPolygonF({QPointF(11, 19), QPointF(16, 24), QPointF(26, 13)}));
    } else {
        painter.drawRect(QRectF(11, 15, 14, 10));
        painter.drawLine(QPointF(9, 15), QPointF(27, 15));
    }
    return QIcon(pixmap);
}

// A switcher row: the avatar, the name over "<role> • <location> • <n>
// products", a radio mark on the active workspace and a chevron on the
// others, and a divider below every row but the last.
class BranchRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const AppPalette palette = AppPalette::of(option.widget);
        const QRect row = option.rect;
        const bool active = index.data(kActiveRole).toBool();
        const QColor accent = index.data(kAccentRole).value<QColor>();
        // The view uses the same painter for its other rows, so the pen, font and render hint
        // changed here must be restored at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state.testFlag(QStyle::State_MouseOver))
            painter->fillRect(row, palette.tintOverSurface(accent, 0.06));
        const QIcon avatarIcon = index.data(Qt::DecorationRole).value<QIcon>();
        // Centres the avatar in the row: with a row from y 0 to 59 the centre is 29, so the avatar
        // starts at 11.
        avatarIcon.paint(painter, QRect(row.left() + 12, row.center().y() - 18, 36, 36));
        // The 60 on the left is a 12 margin, the 36 avatar and a 12 gap; the 44 on the right keeps
        // the text off the mark. A row 500 wide leaves 396 for text. The name is aligned to the
        // top of this rectangle and the subtitle to its bottom.
        const QRect text(row.left() + 60, row.top() + 8, row.width() - 60 - 44, row.height() - 16);
        // A long name or subtitle ends in an ellipsis; the row's accessible text has it whole.
        const auto elided = [&text](const QFont& font, const QString& line) {
            return QFontMetrics(font).elidedText(line, Qt::ElideRight, text.width());
        };
        const QFont nameFont = app_theme::font(app_theme::TextStyle::titleSmall, QFont::Bold);
        painter->setFont(nameFont);
        painter->setPen(palette.textPrimary());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop, elided(nameFont, index.data(Qt::DisplayRole).toString()));
        const QFont subtitleFont = app_theme::font(app_theme::TextStyle::bodySmall);
        painter->setFont(subtitleFont);
        painter->setPen(palette.textSecondary());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom, elided(subtitleFont, index.data(kSubtitleRole).toString()));
        const QRectF mark(row.right() - 32, row.center().y() - 10, 20, 20);
        if (active)
            paintIcon(*painter, mark, appIcon(AppIconKind::radioChecked), accent);
        else
            paintIcon(*painter, mark, appIcon(AppIconKind::chevronRight), palette.textMuted());
        // In a model of eight rows, index 7 gives 8 < 8 and so draws no line.
        if (index.row() + 1 < index.model()->rowCount()) {
            painter->setPen(QPen(palette.outline(), 1));
            // The half pixel puts a line of width 1 on the centre of the row's last pixel line; on
            // a whole coordinate, antialiasing would smear it over two.
            painter->drawLine(QPointF(row.left() + 12, row.bottom() + 0.5), QPointF(row.right() - 12, row.bottom() + 0.5));
        }
        painter->restore();
    }

    // As wide as the list gives it: the row's texts are cut to fit.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(240, 60); }
};

}  // namespace

BusinessSwitcherDialog::BusinessSwitcherDialog(PageContext& context, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Switch branch")), _context(context) {
    setObjectName(QStringLiteral("businessSwitcher"));
    setMinimumWidth(560);
    QVBoxLayout* column = body();
    _model = new QStandardItemModel(this);
    const QString activeId = context.workspaces.activeBusinessId();
    for (const BusinessWorkspace& business : context.workspaces.businesses()) {
        const bool active = business.id == activeId;
        auto* item = new QStandardItem(avatar(business.accentColor(), active), business.name);
        item->setData(business.roleLabel + QStringLiteral(" • ") + business.location + QStringLiteral(" • ") +
                          count_text::countText(business.products.size(), QStringLiteral("product"),
                                                QStringLiteral("products")),
                      kSubtitleRole);
        item->setData(active, kActiveRole);
        item->setData(business.accentColor(), kAccentRole);
        item->setData(business.id, kIdRole);
        // The active state is otherwise only drawn by the delegate, so it is added to the spoken
        // text as well.
        item->setData(business.name + (active ? QStringLiteral(", active") : QString()), Qt::AccessibleTextRole);
        item->setEditable(false);
        _model->appendRow(item);
    }
    // The height set below counts on the 60 per row from the delegate's sizeHint(), so the two
    // must change together. Three rows give 182, twelve are capped at 482 and scroll, and an empty
    // model still gets the height of one row, 62.
    _list = new QListView;
    _list->setAccessibleName(QStringLiteral("Branches"));
    _list->setModel(_model);
    _list->setItemDelegate(new BranchRowDelegate(_list));
    // Mouse tracking and the hover attribute make the view report the row under the pointer, which
    // the delegate's hover tint depends on.
    _list->setMouseTracking(true);
    _list->viewport()->setAttribute(Qt::WA_Hover);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As tall as its rows (up to eight), so the dialog has no empty band.
    _list->setFixedHeight(60 * std::min<int>(std::max<int>(_model->rowCount(), 1), 8) + 2);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    column->addWidget(_list);
    if (context.session.isOwner()) {
        _addBranch = addButton(QStringLiteral("Add branch"));
        connect(_addBranch, &QPushButton::clicked, this, [this] {
            // Takes the context before accept(), since this dialog is deleted once closed. The
            // local reference is bound to the context itself and not to the dialog, so the new
            // task can go on using it.
            PageContext& target = _context;
            accept();
            rt::startDetached(showAddBranchDialog(target), QStringLiteral("add a branch"));
        });
    }
    QPushButton* close = addButton(QStringLiteral("Close"), ButtonRole::primary);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // clicked covers a single mouse click and activated covers the keyboard, such as Enter on the
    // current row.
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(_list, &QListView::activated, this, [this](const QModelIndex& index) { choose(index.row()); });
}

// The id is copied out of the model before the dialog closes. A row without an item gives an empty
// id: the dialog still closes, but no switch takes place.
void BusinessSwitcherDialog::choose(int row) {
    const QString id = _model->item(row) ? _model->item(row)->data(kIdRole).toString() : QString();
    accept();
    if (!id.isEmpty()) _context.accounts.branches().switchBusiness(id);
}

AddBranchDialog::AddBranchDialog(PageContext& context, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Add branch")), _context(context) {
    setObjectName(QStringLiteral("addBranchDialog"));
    setMinimumWidth(500);
    const business_countries::Choices& choices = business_countries::Choices::shared();
    // The held values, and not the texts in the combo boxes, are what createBranch() sends. They
    // start from the active workspace and change when the user picks an entry.
    if (const BusinessWorkspace* active = context.workspaces.activeBusiness()) {
        _heldLocation = active->location;
        _heldCurrency = active->currency;
    }
    auto* form = new QFormLayout;
    body()->addLayout(form);
    _name = accounts_ui::lineEdit(QStringLiteral("Branch name"));
    _location = accounts_ui::comboBox(QStringLiteral("Branch location"));
    _location->addItems(choices.countryOptions);
    _currency = accounts_ui::comboBox(QStringLiteral("Branch currency"));
    _currency->addItems(choices.currencyOptions);
    // Values the options lack show the first country and the fallback
    // currency while the dialog keeps the active workspace's values.
    _location->setCurrentIndex(std::max(0, int(choices.countryOptions.indexOf(_heldLocation))));
    const qsizetype currencyRow = choices.currencyOptions.indexOf(_heldCurrency);
    // indexOf() gives -1 for a currency that is not listed, and passing that on would leave the
    // combo box with nothing selected.
    _currency->setCurrentIndex(int(currencyRow >= 0 ? currencyRow : choices.currencyOptions.indexOf(choices.fallbackOption())));
    _error = accounts_ui::errorLine();
    form->addRow(QStringLiteral("Branch name"), _name);
    form->addRow(QStringLiteral("Branch location"), _location);
    form->addRow(QStringLiteral("Branch currency"), _currency);
    form->addRow(_error);
    _cancel = addButton(QStringLiteral("Cancel"));
    _create = addButton(QStringLiteral("Create branch"), ButtonRole::primary);
    connect(_cancel, &QPushButton::clicked, this, &AddBranchDialog::reject);
    connect(_create, &QPushButton::clicked, this,
            [this] { rt::startDetached(createBranch(), QStringLiteral("create a branch")); });
    connect(_name, &QLineEdit::textEdited, this, [this] { accounts_ui::showError(_error, QString()); });
    // activated fires only for a choice by the user, so moving the currency box from here does not
    // run its own handler; that is why the held currency is set by hand. The choices are captured
    // by reference and must outlive the dialog.
    connect(_location, &QComboBox::activated, this, [this, &choices](int row) {
        _heldLocation = _location->itemText(row);
        _heldCurrency = choices.defaultCurrencyForCountry(_heldLocation, _heldCurrency);
        const qsizetype currencyRow = choices.currencyOptions.indexOf(_heldCurrency);
        if (currencyRow >= 0) _currency->setCurrentIndex(int(currencyRow));
    });
    connect(_currency, &QComboBox::activated, this, [this](int row) { _heldCurrency = _currency->itemText(row); });
    _name->setFocus();
}

// Cancel, Escape and the window's close button all end up here, so this one check keeps the dialog
// open while a save is pending.
void AddBranchDialog::reject() {
    if (!_saving) QDialog::reject();
}

void AddBranchDialog::setSaving(bool saving) {
    _saving = saving;
    for (QWidget* control : std::initializer_list<QWidget*>{_name, _location, _currency, _create, _cancel})
        control->setEnabled(!saving);
}

// Validates, saves and closes. A refused name returns before anything is locked; a failed save
// unlocks the form with its entries intact for another try.
QCoro::Task<> AddBranchDialog::createBranch() {
    if (_saving) co_return;
    if (const auto refused = BusinessBranches::validateName(_name->text())) {
        accounts_ui::showError(_error, *refused);
        co_return;
    }
    BusinessBranches& branches = _context.accounts.branches();
    // The id is made once and kept, so a retry after a failure sends the same branch again and not
    // a second one under a new id.
    if (_branchId.isEmpty()) _branchId = branches.newBranchId();
    // The dialog may be destroyed during the wait below, so the means to detect that are set up
    // first: the token for this coroutine, the QPointer for the check handed to addBranch().
    const rt::LifetimeToken alive = _lifetime.token();
    QPointer<AddBranchDialog> self(this);
    quorvel_app::Notifier& notifier = _context.notifier;
    // A copy of the form in the coroutine's own frame. It stays valid through the wait and
    // supplies the name for the closing message without reading the field again.
    BusinessBranches::NewBranch branch{
        .id = _branchId,
        .name = _name->text().trimmed(),
        .location = _heldLocation,
        .currency = _heldCurrency,
        .accent = AppPalette::of(this).isLight() ? kLightThemeAccent : 0xFF0EA5E9u};
    setSaving(true);
    try {
        auto adding = branches.addBranch(branch, [self] { return !self.isNull(); });
        co_await std::move(adding);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("add branch"), error);
        // The failure is logged in either case, but with the dialog gone no member may be touched,
        // so the coroutine ends without a message.
        if (!alive) co_return;
        setSaving(false);
        notifier.showMessage(QStringLiteral("Could not add this branch."), {.duration = std::chrono::milliseconds(4000)});
        co_return;
    }
    if (!alive) co_return;
    notifier.showMessage(branch.name + QStringLiteral(" was added and is now active."));
    // Resets the flag alone: the controls can stay disabled because the dialog closes next.
    _saving = false;
    accept();
}

// open() returns at once and nothing here keeps the pointer; WA_DeleteOnClose frees the dialog
// when it closes.
void showBusinessSwitcher(PageContext& context) {
    auto* dialog = new BusinessSwitcherDialog(context, parentFor(context));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

QCoro::Task<> showAddBranchDialog(PageContext& context) {
    // Repeats the owner check of the switcher's button, so that other callers cannot get past it.
    if (!context.session.isOwner()) co_return;
    // If the parent window is destroyed during the wait it takes the dialog with it, and the
    // QPointer then reads null. Otherwise deleteLater() is used because accept() is called from
    // inside the dialog's own createBranch(), which may still be running when the wait ends.
    QPointer<AddBranchDialog> dialog = new AddBranchDialog(context, parentFor(context));
    auto waiting = ui_kit::openAndWait(dialog.data());
    co_await std::move(waiting);
    if (dialog) dialog->deleteLater();
}

}  // namespace quorvel_app::accounts::ui
