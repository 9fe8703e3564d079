#pragma once

// The texts a person reads when a cloud save or load fails, chosen by the
// innermost cause of the failure.

#include <QString>

#include <exception>

namespace quorvel_app::firebase {

namespace cloud_sync_messages {

// Steps through the causes of nested business-save failures to the first
// other failure (or the one whose cause repeats).
std::exception_ptr cloudSyncRootCause(const std::exception_ptr& error);

// The user text of a cloud failure; `offlineText` stands for a transient
// failure while the device is offline.
QString cloudSyncUserMessage(const std::exception_ptr& error, bool offline, const QString& offlineText);

inline const QString kSavedOffline = QStringLiteral("Saved offline. Cloud sync will retry automatically.");
inline const QString kWorkingOffline = QStringLiteral("Working offline. Cloud sync will retry automatically.");
inline const QString kLocalBackupFailed = QStringLiteral("Local backup failed. The change will be retried before cloud sync.");
inline const QString kNotSavedYet = QStringLiteral("This change could not be saved yet. Keep the app open while sync retries.");
inline const QString kRevisionConflict = QStringLiteral("Cloud data changed on another device. Reload before retrying this change.");
inline const QString kSyncPaused = QStringLiteral(
    "Cloud sync paused: another terminal changed this workspace while this device had offline changes. Your local data "
    "has been preserved for review.");
inline const QString kDeferredRefresh = QStringLiteral("Local changes are saved and will sync before the workspace refreshes.");
inline const QString kWaitingToSync = QStringLiteral("Local changes are waiting to sync.");

}  // namespace cloud_sync_messages

}  // namespace quorvel_app::firebase
