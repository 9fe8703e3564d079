#pragma once

#include <QLabel>
#include <QString>

namespace quorvel_app::ui_kit {

// A one-line text that may be cut on purpose: narrower than its text, it
// shows the start with an ellipsis, and its tooltip and accessible name keep
// the whole text. Layouts may give it any width down to a few letters.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return _fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateShownText();

    QString _fullText;
};

}  // namespace quorvel_app::ui_kit
