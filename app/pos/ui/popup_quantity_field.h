#pragma once

#include <QLineEdit>

#include <functional>

namespace quorvel_app::pos::ui {

// The quantity field of one cart line. Enter with a whole number of at least
// 1 runs the line's step; anything else puts the line's quantity back. While
// the cashier types, a new snapshot does not overwrite the typed text.
class PopupQuantityField : public QLineEdit {
    Q_OBJECT
public:
    PopupQuantityField(qint64 quantity, std::function<void(qint64)> onSubmit, QWidget* parent = nullptr);

    // The line was shown again with `quantity` (a new snapshot).
    void updateQuantity(qint64 quantity);
    qint64 quantity() const { return _quantity; }
    void focusAndSelect();
    void submit();

private:
    qint64 _quantity;
    std::function<void(qint64)> _onSubmit;
};

}  // namespace quorvel_app::pos::ui
