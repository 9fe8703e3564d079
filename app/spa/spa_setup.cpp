/*
 * Turns the setup dialogs' texts into rooms, therapists and services, and adds, replaces or
 * deletes them in the active business. The work has two steps: a compose method checks the form
 * and returns a record or errors without touching the workspace, then an add or save method takes
 * that record. Changes go into memory first and are then persisted. The active business or its
 * lists may change during that wait, so a rollback uses the business id captured at the start and
 * looks for the record by its id.
 */
#include "app/spa/spa_setup.h"
#include "app/model/notifier.h"

#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "app/model/amount_parser.h"
#include "app/spa/spa_records.h"

#include <algorithm>
#include <cmath>

namespace quorvel_app::spa {

namespace {

// 08:00 and 18:00 as minutes after midnight (8 * 60 and 18 * 60), the same hours the therapist
// form starts with.
constexpr qint64 kDefaultStart = 480;
constexpr qint64 kDefaultEnd = 1080;

// A whole decimal number, surrounding blanks allowed.
std::optional<qint64> wholeNumber(const QString& text) {
    // toLongLong clears `ok` for empty text, stray letters and values beyond 64 bits. A minus sign
    // is accepted, so composeService checks the range itself.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A money amount that is finite and not negative; blank reads as `blank`.
std::optional<double> moneyAmount(const QString& text, std::optional<double> blank = std::nullopt) {
    // Blank is settled before parsing, so the caller chooses its meaning: an error for the price,
    // 0 for the deposit.
    if (text.trimmed().isEmpty()) return blank;
    const std::optional<double> value = amount_parser::parseAmount(text);
    if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
    return value;
}

template <typename Record>
qsizetype indexOfId(const QList<Record>& records, const QString& id) {
    for (qsizetype i = 0; i < records.size(); ++i)
        if (records[i].id == id) return i;
    return -1;
}

}  // namespace

SpaServiceForm SpaServiceForm::forService(const std::optional<SpaService>& service) {
    SpaServiceForm form;
    if (!service) return form;
    form.name = service->name;
    // A category outside the presets opens the form on "Other" with its text in the custom field.
    // A service saved as "Hot stones" comes back that way, and composeService then stores the same
    // text again.
    const bool preset = spa_records::serviceCategories().contains(service->category);
    form.category = preset ? service->category : spa_records::otherCategory();
    form.customCategory = form.category == spa_records::otherCategory() ? service->category : QString();
    form.durationText = QString::number(service->durationMinutes);
    form.priceText = QString::number(service->price, 'f', 2);
    form.depositText = QString::number(service->depositAmount, 'f', 2);
    form.bufferText = QString::number(service->bufferMinutes);
    return form;
}

SpaSetup::SpaSetup(const OperationServices& services) : _s(services) {}

qint64 SpaSetup::parseTimeOfDay(const QString& text, qint64 fallback) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2) return fallback;
    // "09:30" gives 9 * 60 + 30 = 570 and "x:30" gives 30, while "0930" has no colon and gave the
    // fallback above.
    return wholeNumber(parts[0]).value_or(0) * 60 + wholeNumber(parts[1]).value_or(0);
}

SpaFormResult<SpaResource> SpaSetup::composeResource(const SpaResourceForm& form) const {
    const QString name = form.name.trimmed();
    if (name.isEmpty()) return {std::nullopt, {{spa_form_field::name, QStringLiteral("Enter a resource name.")}}};
    SpaResource resource;
    resource.id = spa_records::newSpaId(QStringLiteral("resource"), _s.clock);
    resource.name = name;
    const QString type = form.type.trimmed();
    // The type is optional, unlike the name: a blank one becomes the text the form starts with.
    resource.type = type.isEmpty() ? QStringLiteral("Treatment room") : type;
    resource.capacity = 1;
    resource.active = true;
    resource.underMaintenance = false;
    return {resource, {}};
}

QCoro::Task<bool> SpaSetup::addResource(SpaResource resource) {
    return appendAndSave(&BusinessWorkspace::spaResources, kResourcesField, std::move(resource));
}

SpaFormResult<SpaStaffProfile> SpaSetup::composeStaff(const SpaStaffForm& form) const {
    const QString name = form.name.trimmed();
    if (name.isEmpty()) return {std::nullopt, {{spa_form_field::name, QStringLiteral("Enter a staff name.")}}};
    SpaStaffProfile staff;
    staff.id = spa_records::newSpaId(QStringLiteral("staff"), _s.clock);
    staff.name = name;
    staff.phone = form.phone.trimmed();
    // The ids are copied once; saveService does not add later services to the therapist. With no
    // active business the list stays empty.
    if (const BusinessWorkspace* business = _s.workspaces.activeBusiness())
        for (const SpaService& service : business->spaServices) staff.serviceIds.append(service.id);
    staff.workingDays = {1, 2, 3, 4, 5, 6};
    staff.workStartMinutes = parseTimeOfDay(form.startText, kDefaultStart);
    staff.workEndMinutes = parseTimeOfDay(form.endText, kDefaultEnd);
    staff.active = true;
    return {staff, {}};
}

QCoro::Task<bool> SpaSetup::addStaff(SpaStaffProfile staff) {
    return appendAndSave(&BusinessWorkspace::spaStaff, kStaffField, std::move(staff));
}

SpaFormResult<SpaService> SpaSetup::composeService(const SpaServiceForm& form,
                                                   const std::optional<SpaService>& editing) const {
    // Errors are gathered rather than returned at the first one, so the dialog can mark every
    // wrong field together.
    QHash<QString, QString> errors;
    const QString name = form.name.trimmed();
    if (name.isEmpty()) errors.insert(spa_form_field::name, QStringLiteral("Enter a service name."));
    const bool other = form.category == spa_records::otherCategory();
    const QString category = other ? form.customCategory.trimmed() : form.category;
    if (other && category.isEmpty()) errors.insert(spa_form_field::customCategory, QStringLiteral("Enter a category."));
    const std::optional<qint64> duration = wholeNumber(form.durationText);
    if (!duration || *duration <= 0) errors.insert(spa_form_field::duration, QStringLiteral("Enter a valid duration."));
    const std::optional<double> price = moneyAmount(form.priceText);
    if (!price) errors.insert(spa_form_field::price, QStringLiteral("Enter a valid price."));
    // A negative or non-finite deposit would raise the balance or fail the
    // save; a negative buffer would shrink booking windows.
    const std::optional<double> deposit = moneyAmount(form.depositText, 0.0);
    if (!deposit) errors.insert(spa_form_field::deposit, QStringLiteral("Enter a valid deposit."));
    // Blank means no cleanup time; text that is not a whole number leaves this empty and is
    // refused below.
    const std::optional<qint64> buffer =
        form.bufferText.trimmed().isEmpty() ? std::optional<qint64>(0) : wholeNumber(form.bufferText);
    if (!buffer || *buffer < 0) errors.insert(spa_form_field::buffer, QStringLiteral("Enter a valid cleanup buffer."));
    // Past this point the duration, price, deposit and buffer all hold values, which the
    // dereferences below rely on.
    if (!errors.isEmpty()) return {std::nullopt, errors};

    SpaService service;
    // Keeping the id makes saveService replace the service instead of adding one, and appointments
    // that name it still find it.
    service.id = editing ? editing->id : spa_records::newSpaId(QStringLiteral("service"), _s.clock);
    service.name = name;
    service.category = category;
    service.durationMinutes = *duration;
    service.price = *price;
    service.depositAmount = *deposit;
    service.bufferMinutes = *buffer;
    service.active = editing ? editing->active : true;
    return {service, {}};
}

QCoro::Task<bool> SpaSetup::saveService(SpaService service) {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (!business) co_return false;
    const QString businessId = business->id;
    // Position and old value are taken before the edit. No wait lies between here and the edit, so
    // the index still fits there; after the save it may not.
    const qsizetype index = indexOfId(business->spaServices, service.id);
    const std::optional<SpaService> previous =
        index >= 0 ? std::optional<SpaService>(business->spaServices[index]) : std::nullopt;
    _s.workspaces.edit(businessId, RecordKind::spa, [&](BusinessWorkspace& b) {
        if (index >= 0)
            b.spaServices[index] = service;
        else
            b.spaServices.append(service);
    });

    const bool saved =
        co_await _s.persistence.persistBusinessChildOrNotify(businessId, QString::fromLatin1(kServicesField), service.toMap());
    if (saved) co_return saved;
    // Found again by id: the list may have changed during the save.
    _s.workspaces.edit(businessId, RecordKind::spa, [&](BusinessWorkspace& b) {
        // An edited service gets its old values back at the place where it now stands, and is not
        // added again if it has gone meanwhile. A new one is taken out.
        if (previous) {
            const qsizetype now = indexOfId(b.spaServices, service.id);
            if (now >= 0) b.spaServices[now] = *previous;
        } else {
            b.spaServices.removeIf([&](const SpaService& s) { return s.id == service.id; });
        }
    });
    co_return false;
}

std::optional<QString> SpaSetup::deleteRefusal(const SpaService& service) const {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    // Without an active business there is nothing to refuse; deleteService checks for the business
    // itself.
    if (!business) return std::nullopt;
    const bool used = std::any_of(business->spaAppointments.begin(), business->spaAppointments.end(),
                                  [&](const SpaAppointment& a) { return a.serviceId == service.id; });
    if (!used) return std::nullopt;
    return QStringLiteral(
        "This service has appointment history and cannot be deleted. It must be retained so those records remain "
        "accurate.");
}

QCoro::Task<bool> SpaSetup::deleteService(SpaService service) {
    // Asked here as well, so the rule holds even when the caller did not ask first.
    if (const std::optional<QString> refusal = deleteRefusal(service)) {
        _s.notifier.showMessage(*refusal, {.duration = std::chrono::milliseconds(4000)});
        co_return false;
    }
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (!business) co_return false;
    const qsizetype index = indexOfId(business->spaServices, service.id);
    if (index < 0) co_return false;
    const QString businessId = business->id;
    // A copy, because the edit removes the listed one while the save and a rollback both still
    // need its values.
    const SpaService removed = business->spaServices[index];
    _s.workspaces.edit(businessId, RecordKind::spa, [&](BusinessWorkspace& b) { b.spaServices.removeAt(index); });

    // The final `true` makes this write a deletion; saveService leaves that argument out.
    const bool saved = co_await _s.persistence.persistBusinessChildOrNotify(businessId, QString::fromLatin1(kServicesField),
                                                                   removed.toMap(), true);
    if (saved) co_return saved;
    _s.workspaces.edit(businessId, RecordKind::spa, [&](BusinessWorkspace& b) {
        // Put back only if no service has this id by now, which avoids a duplicate. The position
        // is capped at the current length, since inserting past the end is not allowed: a service
        // from index 4 goes to index 3 when only three remain.
        if (indexOfId(b.spaServices, removed.id) < 0) b.spaServices.insert(std::min(index, b.spaServices.size()), removed);
    });
    co_return false;
}

// Shared by rooms and therapists: the member pointer picks the list and `field` names what the
// record is saved under. The record is a by-value parameter, so it lives through the wait and its
// id can be used to take it out again.
template <typename Record>
QCoro::Task<bool> SpaSetup::appendAndSave(QList<Record> BusinessWorkspace::*list, const char* field, Record record) {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (!business) co_return false;
    const QString businessId = business->id;
    _s.workspaces.edit(businessId, RecordKind::spa, [&](BusinessWorkspace& b) { (b.*list).append(record); });

    const bool saved = co_await _s.persistence.persistBusinessChildOrNotify(businessId, QString::fromLatin1(field), record.toMap());
    if (saved) co_return saved;
    // Reaches the workspace through the captured id, because another business may be active once
    // the save returns.
    _s.workspaces.edit(businessId, RecordKind::spa, [&](BusinessWorkspace& b) {
        (b.*list).removeIf([&](const Record& r) { return r.id == record.id; });
    });
    co_return false;
}

}  // namespace quorvel_app::spa
