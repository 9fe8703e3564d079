#pragma once

#include <QDialogButtonBox>

namespace ui_kit {

// A dialog's row of buttons that Tab goes through one by one, in the order
// they show. Qt 6.4's QDialogButtonBox makes its first button the focus proxy
// of the whole row, so Tab from the last field lands on that button and
// never reaches the others (often "Cancel"); this row undoes that whenever
// it is shown or laid out again.
class KeyboardButtonBox : public QDialogButtonBox {
    Q_OBJECT
public:
    using QDialogButtonBox::QDialogButtonBox;

protected:
    bool event(QEvent* event) override;

private:
    void orderForTab();
};

}  // namespace ui_kit
