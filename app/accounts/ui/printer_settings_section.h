#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
namespace quorvel_app {
namespace pos { class ReceiptPrinting; }
class StatusPill;
}  // namespace quorvel_app

namespace quorvel_app::accounts::ui {

// The "Receipt printer" section of the Settings page, in the form of a user
// who manages the business (with the connection pill) or of a cashier.
class PrinterSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit PrinterSettingsSection(pos::ReceiptPrinting& printing, QWidget* parent = nullptr);

    // The manager's form shows the status pill and its own description.
    void setManagerForm(bool manager);
    // Shows the printing state (type, name, readiness, a print running).
    void refresh();

    QComboBox* printerTypeChoice() const { return _selectedPrinterType; }
    QLineEdit* printerNameField() const { return _printerEndpointController; }
    QPushButton* connectButton() const { return _connect; }
    QPushButton* printLastButton() const { return _printLast; }
    // "Printer connected" / "Printer offline"; hidden in the cashier's form.
    QString pillText() const;
    bool pillShown() const;

private:
    pos::ReceiptPrinting& _printing;
    QLabel* _description;
    QComboBox* _selectedPrinterType;
    QLineEdit* _printerEndpointController;
    QPushButton* _connect;
    QPushButton* _printLast;
    QStackedWidget* _pills;
    StatusPill* _ready;
    StatusPill* _offline;
    bool _manager = true;
    bool _filling = false;
};

}  // namespace quorvel_app::accounts::ui
