#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quorvel_app::ui_kit {

// The one look of every dialog of the app: its title as a heading, the body,
// the red error line and the row of buttons at the foot, right-aligned. The
// body scrolls (only ever downwards) when the window it opens over is too
// short for it, so the heading and the buttons always stay in view. The app's
// theme styles the parts by their object names: "dialogTitle", "dialogError",
// "dialogButtons"; a button's "role" property is "primary", "secondary" or
// "destructive".
//
// A dialog opens under the app's root whatever parent it is given (the
// program's window holds the root below it), so it always wears the theme.
// It lies inside the program's window, whichever window it opens over: it
// opens centred over that one, and while it is open it grows with its
// content up to the program's window's height and moves up as it grows, so
// its foot never leaves the window. A refusal that shows in its body (a label
// in the error tone) is scrolled into view, so pressing a button never seems
// to do nothing.
class Dialog : public QDialog {
    Q_OBJECT
public:
    enum class ButtonRole { primary, secondary, destructive };

    // The title is the window title, the heading and the accessible name; the
    // object name defaults to it (tests find dialogs by it).
    Dialog(QWidget* parent, const QString& title);

    // The column that holds the dialog's content.
    QVBoxLayout* body() const { return _body; }
    // The row of buttons; widgets added at its start sit left of the buttons.
    QHBoxLayout* buttonRow() const { return _buttons; }
    QLabel* errorLabel() const { return _error; }
    QLabel* heading() const { return _heading; }

    // Adds a button at the end of the button row. The primary one is the
    // default button (Enter presses it).
    QPushButton* addButton(const QString& label, ButtonRole role = ButtonRole::secondary);
    // "Cancel", which closes the dialog without a result, and after it the
    // confirming button, the default one; gives the confirming one.
    QPushButton* addCancelAndConfirm(const QString& confirmLabel);
    // A button that closes the dialog without a result ("Close", "Cancel").
    QPushButton* addCloseButton(const QString& label = QStringLiteral("Close"));
    // Shows `text` in the error line, or hides it when `text` is empty.
    void setError(const QString& text);
    void setTitle(const QString& title);
    // A dialog that draws its own heading (a header with actions) hides this one.
    void setHeadingVisible(bool visible);
    // Moves a hidden dialog under the program's window, so that it outlives
    // the dialog it was opened over (a dialog put aside to be shown again).
    void keepBeyondOpener();

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the dialog may lie, on the screen: the program's window (the
    // outermost one it opens over) less a margin; the screen without one.
    QRect room() const;
    // The room less the window's own frame (its title bar, where there is one).
    QSize roomForContent() const;
    // Moves the dialog so that it lies inside the room, as little as it can.
    void keepInRoom();
    // Grows to the content (within the room) and scrolls a refusal that has
    // just shown into view; once per turn of the event loop.
    void scheduleFit();
    void fitContent();

    // The height the body may take: the room less the heading, the error
    // line and the buttons.
    int bodyHeightLimit() const;

    QLabel* _heading;
    QScrollArea* _scroll;
    QWidget* _content;
    QVBoxLayout* _body;
    QLabel* _error;
    QHBoxLayout* _buttons;
    bool _fitQueued = false;
    // The refusals in the body shown at the last fit.
    QList<QPointer<QWidget>> _shownErrors;
};

}  // namespace quorvel_app::ui_kit
