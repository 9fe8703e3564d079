#pragma once

#include "app/model/business_workspace.h"
#include "app/model/tax_rate.h"
#include "platform/runtime/lifetime.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace quorvel_app {
class Notifier;
}  // namespace quorvel_app
namespace quorvel_app {
namespace pos { class ReceiptPrinting; }
class SessionState;
class WorkspacePersistence;
class WorkspacesState;
}  // namespace quorvel_app

namespace quorvel_app::accounts {

// The business settings form: what the Settings page edits before "Save
// settings" writes it into the active workspace.
struct BusinessProfileForm {
    QString name;
    QString address;
    QString phone;
    QString country;   // a country name
    QString currency;  // "<code> - <name>"
    QString category = QStringLiteral("product");
    QString salesModel = QStringLiteral("retail_wholesale");
    QString industry = QStringLiteral("general_merchandise");
    QString serviceType = QStringLiteral("spa");
    std::optional<QByteArray> pendingLogoBytes;
    std::optional<QString> pendingLogoName;
};

// The business profile, classification, taxes and logo of the active
// workspace. Profile, classification and logo are edited in the form and
// written by _saveBusinessSettings; taxes are written at once. Every save
// goes through the local-first persistence.
class BusinessSettings : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        WorkspacesState& workspaces;
        SessionState& session;
        WorkspacePersistence& persistence;
        quorvel_app::Notifier& notifier;
        pos::ReceiptPrinting& printing;
    };

    // A logo is stored inside the business core document, which the cloud
    // caps at 1 MiB; a larger picture is scaled down to fit under this.
    static constexpr qsizetype kMaxLogoBytes = 256 * 1024;
    static constexpr int kLogoMaxSide = 512;

    explicit BusinessSettings(Dependencies dependencies, QObject* parent = nullptr);

    const BusinessProfileForm& form() const { return _form; }
    bool isDirty() const { return _businessProfileDirty; }
    bool isSyncing() const { return _syncingBusinessProfile; }
    // The active workspace's classification can no longer change.
    bool classificationLocked() const;

    // Edits of the form; each marks it dirty.
    void setName(const QString& text);
    void setAddress(const QString& text);
    void setPhone(const QString& text);
    // Also moves the currency to the country's own (or keeps the current one).
    void chooseCountry(const QString& country);
    void chooseCurrency(const QString& currency);
    // Ignored while the classification is locked.
    void chooseCategory(const QString& category);
    void chooseSalesModel(const QString& value);
    void chooseIndustry(const QString& value);
    void chooseServiceType(const QString& value);

    // Refills the form from the active workspace and makes it clean.
    void syncBusinessProfileControllers();
    // A settings change of the active workspace made elsewhere (another
    // terminal, a reload, "Use the cloud copy"): a clean form is refilled; in a
    // form being edited, each field the user has not touched takes the new
    // value and each typed one stays.
    void followActiveBusiness();
    void markBusinessProfileDirty();
    // Copies the form into the active workspace.
    void applyBusinessProfileDraft();
    // Applies the form, saves and reports "Settings saved.".
    QCoro::Task<> saveBusinessSettings();

    // Takes a chosen logo file into the form. None when accepted; otherwise
    // the text to show, and the form is unchanged. A picture above
    // kMaxLogoBytes is scaled down and re-encoded.
    std::optional<QString> takeLogo(const QByteArray& bytes, const QString& fileName);

    // The Add tax dialog's check: a tax, or the message to show under it.
    struct TaxDraft {
        std::optional<TaxRate> tax;
        QString error;
    };
    TaxDraft composeTax(const QString& name, const QString& percentageText) const;
    // Appends the tax to the active workspace and saves.
    QCoro::Task<> addTaxRate(TaxRate tax);
    // Removes the tax at `position` when it is still `tax`; restores it when
    // the save fails.
    QCoro::Task<> removeTaxRate(TaxRate tax, qsizetype position);

    static inline const QString kSettingsSaved = QStringLiteral("Settings saved.");
    static inline const QString kNotAnImage =
        QStringLiteral("That file is not an image this app can read. Choose a PNG or JPEG logo.");
    static inline const QString kLogoTooLarge =
        QStringLiteral("This logo is too large even when scaled down. Choose a smaller image.");

signals:
    // The form or the taxes changed.
    void changed();

private:
    void emitChanged() { emit changed(); }
    // The form as the business fills it; `current` gives what a business
    // without a country or currency keeps.
    BusinessProfileForm formOf(const BusinessWorkspace& business, const BusinessProfileForm& current) const;

    Dependencies _d;
    BusinessProfileForm _form;
    // What the form was last filled with, to tell the fields the user changed.
    BusinessProfileForm _filledFrom;
    bool _applyingDraft = false;
    bool _businessProfileDirty = false;
    bool _syncingBusinessProfile = false;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::accounts
