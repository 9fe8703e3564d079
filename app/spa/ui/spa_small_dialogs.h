#pragma once

#include "app/ui_kit/themed_dialog.h"

#include "app/spa/ui/spa_form_widgets.h"

#include <QDate>

#include <functional>
#include <optional>

class QCalendarWidget;
class QPushButton;

namespace quorvel_app::spa::ui {

// "Checkout <customer>": the service, the balance and "Amount received",
// prefilled with the balance. Accepted, it holds the typed amount text.
class SpaCheckoutDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    SpaCheckoutDialog(const QString& customerName, const QString& serviceName, const QString& balanceText,
                      const QString& prefill, QWidget* parent = nullptr);
    const std::optional<QString>& amountText() const { return _amount; }

    FormField* amountField() const { return _field; }
    QPushButton* completeButton() const { return _complete; }

private:
    FormField* _field;
    QPushButton* _complete;
    std::optional<QString> _amount;
};

// "Client booking link": the link as selectable text, "Close" and "Copy link".
// Copying puts the link on the clipboard and calls `copied` (the message).
class SpaBookingLinkDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    SpaBookingLinkDialog(const QString& link, std::function<void()> copied, QWidget* parent = nullptr);
    QPushButton* copyButton() const { return _copy; }

private:
    QPushButton* _copy;
};

// A date picker: any day from `first` to `last`, starting at `current`.
class SpaDatePickerDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    SpaDatePickerDialog(const QString& helpText, const QDate& current, const QDate& first, const QDate& last,
                        QWidget* parent = nullptr);
    QDate selectedDate() const;
    QCalendarWidget* calendar() const { return _calendar; }

private:
    QCalendarWidget* _calendar;
};

}  // namespace quorvel_app::spa::ui
