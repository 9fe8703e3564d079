#include "app/spa/ui/spa_small_dialogs.h"

#include "app/ui_kit/keyboard_button_box.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* button(QDialogButtonBox* box, const QString& text, QDialogButtonBox::ButtonRole role) {
    QPushButton* b = box->addButton(text, role);
    b->setAccessibleName(text);
    return b;
}

}  // namespace

SpaCheckoutDialog::SpaCheckoutDialog(const QString& customerName, const QString& serviceName,
                                     const QString& balanceText, const QString& prefill, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Checkout ") + customerName);
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    auto* service = new QLabel(serviceName, this);
    QFont bold = service->font();
    bold.setBold(true);
    service->setFont(bold);
    layout->addWidget(service);
    layout->addWidget(new QLabel(QStringLiteral("Balance: ") + balanceText, this));
    _field = new spa_ui::FormField(QStringLiteral("Amount received"), prefill, this);
    _field->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    layout->addWidget(_field);
    auto* buttons = new ui_kit::KeyboardButtonBox(this);
    QPushButton* cancel = button(buttons, QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    _complete = button(buttons, QStringLiteral("Complete service"), QDialogButtonBox::ActionRole);
    _complete->setDefault(true);
    layout->addWidget(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_complete, &QPushButton::clicked, this, [this] {
        _amount = _field->text();
        accept();
    });
}

SpaBookingLinkDialog::SpaBookingLinkDialog(const QString& link, std::function<void()> copied, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Client booking link"));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    auto* sentence = new QLabel(QStringLiteral("Send this link to clients so they can request appointments online."), this);
    sentence->setWordWrap(true);
    auto* linkLabel = new QLabel(link, this);
    QFont bold = linkLabel->font();
    bold.setBold(true);
    linkLabel->setFont(bold);
    linkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    linkLabel->setAccessibleName(QStringLiteral("Booking link"));
    linkLabel->setWordWrap(true);
    layout->addWidget(sentence);
    layout->addWidget(linkLabel);
    auto* buttons = new ui_kit::KeyboardButtonBox(this);
    QPushButton* close = button(buttons, QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    _copy = button(buttons, QStringLiteral("Copy link"), QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(_copy, &QPushButton::clicked, this, [link, copied = std::move(copied)] {
        QApplication::clipboard()->setText(link);
        if (copied) copied();
    });
}

SpaDatePickerDialog::SpaDatePickerDialog(const QString& helpText, const QDate& current, const QDate& first,
                                         const QDate& last, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(helpText);
    setAccessibleName(helpText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(helpText, this));
    _calendar = new QCalendarWidget(this);
    _calendar->setDateRange(first, last);
    _calendar->setSelectedDate(current);
    _calendar->setAccessibleName(helpText);
    layout->addWidget(_calendar);
    auto* buttons = new ui_kit::KeyboardButtonBox(this);
    QPushButton* cancel = button(buttons, QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* ok = button(buttons, QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
}

QDate SpaDatePickerDialog::selectedDate() const { return _calendar->selectedDate(); }
