#pragma once

#include <QPushButton>
#include <QString>

class QVariantAnimation;

namespace quorvel_app {

namespace firebase { class OlderPages; }
class WorkspacesState;
struct PageContext;

// "Load older …" under a long list: shown only while the active business has
// an older page of `field` in the cloud; pressing it loads and merges that
// page. While the page loads it reads "Loading…" with a spinner and is
// disabled, so a second press cannot load a second page.
class LoadMoreButton : public QPushButton {
    Q_OBJECT
public:
    LoadMoreButton(firebase::OlderPages& olderPages, WorkspacesState& workspaces, QString field, QString label,
                   QWidget* parent = nullptr);
    // The button of the context's home state.
    static LoadMoreButton* create(PageContext& context, const QString& field, const QString& label,
                                  QWidget* parent = nullptr);

    const QString& field() const { return _field; }

private:
    void showState();
    void load();
    void drawSpinner(int angle);

    firebase::OlderPages& _olderPages;
    QString _field;
    QString _label;
    QVariantAnimation* _spin;
};

}  // namespace quorvel_app
