/*
 * Fills three small dialogs: taking the amount at checkout, showing a booking link, and picking a
 * date. Each constructor adds its widgets to the body of the base dialog and connects its buttons
 * to accept, reject or an action of its own. The checkout dialog stores its result before it
 * accepts, while the date picker is read from its calendar afterwards.
 */
#include "app/spa/ui/spa_small_dialogs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel_app::spa::ui {

namespace {

}  // namespace

SpaCheckoutDialog::SpaCheckoutDialog(const QString& customerName, const QString& serviceName,
                                     const QString& balanceText, const QString& prefill, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Checkout ") + customerName) {
    QVBoxLayout* layout = body();
    auto* service = new QLabel(serviceName, this);
    QFont bold = service->font();
    bold.setBold(true);
    service->setFont(bold);
    layout->addWidget(service);
    layout->addWidget(new QLabel(QStringLiteral("Balance: ") + balanceText, this));
    _field = new FormField(QStringLiteral("Amount received"), prefill, this);
    _field->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    layout->addWidget(_field);
    QPushButton* cancel = addButton(QStringLiteral("Cancel"));
    _complete = addButton(QStringLiteral("Complete service"), ButtonRole::primary);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_complete, &QPushButton::clicked, this, [this] {
        // Stored before accept(), so that code reacting to the acceptance already finds it. The
        // text is neither parsed nor checked here: an emptied field gives an empty string, while a
        // cancelled dialog leaves no value at all.
        _amount = _field->text();
        accept();
    });
}

SpaBookingLinkDialog::SpaBookingLinkDialog(const QString& link, std::function<void()> copied, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Client booking link")) {
    QVBoxLayout* layout = body();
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
    QPushButton* close = addButton(QStringLiteral("Close"));
    _copy = addButton(QStringLiteral("Copy link"), ButtonRole::primary);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The link and the callback are captured by value because the constructor's parameters are
    // gone when the button is clicked. Copying leaves the dialog open, and an empty callback is
    // skipped.
    connect(_copy, &QPushButton::clicked, this, [link, copied = std::move(copied)] {
        QApplication::clipboard()->setText(link);
        if (copied) copied();
    });
}

SpaDatePickerDialog::SpaDatePickerDialog(const QString& helpText, const QDate& current, const QDate& first,
                                         const QDate& last, QWidget* parent)
    : ui_kit::Dialog(parent, helpText) {
    QVBoxLayout* layout = body();
    _calendar = new QCalendarWidget(this);
    _calendar->setDateRange(first, last);
    // The calendar keeps its selection inside the range, so a `current` before `first` shows up as
    // `first`.
    _calendar->setSelectedDate(current);
    _calendar->setAccessibleName(helpText);
    layout->addWidget(_calendar);
    QPushButton* cancel = addButton(QStringLiteral("Cancel"));
    QPushButton* ok = addButton(QStringLiteral("OK"), ButtonRole::primary);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Double-clicking a day or pressing Enter on it accepts at once, like OK.
    connect(_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
}

// Gives the highlighted day even after Cancel, so callers must check the dialog's result first.
QDate SpaDatePickerDialog::selectedDate() const { return _calendar->selectedDate(); }

}  // namespace quorvel_app::spa::ui
