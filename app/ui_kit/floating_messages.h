#pragma once

#include "app/model/notifier.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace quorvel_app {

// A window's one floating message area: the latest message over the bottom
// of the window, with its action button when it has one. A newer message
// replaces the one shown. It floats: the window's layout stays as it is.
class FloatingMessages : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};

    explicit FloatingMessages(QWidget* parent);

    void show(const QString& text, const quorvel_app::MessageOptions& options);
    // The text shown now; empty when none.
    QString currentText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QLabel* _text;
    QPushButton* _action;
    std::function<void()> _run;
    std::shared_ptr<int> _generation = std::make_shared<int>(0);
};

}  // namespace quorvel_app
