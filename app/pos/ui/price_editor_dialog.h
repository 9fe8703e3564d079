#pragma once

#include "app/ui_kit/themed_dialog.h"

#include <QString>

#include <optional>

class QLabel;
class QLineEdit;

namespace quorvel_app::pos::ui {

// One price field: the line price editor ("Save price", with a message for a
// bad value) and the catalogue price editor ("Apply", which stays silent).
class PriceEditorDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    struct Options {
        QString itemName;
        QString fieldLabel;   // "KES unit price" / "KES price"
        QString applyLabel;   // "Save price" / "Apply"
        bool explainsErrors;  // shows "Enter a valid price greater than zero."
        double startPrice;
    };

    explicit PriceEditorDialog(const Options& options, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    QString errorText() const;
    // The price the dialog was accepted with.
    const std::optional<double>& result() const { return _result; }

    // "Save price" / "Apply" and Enter: accepts a price above 0.
    void applyPrice();

private:
    bool _explainsErrors;
    QLineEdit* _field;
    QLabel* _error;
    std::optional<double> _result;
};

}  // namespace quorvel_app::pos::ui
