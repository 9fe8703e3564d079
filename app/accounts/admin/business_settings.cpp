/*
 * Keeps an editable copy of the active business's profile, classification and logo, and writes it
 * back on save. The form is compared with _filledFrom, a snapshot of what it was last filled with,
 * so that changes arriving from elsewhere can be merged without losing typed text. Three flags
 * steer this: one marks unsaved edits, one silences dirty marking during a refill, and one keeps
 * the form from reacting to its own write. Taxes bypass the form and are written to the workspace
 * and saved at once.
 */
#include "app/accounts/admin/business_settings.h"
#include "app/model/business_countries.h"

#include "app/accounts/admin/business_time_zones.h"
#include "app/firebase/workspace_merge.h"
#include "app/pos/receipt_printing.h"
#include "app/state/session_state.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "app/model/notifier.h"
#include "platform/runtime/async.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvel_app::accounts {

namespace {

using namespace std::chrono_literals;

constexpr auto kShort = std::chrono::milliseconds(4000);

// Encodes into memory. An empty result means the image could not be written in that format, and
// takeLogo tests for it; quality -1 leaves the choice to Qt.
QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality)) return {};
    return bytes;
}

}  // namespace

BusinessSettings::BusinessSettings(Dependencies dependencies, QObject* parent)
    : QObject(parent), _d(dependencies) {
    // Only settings changes of the active business reach the form. The _applyingDraft test skips
    // the change that applyBusinessProfileDraft itself causes, which would otherwise be merged
    // into the form in the middle of the save.
    connect(&_d.workspaces, &WorkspacesState::businessChanged, this, [this](const BusinessChange& change) {
        const BusinessWorkspace* active = _d.workspaces.activeBusiness();
        if (!_applyingDraft && change.touches(RecordKind::settings) && active && active->id == change.businessId)
            followActiveBusiness();
    });
}

bool BusinessSettings::classificationLocked() const {
    const BusinessWorkspace* business = _d.workspaces.activeBusiness();
    return business && business->isBusinessClassificationLocked();
}

void BusinessSettings::setName(const QString& text) {
    // Text equal to the form's own does not count as an edit, so a field that sends back the value
    // it was just filled with leaves the form clean.
    if (_form.name == text) return;
    _form.name = text;
    markBusinessProfileDirty();
}

void BusinessSettings::setAddress(const QString& text) {
    if (_form.address == text) return;
    _form.address = text;
    markBusinessProfileDirty();
}

void BusinessSettings::setPhone(const QString& text) {
    if (_form.phone == text) return;
    _form.phone = text;
    markBusinessProfileDirty();
}

// The choose methods emit directly instead of calling markBusinessProfileDirty, which stays silent
// once the form is dirty. A second choice would then not be announced, nor would the currency that
// moves with the country.
void BusinessSettings::chooseCountry(const QString& country) {
    if (country.isEmpty()) return;
    _form.country = country;
    _form.currency = business_countries::Choices::shared().defaultCurrencyForCountry(country, _form.currency);
    _businessProfileDirty = true;
    emitChanged();
}

void BusinessSettings::chooseCurrency(const QString& currency) {
    if (currency.isEmpty()) return;
    _form.currency = currency;
    _businessProfileDirty = true;
    emitChanged();
}

void BusinessSettings::chooseCategory(const QString& category) {
    if (category.isEmpty() || classificationLocked()) return;
    _form.category = category;
    // A category choice resets its own details to their defaults, even when the same category is
    // chosen again. The other category's details stay in the form and are left out when the draft
    // is applied.
    if (category == QLatin1String("product")) {
        _form.salesModel = QStringLiteral("retail_wholesale");
        _form.industry = QStringLiteral("general_merchandise");
    } else {
        _form.serviceType = QStringLiteral("spa");
    }
    _businessProfileDirty = true;
    emitChanged();
}

void BusinessSettings::chooseSalesModel(const QString& value) {
    if (value.isEmpty() || classificationLocked()) return;
    _form.salesModel = value;
    _businessProfileDirty = true;
    emitChanged();
}

void BusinessSettings::chooseIndustry(const QString& value) {
    if (value.isEmpty() || classificationLocked()) return;
    _form.industry = value;
    _businessProfileDirty = true;
    emitChanged();
}

void BusinessSettings::chooseServiceType(const QString& value) {
    if (value.isEmpty() || classificationLocked()) return;
    _form.serviceType = value;
    _businessProfileDirty = true;
    emitChanged();
}

// Starts from `current`, so a business with a blank location keeps the country already there. The
// country is settled before the currency because a blank currency is derived from it. Empty
// classification fields get the same defaults as a new form: a stored product business with no
// service type still shows "spa" here.
BusinessProfileForm BusinessSettings::formOf(const BusinessWorkspace& business,
                                             const BusinessProfileForm& current) const {
    BusinessProfileForm form = current;
    form.name = business.name;
    form.address = business.address;
    form.phone = business.phone;
    if (!business.location.trimmed().isEmpty()) form.country = business.location;
    form.currency = business.currency.trimmed().isEmpty()
                        ? business_countries::Choices::shared().defaultCurrencyForCountry(form.country, form.currency)
                        : business.currency;
    form.category = business.businessCategory.isEmpty() ? QStringLiteral("product") : business.businessCategory;
    form.salesModel = business.salesModel.isEmpty() ? QStringLiteral("retail_wholesale") : business.salesModel;
    form.industry =
        business.businessIndustry.isEmpty() ? QStringLiteral("general_merchandise") : business.businessIndustry;
    form.serviceType = business.serviceType.isEmpty() ? QStringLiteral("spa") : business.serviceType;
    form.pendingLogoBytes = business.logoBytes;
    form.pendingLogoName = business.logoName;
    return form;
}

void BusinessSettings::syncBusinessProfileControllers() {
    // While this flag is up, markBusinessProfileDirty ignores calls, so nothing set off by the
    // printing refill can mark the form edited. It is lowered before the signal, so listeners see
    // a finished, clean form. With no active business the fields stay as they are, but the form
    // still becomes clean.
    _syncingBusinessProfile = true;
    if (const BusinessWorkspace* business = _d.workspaces.activeBusiness()) {
        _form = formOf(*business, _form);
        _filledFrom = _form;
        _d.printing.syncFromBusiness(*business);
    }
    _businessProfileDirty = false;
    _syncingBusinessProfile = false;
    emitChanged();
}

void BusinessSettings::followActiveBusiness() {
    const BusinessWorkspace* business = _d.workspaces.activeBusiness();
    if (!business) return;
    if (!_businessProfileDirty) {
        syncBusinessProfileControllers();
        return;
    }
    // Built on _filledFrom rather than _form, so a country or currency the business lacks falls
    // back to the last filled value and not to what the user has chosen.
    const BusinessProfileForm now = formOf(*business, _filledFrom);
    // A field still equal to its last filled value was not touched and takes the new one. Say the
    // form was filled with name "A" and phone "1", and the user typed name "B". If the business
    // now has name "C" and phone "2", the form ends with name "B" and phone "2".
    auto follow = [](auto& field, const auto& filled, const auto& changed) {
        if (field == filled) field = changed;
    };
    follow(_form.name, _filledFrom.name, now.name);
    follow(_form.address, _filledFrom.address, now.address);
    follow(_form.phone, _filledFrom.phone, now.phone);
    follow(_form.country, _filledFrom.country, now.country);
    follow(_form.currency, _filledFrom.currency, now.currency);
    follow(_form.category, _filledFrom.category, now.category);
    follow(_form.salesModel, _filledFrom.salesModel, now.salesModel);
    follow(_form.industry, _filledFrom.industry, now.industry);
    follow(_form.serviceType, _filledFrom.serviceType, now.serviceType);
    follow(_form.pendingLogoBytes, _filledFrom.pendingLogoBytes, now.pendingLogoBytes);
    follow(_form.pendingLogoName, _filledFrom.pendingLogoName, now.pendingLogoName);
    // The new values become the base for the next comparison. In the example "B" still differs
    // from "C", so it goes on counting as typed. The form stays dirty.
    _filledFrom = now;
    emitChanged();
}

void BusinessSettings::markBusinessProfileDirty() {
    // Only the first edit after a clean state emits changed(); further typing in a dirty form is
    // not announced.
    if (_syncingBusinessProfile || _businessProfileDirty) return;
    _businessProfileDirty = true;
    emitChanged();
}

void BusinessSettings::applyBusinessProfileDraft() {
    const BusinessProfileForm form = _form;
    const business_countries::Choices& countries = business_countries::Choices::shared();
    pos::ReceiptPrinting& printing = _d.printing;
    _applyingDraft = true;
    _d.workspaces.editActive(RecordKind::settings, [&](BusinessWorkspace& business) {
        const QString name = form.name.trimmed();
        business.name = name.isEmpty() ? QStringLiteral("Unnamed business") : name;
        business.address = form.address.trimmed();
        business.phone = form.phone.trimmed();
        // The zone stays unless the country changes: a save must not move
        // the business's dates and reports by hours.
        business.timeZone =
            business_time_zones::zoneAfterLocationChange(countries, business.location, business.timeZone, form.country);
        // Set after the time zone, which is worked out by comparing the old location with the
        // form's country. Set earlier, the two would be equal and a change of country would go
        // unnoticed.
        business.location = form.country;
        business.currency = form.currency;
        if (!business.isBusinessClassificationLocked()) {
            // The details of the category not chosen are stored as empty text, and a category that
            // is neither of the two empties them all. A locked classification skips the whole
            // block, whatever the form holds.
            const bool product = form.category == QLatin1String("product");
            const bool service = form.category == QLatin1String("service");
            business.businessCategory = form.category;
            business.salesModel = product ? form.salesModel : QString();
            business.businessIndustry = product ? form.industry : QString();
            business.serviceType = service ? form.serviceType : QString();
            business.businessType =
                firebase::workspace_merge::legacyBusinessTypeLabel(form.category, form.salesModel, form.serviceType);
        }
        // Receipt printer settings go into the same edit, so one save covers them and the profile.
        printing.applyToBusiness(business);
        business.logoBytes = form.pendingLogoBytes;
        business.logoName = form.pendingLogoName;
    });
    _applyingDraft = false;
    // The form now stands for what is stored; later changes from elsewhere follow it.
    if (const BusinessWorkspace* business = _d.workspaces.activeBusiness()) _filledFrom = formOf(*business, _form);
}

QCoro::Task<> BusinessSettings::saveBusinessSettings() {
    const rt::LifetimeToken alive = _lifetime.token();
    applyBusinessProfileDraft();
    // Cleared before the wait, so an edit made while the save is running marks the form dirty
    // again and is not lost from view. A failed save does not set it back, since the values are
    // already in the workspace.
    _businessProfileDirty = false;
    emitChanged();
    auto save = _d.persistence.persistBusinessesOrNotify();
    const bool saved = co_await std::move(save);
    // The token is tested before the notifier is used, as the object may be gone after the wait.
    if (!alive || !saved) co_return;
    _d.notifier.showMessage(kSettingsSaved, {.duration = kShort});
}

std::optional<QString> BusinessSettings::takeLogo(const QByteArray& bytes, const QString& fileName) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Turns the picture as its orientation data asks. This shows only in a re-encoded logo,
    // because a file within the limit is stored byte for byte.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return kNotAnImage;

    QByteArray stored = bytes;
    // The limit is 262144 bytes. A larger file is re-encoded even if its sides are short enough; a
    // 2000 by 1000 picture first becomes 512 by 256, while a 400 by 300 one keeps its size.
    if (stored.size() > kMaxLogoBytes) {
        const QImage scaled = (image.width() > kLogoMaxSide || image.height() > kLogoMaxSide)
                                  ? image.scaled(kLogoMaxSide, kLogoMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  : image;
        stored = encoded(scaled, "PNG");
        if (stored.isEmpty() || stored.size() > kMaxLogoBytes) {
            // Photographs compress far better as JPEG; transparency becomes white.
            QImage flat(scaled.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            QPainter painter(&flat);
            painter.drawImage(0, 0, scaled);
            painter.end();
            stored = encoded(flat, "JPG", 85);
        }
        if (stored.isEmpty() || stored.size() > kMaxLogoBytes) return kLogoTooLarge;
    }
    // The form is touched only after every refusal has been passed, so a rejected file leaves the
    // earlier logo in place. The name stays that of the chosen file, even if the bytes are now PNG
    // or JPEG.
    _form.pendingLogoBytes = stored;
    _form.pendingLogoName = fileName;
    _businessProfileDirty = true;
    emitChanged();
    return std::nullopt;
}

// Names are compared trimmed and without regard to case, so " vat " is refused when "VAT" exists.
// Without an active business the duplicate check is skipped, but the percentage is still checked.
BusinessSettings::TaxDraft BusinessSettings::composeTax(const QString& name, const QString& percentageText) const {
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty()) return {std::nullopt, QStringLiteral("Enter a tax name.")};
    if (const BusinessWorkspace* business = _d.workspaces.activeBusiness()) {
        for (const TaxRate& existing : business->taxRates)
            if (existing.name.toLower() == trimmedName.toLower())
                return {std::nullopt, QStringLiteral("A tax with this name already exists.")};
    }
    QString text = percentageText.trimmed();
    // A decimal comma is accepted: "7,5" is read as 7.5. Text with both signs, such as "1,000.5",
    // becomes "1.000.5" and is refused as no number.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double percentage = text.toDouble(&ok);
    if (!ok || !std::isfinite(percentage) || percentage <= 0 || percentage > 100)
        return {std::nullopt, QStringLiteral("Enter a percentage greater than 0 and no more than 100.")};
    TaxRate tax;
    tax.name = trimmedName;
    tax.percentage = percentage;
    return {tax, QString()};
}

QCoro::Task<> BusinessSettings::addTaxRate(TaxRate tax) {
    const BusinessWorkspace* business = _d.workspaces.activeBusiness();
    if (!business) co_return;
    // Repeats none of composeTax's checks, and leaves the form's dirty flag alone because taxes
    // are not part of the form.
    _d.workspaces.edit(business->id, RecordKind::settings, [&](BusinessWorkspace& target) { target.taxRates.append(tax); });
    emitChanged();
    auto save = _d.persistence.persistBusinessesOrNotify();
    co_await std::move(save);
}

QCoro::Task<> BusinessSettings::removeTaxRate(TaxRate tax, qsizetype position) {
    const BusinessWorkspace* business = _d.workspaces.activeBusiness();
    if (!business) co_return;
    const QString businessId = business->id;
    // The list may have changed since the position was taken. If the tax moved from index 2 to 1,
    // the search finds it there; if it is gone, nothing is removed or saved.
    if (position < 0 || position >= business->taxRates.size() || !(business->taxRates.at(position) == tax)) {
        position = business->taxRates.indexOf(tax);
        if (position < 0) co_return;
    }
    const rt::LifetimeToken alive = _lifetime.token();
    _d.workspaces.edit(businessId, RecordKind::settings, [&](BusinessWorkspace& target) { target.taxRates.removeAt(position); });
    emitChanged();
    // This save reports its outcome instead of leaving it at a notice, because a failure has to be
    // undone below.
    auto save = _d.persistence.persistBusinessesAndWait();
    const bool saved = co_await std::move(save);
    if (!alive) co_return;
    if (saved) {
        _d.notifier.showMessage(tax.name + QStringLiteral(" removed from checkout taxes."));
        co_return;
    }
    // The business is found again by its id: a switch meanwhile must not put
    // the tax into another business.
    _d.workspaces.edit(businessId, RecordKind::settings, [&](BusinessWorkspace& target) {
        // The list may have become shorter during the wait. A tax removed from index 3 goes to
        // index 1 if only one tax is left, which is the end of the list and still a valid place to
        // insert.
        target.taxRates.insert(std::clamp<qsizetype>(position, 0, target.taxRates.size()), tax);
    });
    emitChanged();
    auto retry = _d.persistence.persistBusinessesOrNotify();
    // Saves the restored list without holding back the message below. The task is passed as a
    // parameter, so it lives in the coroutine's own frame; a lambda capture would be destroyed
    // with the temporary lambda while the save was still running.
    rt::startDetached(
        [](QCoro::Task<bool> task) -> QCoro::Task<> { co_await std::move(task); }(std::move(retry)),
        QStringLiteral("save the workspaces"));
    _d.notifier.showMessage(QStringLiteral("Tax removal could not be saved."), {.duration = kShort});
}

}  // namespace quorvel_app::accounts
