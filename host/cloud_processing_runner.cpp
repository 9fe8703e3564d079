/*
 * Runs one cloud processor for each pair of project and database, started by the first call that
 * names the pair. Stopping is final: the flag it sets turns later starts into no-ops.
 */
#include "host/cloud_processing_runner.h"

namespace host {

CloudProcessingRunner::~CloudProcessingRunner() { stopAll(); }

void CloudProcessingRunner::ensureRunning(const std::shared_ptr<cloud_sdk::Firestore>& opened) {
    if (!opened || !opened->app()) return;
    const cloud_sdk::AppOptions options = opened->app()->options();
    const QString key = options.projectId + QLatin1Char('@') + opened->databaseId();
    std::lock_guard lock(_mutex);
    // The lock stays held from this check to the insertion, so two callers with one key cannot
    // both start a processor.
    if (_stopped || _running.contains(key)) return;
    // A connection of its own with the cloud's service rights: nobody is signed in to it.
    cloud_sdk::App* app = cloud_sdk::App::createService(options, QStringLiteral("quorvel-cloud-processing-") + key);
    std::shared_ptr<cloud_sdk::Firestore> db = cloud_sdk::Firestore::getInstance(app, opened->databaseId());
    if (!db) return;
    auto processor = std::make_unique<cloud_processing::CloudProcessor>(db);
    processor->start();
    _running.emplace(key, Running{std::move(db), std::move(processor)});
}

void CloudProcessingRunner::stopAll() {
    std::map<QString, Running> running;
    {
        std::lock_guard lock(_mutex);
        _stopped = true;
        // Stopping and waiting then happen outside the lock, and a second call finds nothing left.
        running.swap(_running);
    }
    for (auto& [key, entry] : running) {
        entry.processor->stop();
        entry.db->terminate().wait();
    }
}

}  // namespace host
