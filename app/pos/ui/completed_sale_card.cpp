/*
 * Builds and fills the card that shows a finished sale. The constructor makes the labels and
 * buttons once and leaves the sale's own texts empty, so showSale has to run before the card has
 * anything to say. Each showSale call overwrites the receipt, caption, amount, paid line and
 * colours, which lets one card serve sale after sale. The buttons are only laid out here; whoever
 * holds the card connects them through its accessors.
 */
#include "app/pos/ui/completed_sale_card.h"

#include "app/ui_kit/app_theme.h"
#include "app/model/currency_text.h"
#include "app/ui_kit/app_palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel_app::pos::ui {

CompletedSaleCard::CompletedSaleCard(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("completedSaleCard"));
    setFrameShape(QFrame::StyledPanel);
    setAccessibleName(QStringLiteral("Sale complete"));

    _title = new QLabel(QStringLiteral("Sale complete"));
    _title->setFont(app_theme::boldScaled(_title->font(), 1.3));
    _receipt = new QLabel;
    _receipt->setObjectName(QStringLiteral("completedSaleReceipt"));
    _changeCaption = new QLabel;
    _change = new QLabel;
    _change->setObjectName(QStringLiteral("completedSaleChange"));
    _change->setFont(app_theme::boldScaled(_change->font(), 2.4));
    _paid = new QLabel;
    _paid->setObjectName(QStringLiteral("completedSalePaid"));
    _paid->setWordWrap(true);
    for (QLabel* label : {_title, _receipt, _changeCaption, _change, _paid}) label->setAlignment(Qt::AlignCenter);

    _print = new QPushButton(QStringLiteral("Print receipt"));
    _print->setObjectName(QStringLiteral("completedSalePrint"));
    _print->setAccessibleName(_print->text());
    _newSale = new QPushButton(QStringLiteral("New sale"));
    _newSale->setObjectName(QStringLiteral("completedSaleNewSale"));
    _newSale->setAccessibleName(_newSale->text());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_print);
    buttons->addWidget(_newSale);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->addStretch(1);
    layout->addWidget(_title);
    layout->addWidget(_receipt);
    layout->addSpacing(12);
    layout->addWidget(_changeCaption);
    layout->addWidget(_change);
    layout->addWidget(_paid);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    layout->addStretch(1);
}

void CompletedSaleCard::showSale(const CompletedSale& sale, const QString& currencyDisplay) {
    const auto money = [&](double amount) { return formatCurrencyDisplay(currencyDisplay, amount); };
    _receipt->setText(QStringLiteral("Receipt ") + sale.reference);
    // Positive while money is outstanding, negative when the customer handed over too much. A
    // credit sale of 50.00 with 30.00 paid gives 20.00 and shows "On credit". A cash sale of 47.50
    // paid with 50.00 gives -2.50 and shows the sale's own change figure instead. The 0.005 margin
    // keeps a rounding remainder of doubles from counting as debt.
    const double owed = sale.total - sale.amountPaid;
    // A credit sale hands nothing back: what stays owing is the figure that matters.
    const bool onCredit = sale.credit && owed > 0.005;
    _changeCaption->setText(onCredit ? QStringLiteral("On credit") : QStringLiteral("Change due"));
    _change->setText(money(onCredit ? owed : sale.change));
    // The amount label holds just a figure, so its accessible name joins the caption to it. It is
    // built after both texts are set, otherwise it would carry the previous sale's values.
    _change->setAccessibleName(_changeCaption->text() + QLatin1Char(' ') + _change->text());
    // The theme's colours, read again on every sale: the window's style sheet
    // keeps its palette from reaching these labels, in the dark theme as in the light one.
    const AppPalette palette = AppPalette::of(this);
    for (QLabel* label : {_title, _receipt, _changeCaption, _paid}) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, palette.textPrimary());
        label->setPalette(colours);
    }
    // The colour follows the same choice as the caption: the error colour for money still owed,
    // the tertiary one for change to hand back.
    _change->setStyleSheet(QStringLiteral("color: %1;").arg((onCredit ? palette.error() : palette.tertiary()).name()));
    _paid->setText(QStringLiteral("Paid ") + money(sale.amountPaid) + QStringLiteral(" of ") + money(sale.total));
}

}  // namespace quorvel_app::pos::ui
