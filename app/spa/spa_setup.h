#pragma once

#include "app/model/spa_models.h"
#include "app/model/notifier.h"
#include "app/spa/spa_appointments.h"
#include "platform/runtime/clock.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace quorvel_app::spa {

// What the "Add room or resource" dialog holds.
struct SpaResourceForm {
    QString name{};
    QString type = QStringLiteral("Treatment room");
};

// What the "Add therapist" dialog holds.
struct SpaStaffForm {
    QString name{};
    QString phone{};
    QString startText = QStringLiteral("08:00");
    QString endText = QStringLiteral("18:00");
};

// What the service dialog holds; prefilled from a service by forService().
struct SpaServiceForm {
    QString name{};
    QString category = QStringLiteral("Massage");
    QString customCategory{};
    QString durationText = QStringLiteral("60");
    QString priceText{};
    QString depositText = QStringLiteral("0.00");
    QString bufferText = QStringLiteral("0");

    // The form for editing `service`, or for a new one when none.
    static SpaServiceForm forService(const std::optional<SpaService>& service);
};

// Field keys of the form errors.
namespace spa_form_field {
inline constexpr const char* name = "name";
inline constexpr const char* customCategory = "customCategory";
inline constexpr const char* duration = "duration";
inline constexpr const char* price = "price";
inline constexpr const char* deposit = "deposit";
inline constexpr const char* buffer = "buffer";
}  // namespace spa_form_field

// A composed record, or the errors to show under the form's fields (by
// spa_form_field key) with the dialog left open.
template <typename Record>
struct SpaFormResult {
    std::optional<Record> record{};
    QHash<QString, QString> errors{};
};

// The setup records of a spa: rooms and resources, therapists and services.
// Each change is made in memory, shown, then saved as one child record; a save
// that does not succeed is undone, the record found again by its id.
class SpaSetup {
public:
    static constexpr const char* kResourcesField = "spaResources";
    static constexpr const char* kStaffField = "spaStaff";
    static constexpr const char* kServicesField = "spaServices";

    // The services must outlive this object.
    explicit SpaSetup(const OperationServices& services);
    SpaSetup(const SpaSetup&) = delete;
    SpaSetup& operator=(const SpaSetup&) = delete;

    // Minutes after midnight from "HH:MM": `fallback` unless the text splits
    // at ":" into exactly two parts; a part that is not a whole number counts as 0.
    static qint64 parseTimeOfDay(const QString& text, qint64 fallback);

    // --- rooms and resources ---
    SpaFormResult<SpaResource> composeResource(const SpaResourceForm& form) const;
    QCoro::Task<bool> addResource(SpaResource resource);

    // --- therapists ---
    // A new therapist offers every service the business has now, works Monday
    // to Saturday and is active.
    SpaFormResult<SpaStaffProfile> composeStaff(const SpaStaffForm& form) const;
    QCoro::Task<bool> addStaff(SpaStaffProfile staff);

    // --- services ---
    // `editing` is the service being edited (its id and active flag are kept).
    SpaFormResult<SpaService> composeService(const SpaServiceForm& form,
                                             const std::optional<SpaService>& editing) const;
    // Replaces the service with the same id, else appends it, and saves. On a
    // failed save an appended service is removed and a replaced one restored.
    QCoro::Task<bool> saveService(SpaService service);
    // The refusal message when the service may not be deleted (an appointment
    // of any status names it); none when it may.
    std::optional<QString> deleteRefusal(const SpaService& service) const;
    // Removes the service (after the user confirmed) and saves the deletion;
    // put back at its former place when the save fails. False when refused.
    QCoro::Task<bool> deleteService(SpaService service);

private:
    template <typename Record>
    QCoro::Task<bool> appendAndSave(QList<Record> BusinessWorkspace::*list, const char* field, Record record);

    OperationServices _s;
};

}  // namespace quorvel_app::spa
