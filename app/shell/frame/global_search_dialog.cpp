/*
 * Runs the search dialog and turns a chosen row into navigation. An edit goes to textEdited(),
 * which stores the text in the shared GlobalSearch and schedules searchNow(); that fills the model
 * from the index, and showState() then puts either the list or a message in front. Choosing a row
 * keeps a copy of its result and accepts the dialog. showGlobalSearch() awaits the closing, takes
 * the choice out of the dialog and passes it to actOnSearchResult(), which opens the section.
 */
#include "app/shell/frame/global_search_dialog.h"
#include "app/inventory/inventory_feature.h"
#include "app/page_contract/global_search.h"

#include "app/inventory/catalog_view_state.h"
#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/app_palette.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/ui_kit/dialog_awaiter.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace quorvel_app {

namespace {

// The switch has no default, so a compiler can warn when a new kind is missing here; the search
// icon after it covers values outside the list.
AppIconKind iconOf(GlobalSearchResult::Kind kind) {
    switch (kind) {
    case GlobalSearchResult::Kind::product: return AppIconKind::inventory;
    case GlobalSearchResult::Kind::customer: return AppIconKind::groups;
    case GlobalSearchResult::Kind::supplier: return AppIconKind::localShipping;
    case GlobalSearchResult::Kind::purchaseOrder: return AppIconKind::receiptLong;
    case GlobalSearchResult::Kind::sale: return AppIconKind::pointOfSale;
    case GlobalSearchResult::Kind::expense: return AppIconKind::payments;
    case GlobalSearchResult::Kind::staff: return AppIconKind::badge;
    }
    return AppIconKind::search;
}

// A result row: the kind's icon, the title, the section and detail on at
// most two lines, and a forward arrow; a thin divider below.
class ResultDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // No width of its own: the list gives every row its viewport's width and
    // the texts are cut to it, so nothing ever scrolls sideways (a width
    // taken from the list before its vertical scroll bar showed outgrew it).
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The height holds three text lines, the 7 pixel insets above and below, and 6 spare
        // pixels. With a font height of 16 that is 14 + 48 + 6 = 68; paint() then has 54 pixels
        // inside the insets and uses 16 + 2 + 32 = 50 for title, gap and detail.
        return QSize(0, 14 + option.fontMetrics.height() * 3 + 6);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const AppPalette palette = AppPalette::of(option.widget);
        // The view uses one painter for its rows, so fonts and pens set here must be undone before
        // the next row is drawn.
        painter->save();
        if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
            painter->fillRect(option.rect, AppPalette::withOpacity(palette.primary(), 0.08));
        const QRect r = option.rect.adjusted(12, 7, -12, -7);
        const QRect iconRect(r.left(), r.top() + 2, 22, 22);
        paintIcon(*painter, iconRect, qvariant_cast<QIcon>(index.data(Qt::DecorationRole)), palette.primary());
        const QRect arrowRect(r.right() - 18, r.center().y() - 9, 18, 18);
        paintIcon(*painter, arrowRect, appIcon(AppIconKind::arrowForward), palette.textMuted());
        // The 24 is split into 14 pixels after the icon and 10 before the arrow. In a row 600 wide
        // starting at 0, the icon ends at 33 and the arrow starts at 569, so the text starts at 47
        // and is 512 wide, ending at 558.
        const QRect text = QRect(iconRect.right() + 14, r.top(), arrowRect.left() - iconRect.right() - 24, r.height());
        const QFontMetrics metrics = option.fontMetrics;
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(palette.textPrimary());
        // The title is cut with the bold font's own metrics; the regular ones usually measure
        // narrower and would let a long title run past its space.
        painter->drawText(QRect(text.left(), text.top(), text.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(bold).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                        text.width()));
        painter->setFont(option.font);
        painter->setPen(palette.textSecondary());
        // Two lines at most: the second ends in an ellipsis when cut.
        const QString detail = index.data(GlobalSearchResultsModel::kDetailRole).toString();
        const QRect detailRect(text.left(), text.top() + metrics.height() + 2, text.width(), metrics.height() * 2);
        QString first = detail;
        QString second;
        if (metrics.horizontalAdvance(detail) > text.width()) {
            // The loop drops one character at a time until the start of the detail fits on the
            // first line.
            int cut = detail.size();
            while (cut > 0 && metrics.horizontalAdvance(detail.left(cut)) > text.width()) --cut;
            // The search for a space begins at the cut itself, so a word that just fits is kept
            // whole. For "Inventory • Blue shirt", a cut of 19 inside "shirt" moves back to the
            // space at 16, and a cut of exactly 16 stays. Without a usable space the text is split
            // inside the word.
            const int space = detail.lastIndexOf(QLatin1Char(' '), cut);
            if (space > 0) cut = space;
            first = detail.left(cut);
            second = metrics.elidedText(detail.mid(cut).trimmed(), Qt::ElideRight, text.width());
        }
        painter->drawText(QRect(detailRect.left(), detailRect.top(), text.width(), metrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, first);
        if (!second.isEmpty())
            painter->drawText(QRect(detailRect.left(), detailRect.top() + metrics.height(), text.width(),
                                    metrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, second);
        // The divider uses the full row rectangle rather than the inset one, so it runs from edge
        // to edge.
        painter->setPen(palette.outline());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

}  // namespace

void GlobalSearchResultsModel::setResults(QList<GlobalSearchResult> results) {
    // The rows are swapped between the two reset calls so that views drop their old indexes and
    // selection; an index held from before must not be used afterwards.
    beginResetModel();
    _results = std::move(results);
    endResetModel();
}

int GlobalSearchResultsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is one of the rows, and rows have no children.
    return parent.isValid() ? 0 : int(_results.size());
}

QVariant GlobalSearchResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _results.size()) return {};
    const GlobalSearchResult& r = _results.at(index.row());
    const QString detail = r.subtitle.isEmpty() ? r.menuTitle : r.menuTitle + QStringLiteral(" • ") + r.subtitle;
    switch (role) {
    case Qt::DisplayRole: return r.title;
    case Qt::AccessibleTextRole: return r.title;
    // The tooltip and the accessible description carry the whole detail, which the delegate may
    // have cut with an ellipsis.
    case Qt::AccessibleDescriptionRole:
    case Qt::ToolTipRole:
    case kDetailRole: return detail;
    case Qt::DecorationRole: return appIcon(iconOf(r.kind));
    default: return {};
    }
}

GlobalSearchDialog::GlobalSearchDialog(GlobalSearch& search, rt::Clock& clock, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Search this business")), _search(search), _clock(clock) {
    setObjectName(QStringLiteral("globalSearchDialog"));
    resize(620 + 48, 460 + 110);
    QVBoxLayout* layout = body();
    const AppPalette palette = AppPalette::of(parent);

    _field = new QLineEdit;
    _field->setObjectName(QStringLiteral("globalSearchQuery"));
    _field->setPlaceholderText(QStringLiteral("Products, customers, receipts, orders…"));
    _field->setAccessibleName(QStringLiteral("Search this business"));
    _field->addAction(appIcon(AppIconKind::search, palette.textSecondary()), QLineEdit::LeadingPosition);
    QAction* clear = _field->addAction(appIcon(AppIconKind::close, palette.textSecondary()), QLineEdit::TrailingPosition);
    // showState() finds this action by its object name to show or hide it, so the two strings must
    // stay the same.
    clear->setObjectName(QStringLiteral("globalSearchClear"));
    clear->setToolTip(QStringLiteral("Clear search"));
    clear->setText(QStringLiteral("Clear search"));
    connect(clear, &QAction::triggered, this, [this] {
        _field->clear();
        // Clearing the field from code does not emit textEdited, so the handler is called directly
        // to store the empty text and update the display.
        textEdited(QString());
        _field->setFocus();
    });
    layout->addWidget(_field);
    layout->addSpacing(12);

    _body = new QStackedWidget;
    _message = new QLabel;
    _message->setObjectName(QStringLiteral("globalSearchMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _list = new QListView;
    _list->setObjectName(QStringLiteral("globalSearchResults"));
    _list->setAccessibleName(QStringLiteral("Search results"));
    // The view does not take ownership; the model is a member of the dialog.
    _list->setModel(&_model);
    _list->setItemDelegate(new ResultDelegate(_list));
    _list->setUniformItemSizes(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setMouseTracking(true);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _body->addWidget(_message);
    _body->addWidget(_list);
    layout->addWidget(_body, 1);
    auto choose = [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        // The result is copied because the dialog, and the model with it, is deleted after the
        // choice has been read.
        _chosen = _model.results().at(index.row());
        accept();
    };
    // Activation covers the keyboard. Where the platform activates on a single click both signals
    // can arrive, and the second one merely stores the same result again.
    connect(_list, &QListView::clicked, this, choose);
    connect(_list, &QListView::activated, this, choose);

    QPushButton* close = addButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("globalSearchClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // textEdited fires for the user's edits only, so restoring the kept text below does not
    // schedule a delayed search; searchNow() runs directly instead.
    connect(_field, &QLineEdit::textEdited, this, &GlobalSearchDialog::textEdited);
    // The text kept from the last time, with its results at once.
    _field->setText(_search.text());
    _field->setFocus();
    searchNow();
}

void GlobalSearchDialog::textEdited(const QString& text) {
    // The text is stored on the edit itself, not with the search, so it is kept even if the dialog
    // closes before the pause ends.
    _search.setText(text);
    showState();
    // The search runs once the typing pauses, not per keystroke.
    _pause = _clock.schedule(kTypingPause, [this] { searchNow(); });
}

void GlobalSearchDialog::searchNow() {
    // The handle must be cleared before showState(), which reports "No matching records found."
    // only when no search is pending.
    _pause.reset();
    _model.setResults(_search.index().globalSearchResults(_field->text()));
    showState();
}

void GlobalSearchDialog::showState() {
    const QString text = _field->text();
    // The clear button shows while there is any text, blanks included.
    for (QAction* action : _field->actions())
        if (action->objectName() == QLatin1String("globalSearchClear")) action->setVisible(!text.isEmpty());
    QString message;
    if (text.trimmed().isEmpty())
        message = QStringLiteral("Start typing to search all accessible records.");
    else if (!_pause && _model.rowCount() == 0)
        message = QStringLiteral("No matching records found.");
    // Blank text empties the model whatever the last search returned, so no old rows are left
    // behind the message.
    if (text.trimmed().isEmpty()) _model.setResults({});
    _message->setText(message);
    _message->setAccessibleName(message);
    // A message takes the place of the list; without one the list is in front, even if its rows
    // are from the previous search while a new one is pending. The cast gives both branches of the
    // conditional one pointer type.
    _body->setCurrentWidget(message.isEmpty() ? static_cast<QWidget*>(_list) : _message);
}

void actOnSearchResult(QuorvelHomePageState& home, const GlobalSearchResult& result) {
    // The text is cleared first, so the next opening starts blank even when the section cannot be
    // selected.
    home.globalSearch().setText(QString());
    if (!home.navigation().selectTitle(result.menuTitle)) return;
    if (result.productQuery) {
        inventory::CatalogViewState& view = home.inventory().operations().view();
        view.setSearchText(*result.productQuery);
        // A category left from earlier browsing could filter out the very product that was chosen,
        // so the filter goes back to "All".
        view.setSelectedCategory(QStringLiteral("All"));
    }
    if (!result.recordId) return;
    // Only purchase orders and sales are opened as single records; for the other kinds a record id
    // has no further effect and the section alone is shown.
    if (result.kind == GlobalSearchResult::Kind::purchaseOrder) emit home.globalSearch().purchaseOrderRequested(*result.recordId);
    if (result.kind == GlobalSearchResult::Kind::sale) emit home.globalSearch().saleRequested(*result.recordId);
}

QCoro::Task<> showGlobalSearch(QuorvelHomePageState& home, QPointer<QWidget> parent) {
    // The home page can be destroyed while the dialog is open. The reference parameter cannot show
    // that, so this pointer is checked before home is used again.
    QPointer<QuorvelHomePageState> alive(&home);
    // Fresh records for this opening; changes while it is open rebuild the
    // index at the next search.
    home.globalSearch().invalidate();
    QPointer<GlobalSearchDialog> dialog = new GlobalSearchDialog(home.globalSearch(), home.clock(), parent);
    QCoro::Task<int> waiting = ui_kit::openAndWait(dialog.data());
    co_await std::move(waiting);
    // The dialog may have been destroyed during the wait, for example together with its parent;
    // that counts as no choice, as does closing it without picking a row. The result is copied out
    // before the dialog is deleted.
    const std::optional<GlobalSearchResult> chosen = dialog ? dialog->chosen() : std::nullopt;
    // Deletion is left to the event loop, since the coroutine may be resumed from within one of
    // the dialog's own signals.
    if (dialog) dialog->deleteLater();
    if (!alive || !chosen) co_return;
    actOnSearchResult(home, *chosen);
}

}  // namespace quorvel_app
