#pragma once

#include "app/ui_kit/themed_dialog.h"

#include "app/spa/spa_setup.h"
#include "app/spa/ui/spa_form_widgets.h"

#include <QComboBox>

#include <optional>

class QPushButton;

namespace quorvel_app::spa::ui {

// The dialogs that add rooms, therapists and services. Each validates on its
// save button, shows the errors under the fields and stays open; accepted, it
// holds the composed record.

class SpaResourceDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    SpaResourceDialog(const SpaSetup& setup, QWidget* parent = nullptr);
    const std::optional<SpaResource>& record() const { return _result; }

    FormField* nameField() const { return _name; }
    FormField* typeField() const { return _type; }
    QPushButton* saveButton() const { return _save; }

private:
    void save();

    const SpaSetup& _setup;
    FormField* _name;
    FormField* _type;
    QPushButton* _save;
    std::optional<SpaResource> _result;
};

class SpaStaffDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    SpaStaffDialog(const SpaSetup& setup, QWidget* parent = nullptr);
    const std::optional<SpaStaffProfile>& record() const { return _result; }

    FormField* nameField() const { return _name; }
    FormField* phoneField() const { return _phone; }
    FormField* startField() const { return _start; }
    FormField* endField() const { return _end; }
    QPushButton* saveButton() const { return _save; }

private:
    void save();

    const SpaSetup& _setup;
    FormField* _name;
    FormField* _phone;
    FormField* _start;
    FormField* _end;
    QPushButton* _save;
    std::optional<SpaStaffProfile> _result;
};

// Adds a service, or edits `editing` (its id and active flag are kept).
class SpaServiceDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    SpaServiceDialog(const SpaSetup& setup, std::optional<SpaService> editing, QWidget* parent = nullptr);
    const std::optional<SpaService>& record() const { return _result; }

    FormField* field(const QString& key) const;
    QComboBox* categoryBox() const { return _category; }
    QPushButton* saveButton() const { return _save; }

private:
    void save();
    void showCustomCategory();

    const SpaSetup& _setup;
    std::optional<SpaService> _editing;
    QComboBox* _category;
    QHash<QString, FormField*> _fields;
    QPushButton* _save;
    std::optional<SpaService> _result;
};

}  // namespace quorvel_app::spa::ui
