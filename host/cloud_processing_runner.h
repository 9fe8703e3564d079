#pragma once

// The cloud's processing of submitted sales, stock commands and catalogue
// imports, run in the background for every cloud database the program opens,
// so that the embedded cloud confirms what the terminals submit. Processors
// of several programs on one database share the work safely.

#include "platform/cloud_processing/cloud_processor.h"

#include <map>
#include <memory>
#include <mutex>

namespace host {

class CloudProcessingRunner {
public:
    CloudProcessingRunner() = default;
    ~CloudProcessingRunner();
    CloudProcessingRunner(const CloudProcessingRunner&) = delete;
    CloudProcessingRunner& operator=(const CloudProcessingRunner&) = delete;

    // Starts processing the database `opened` belongs to, unless it runs
    // already. Thread-safe.
    void ensureRunning(const std::shared_ptr<cloud_sdk::Firestore>& opened);
    // Stops every processor.
    void stopAll();

private:
    struct Running {
        std::shared_ptr<cloud_sdk::Firestore> db;
        std::unique_ptr<cloud_processing::CloudProcessor> processor;
    };
    std::mutex _mutex;
    std::map<QString, Running> _running;  // by project id and database id
    bool _stopped = false;
};

}  // namespace host
