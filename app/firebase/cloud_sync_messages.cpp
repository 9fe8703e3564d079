#include "app/firebase/cloud_sync_messages.h"

#include "app/firebase/firestore_business_repository.h"
#include "platform/runtime/errors.h"

#include <QSet>

namespace quorvel_app::firebase {

namespace cloud_sync_messages {

std::exception_ptr cloudSyncRootCause(const std::exception_ptr& error) {
    std::exception_ptr current = error;
    QSet<const void*> visited;
    while (current) {
        try {
            std::rethrow_exception(current);
        } catch (const BusinessSaveException& save) {
            if (visited.contains(&save) || !save.cause()) return current;
            visited.insert(&save);
            current = save.cause();
            continue;
        } catch (...) {
            return current;
        }
    }
    return current;
}

QString cloudSyncUserMessage(const std::exception_ptr& error, bool offline, const QString& offlineText) {
    const QString delayed =
        QStringLiteral("Cloud sync is delayed. Your changes are saved locally and will retry automatically.");
    bool outerConflict = false;
    try {
        std::rethrow_exception(error);
    } catch (const BusinessSaveException& save) {
        outerConflict = save.isConflict();
    } catch (...) {
    }
    if (outerConflict) return QStringLiteral("Changes were made on another device. Review and retry.");
    try {
        std::rethrow_exception(cloudSyncRootCause(error));
    } catch (const rt::StateError&) {
        return QStringLiteral("Changes were made on another device. Review and retry.");
    } catch (const rt::TimeoutException&) {
        return offline ? offlineText : delayed;
    } catch (const rt::CloudException& cloud) {
        const QString& code = cloud.code();
        if (code == u"unavailable" || code == u"deadline-exceeded" || code == u"network-request-failed" ||
            code == u"aborted" || code == u"cancelled") {
            return offline ? offlineText : delayed;
        }
        if (code == u"permission-denied") {
            return QStringLiteral("This account cannot update this business. Contact the business owner.");
        }
        if (code == u"unauthenticated") return QStringLiteral("Please sign in again to resume cloud sync.");
        if (code == u"failed-precondition" || code == u"resource-exhausted") {
            return QStringLiteral("Cloud sync needs administrator attention. Your changes remain saved on this device.");
        }
        if (code == u"not-found") return QStringLiteral("Some cloud data is no longer available. Refresh the workspace and retry.");
        return delayed;
    } catch (...) {
        return delayed;
    }
}

}  // namespace cloud_sync_messages

}  // namespace quorvel_app::firebase
