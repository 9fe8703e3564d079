#pragma once

// The cloud's processing of what terminals submit, run against the cloud
// stand-in's database: sale submissions, inventory commands and catalogue
// import jobs whose status is "pending", and the purchase orders a till wrote,
// which it settles again (order_settling.h). Each piece of work runs in its own
// transaction, so it is applied exactly once even while processors of other
// terminals (threads or processes on the same database file) run too.
//
//   cloud_processing::CloudProcessor processor(firestore);
//   processor.processWaiting();   // everything pending, once
//   processor.start();            // or: in the background until stop()

#include "platform/cloud_processing/processing_context.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace cloud_processing {

class CloudProcessor {
public:
    struct Options {
        // How often work that waits (a purchase order, an import chunk) or
        // failed for a passing reason is tried again.
        std::chrono::milliseconds retryInterval{1000};
        std::chrono::seconds uploadGrace{600};
        const rt::Clock* clock = nullptr;  // none: the system clock
    };
    struct Report {
        int confirmed = 0;
        int needsReview = 0;
        int failed = 0;
        int waiting = 0;  // still pending: waiting for something, or to be retried
    };

    explicit CloudProcessor(std::shared_ptr<cloud_sdk::Firestore> db);
    CloudProcessor(std::shared_ptr<cloud_sdk::Firestore> db, Options options);
    ~CloudProcessor();
    CloudProcessor(const CloudProcessor&) = delete;
    CloudProcessor& operator=(const CloudProcessor&) = delete;

    // Processes every pending piece of work once, on the calling thread.
    Report processWaiting();

    // Processes in the background: new work as listeners report it, waiting
    // work again every retry interval. Idempotent.
    void start();
    // Stops the background work and waits for the piece being processed.
    void stop();

    // The collections that hold submitted work.
    static const QStringList& workCollections();

private:
    struct Work {
        QString collection;  // one of workCollections(), or the purchase orders
        QString path;
        friend bool operator<(const Work& a, const Work& b) {
            return std::tie(a.collection, a.path) < std::tie(b.collection, b.path);
        }
    };

    Outcome process(const Work& work);
    void count(const Outcome& outcome, Report& report) const;
    void listen();
    void enqueue(std::vector<Work> work);
    void run();

    ProcessingContext _context;
    Options _options;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Work> _queue;
    std::set<Work> _queued;
    std::set<Work> _retry;
    bool _stopping = false;
    bool _relisten = false;
    std::thread _thread;
    std::vector<cloud_sdk::ListenerRegistration> _listeners;
};

}  // namespace cloud_processing
