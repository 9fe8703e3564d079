#pragma once

#include "app/page_contract/global_search.h"
#include "platform/runtime/clock.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include "app/ui_kit/themed_dialog.h"
#include <QPointer>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace quorvel_app {

class QuorvelHomePageState;

// The rows of the search dialog: one per result, drawn by a delegate.
class GlobalSearchResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    // "<menu title> • <subtitle>", or the menu title alone.
    static constexpr int kDetailRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;
    void setResults(QList<GlobalSearchResult> results);
    const QList<GlobalSearchResult>& results() const { return _results; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<GlobalSearchResult> _results;
};

// "Search this business": one field over the active business's records and
// the results below it. The field edits the home page's search text, which
// outlives the dialog; the results follow a short pause in the typing.
class GlobalSearchDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTypingPause{120};

    GlobalSearchDialog(GlobalSearch& search, rt::Clock& clock, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    QListView* list() const { return _list; }
    QLabel* message() const { return _message; }
    GlobalSearchResultsModel& model() { return _model; }
    // The chosen result, once a row was chosen.
    const std::optional<GlobalSearchResult>& chosen() const { return _chosen; }
    // Runs the search for the current text now (the pause ended).
    void searchNow();

private:
    void textEdited(const QString& text);
    void showState();

    GlobalSearch& _search;
    rt::Clock& _clock;
    QLineEdit* _field;
    QStackedWidget* _body;
    QLabel* _message;
    QListView* _list;
    GlobalSearchResultsModel _model;
    rt::Clock::TimerHandle _pause;
    std::optional<GlobalSearchResult> _chosen;
};

// Opens the dialog; after a chosen result (when the home page is still
// there) clears the search text, opens the result's section and there the
// product search, the purchase order or the sale.
QCoro::Task<> showGlobalSearch(QuorvelHomePageState& home, QPointer<QWidget> parent);
// What choosing `result` does.
void actOnSearchResult(QuorvelHomePageState& home, const GlobalSearchResult& result);

}  // namespace quorvel_app
