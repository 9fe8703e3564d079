/*
 * Declares the settings page as one widget with two parts, a manager part and an appearance part,
 * each carrying its own theme switch. The builder methods create the controls and keep raw
 * pointers to them in members, which the public getters hand out as live widgets. Values shown on
 * the page come from a BusinessSettings object held by reference, and separate refresh methods
 * cover the form, the taxes and the theme. Adding a tax rate and picking a logo are coroutines, so
 * they can still be pending after the call has returned.
 */
#pragma once

#include "app/accounts/ui/add_tax_dialog.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "platform/runtime/lifetime.h"
#include "app/ui_kit/page.h"

#include <QCoroTask>
#include <QPointer>

// Forward declarations are enough while this header only names these classes through pointers. A
// source that calls into a widget returned by a getter has to include that widget's own Qt header.
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
namespace quorvel_app {
namespace accounts { class BusinessSettings; }
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::accounts::ui {

class AboutUpdatesCard;
class AddTaxDialog;
class PrinterSettingsSection;

// "Settings": the business profile, classification, taxes, receipt printer,
// appearance and About & Updates for an owner or a Manager; appearance, the
// printer (Cashiers) and About & Updates for everyone else.
class SettingsPage : public ui_kit::Page {
    Q_OBJECT
public:
    // The context is kept by reference and not owned, so it must outlive the page.
    explicit SettingsPage(PageContext& context, QWidget* parent = nullptr);

    // Control comes back at the first suspension, not when the work is finished. A caller that
    // needs the end of it has to await the task, and the page can be destroyed in the meantime.
    QCoro::Task<> addTaxRate();
    QCoro::Task<> pickBusinessLogo();
    // Replaces the open-file dialog of the logo (tests).
    void setLogoPicker(ui_kit::PathPicker picker) { _logoPicker = std::move(picker); }

    QWidget* businessSettingsPart() const { return _managerPart; }
    QWidget* appearancePart() const { return _appearancePart; }
    QLineEdit* businessNameField() const { return _name; }
    QPlainTextEdit* addressField() const { return _address; }
    QLineEdit* phoneField() const { return _phone; }
    QComboBox* locationChoice() const { return _location; }
    QComboBox* currencyChoice() const { return _currency; }
    QComboBox* categoryChoice() const { return _category; }
    QComboBox* salesModelChoice() const { return _salesModel; }
    QComboBox* industryChoice() const { return _industry; }
    QComboBox* serviceTypeChoice() const { return _serviceType; }
    QLabel* saveStatus() const { return _saveStatus; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* addTaxButton() const { return _addTax; }
    QWidget* taxList() const { return _taxes; }
    QLabel* logoName() const { return _logoName; }
    QLabel* logoPreview() const { return _logoPreview; }
    QPushButton* switchBranchButton() const { return _switchBranch; }
    PrinterSettingsSection* printerSection() const { return _printer; }
    AboutUpdatesCard* aboutCard() const { return _about; }
    // QWidget::isVisible() is true only when all ancestors are shown too. On a page that is not on
    // screen yet this therefore returns the other switch, even if the manager part is the one that
    // will appear.
    QCheckBox* themeSwitch() const { return _managerPart->isVisible() ? _managerTheme : _otherTheme; }
    // Null when no dialog has been stored, and null again once the stored one is destroyed,
    // because the member is a QPointer. Check the result before use.
    AddTaxDialog* openTaxDialog() const { return _taxDialog; }

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildManagerPart();
    // The manager part's sections, top to bottom.
    void _addBusinessCard(QVBoxLayout* column);
    void _addLogo(QVBoxLayout* column);
    void _addProfile(QVBoxLayout* column);
    void _addClassification(QVBoxLayout* column);
    void _addSaveRow(QVBoxLayout* column);
    void _addTaxes(QVBoxLayout* column);
    QWidget* buildAppearancePart();
    // The subtitle label comes back through the reference while the switch is the return value, so
    // one builder can serve both theme rows.
    QCheckBox* themeSwitchRow(QBoxLayout* into, QLabel*& subtitle);
    // The setter is a pointer to a BusinessSettings member function taking one string, which lets
    // the same builder serve fields that differ only in the property they write.
    QComboBox* classificationField(QBoxLayout* into, const QString& label,
                                   const QList<std::pair<QString, QString>>& options,
                                   void (BusinessSettings::*setter)(const QString&));
    void refreshForm();
    void refreshTaxes();
    void refreshTheme();
    void applyWidth(int width);

    PageContext& _context;
    BusinessSettings& _settings;
    ui_kit::PathPicker _logoPicker;
    rt::Lifetime _lifetime;

    // These two have no default value, unlike the widget pointers below. The constructor has to
    // set them before anything reads them, and themeSwitch() dereferences _managerPart without a
    // check.
    QWidget* _managerPart;
    QWidget* _appearancePart;
    QCheckBox* _managerTheme = nullptr;
    QCheckBox* _otherTheme = nullptr;
    QLabel* _managerThemeText = nullptr;
    QLabel* _otherThemeText = nullptr;
    QLabel* _businessTitle = nullptr;
    QLabel* _businessLine = nullptr;
    QPushButton* _switchBranch = nullptr;
    QBoxLayout* _logoRow = nullptr;
    QLabel* _logoPreview = nullptr;
    QLabel* _logoName = nullptr;
    QPushButton* _uploadLogo = nullptr;
    QLineEdit* _name = nullptr;
    QPlainTextEdit* _address = nullptr;
    QLineEdit* _phone = nullptr;
    QBoxLayout* _placeRow = nullptr;
    QComboBox* _location = nullptr;
    QComboBox* _currency = nullptr;
    QBoxLayout* _classRow = nullptr;
    QComboBox* _category = nullptr;
    QComboBox* _salesModel = nullptr;
    QComboBox* _industry = nullptr;
    QComboBox* _serviceType = nullptr;
    QLabel* _saveStatus = nullptr;
    QPushButton* _save = nullptr;
    QPushButton* _addTax = nullptr;
    QWidget* _taxes = nullptr;
    QHBoxLayout* _taxRow = nullptr;
    QLabel* _noTaxes = nullptr;
    QWidget* _printerDivider = nullptr;
    PrinterSettingsSection* _printer = nullptr;
    AboutUpdatesCard* _about = nullptr;
    // A QPointer because the dialog's life is separate from the page's members: it turns null by
    // itself when the dialog is deleted, where a raw pointer would dangle.
    QPointer<AddTaxDialog> _taxDialog;
    bool _filling = false;
};

}  // namespace quorvel_app::accounts::ui
