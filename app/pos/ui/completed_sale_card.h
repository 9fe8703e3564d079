#pragma once

#include "app/pos/sale_session.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace quorvel_app::pos::ui {

// The sale just completed, in the empty cart of the next one: the change to
// hand over above all, the receipt, and the keys to print it or go on. It
// stays until the next sale starts.
class CompletedSaleCard : public QFrame {
    Q_OBJECT
public:
    explicit CompletedSaleCard(QWidget* parent = nullptr);

    void showSale(const CompletedSale& sale, const QString& currencyDisplay);

    QLabel* changeLabel() const { return _change; }
    QLabel* receiptLabel() const { return _receipt; }
    QLabel* paidLabel() const { return _paid; }
    QPushButton* printButton() const { return _print; }
    QPushButton* newSaleButton() const { return _newSale; }

private:
    QLabel* _title;
    QLabel* _receipt;
    QLabel* _changeCaption;
    QLabel* _change;
    QLabel* _paid;
    QPushButton* _print;
    QPushButton* _newSale;
};

}  // namespace quorvel_app::pos::ui
