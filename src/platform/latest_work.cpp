/*
 * Runs posted work on one lazily started thread and hands each result back to the object's own
 * thread through Qt's event queue. Every request takes a rising id from posted_; the loop runs the
 * single pending request before any background job, and deliver compares the id with the newest
 * and the cancelled ones to decide whether the completion runs. The mutex guards the pending slot,
 * the background queue and the running flags, while the ids and the undelivered count are atomic.
 */
#include "platform/latest_work.h"

#include <exception>

namespace tavorn {

LatestWork::LatestWork(QObject* parent, Delivery delivery) : QObject(parent), delivery_(delivery) {}

LatestWork::~LatestWork() {
    // Emptied first, so the worker finds no further job to begin once the wait below is over.
    clearBackground();
    cancelAndWait();
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void LatestWork::post(Work work) {
    const uint64_t id = ++posted_;
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(work);
        pendingId_ = id;
    }
    changed_.notify_all();
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
}

void LatestWork::postAnswered(Completion done) {
    // Taking a new id also makes the running request superseded, and its completion stale under
    // NewestOnly.
    const uint64_t id = ++posted_;
    {
        std::lock_guard lock(mutex_);
        pending_.reset();
    }
    queueDelivery(id, std::move(done));
}

void LatestWork::interim(Completion done) { queueDelivery(runningId_, std::move(done)); }

void LatestWork::postBackground(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        background_.push_back(std::move(job));
    }
    changed_.notify_all();
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
}

void LatestWork::clearBackground() {
    std::lock_guard lock(mutex_);
    background_.clear();
}

void LatestWork::queueDelivery(uint64_t id, Completion done) {
    ++undelivered_;
    QMetaObject::invokeMethod(this, [this, id, done = std::move(done)] { deliver(id, done); }, Qt::QueuedConnection);
}

void LatestWork::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || pending_ || !background_.empty(); });
        if (stop_) return;
        if (!pending_) {
            // Requests go first: a background job runs only when none waits.
            auto job = std::move(background_.front());
            background_.pop_front();
            running_ = true;
            lock.unlock();
            try {
                job();
            } catch (...) {
                // Only something not prepared: what is asked for is done anew.
            }
            job = nullptr;
            lock.lock();
            running_ = false;
            changed_.notify_all();
            continue;
        }
        Work work = std::move(*pending_);
        // Moving the function out leaves the optional engaged, so it needs an explicit reset to
        // count as empty.
        pending_.reset();
        const uint64_t id = pendingId_;
        running_ = runningRequest_ = true;
        runningId_ = id;
        lock.unlock();
        Completion done;
        try {
            done = work();
        } catch (...) {
            done = [e = std::current_exception()] { std::rethrow_exception(e); };
        }
        work = nullptr; // what the work held goes on this thread, now
        // Counted as undelivered before the running flags are cleared, so busy() has no false gap
        // between the two.
        queueDelivery(id, std::move(done));
        lock.lock();
        running_ = runningRequest_ = false;
        changed_.notify_all();
    }
}

void LatestWork::deliver(uint64_t id, const Completion& done) {
    --undelivered_;
    struct IdleCheck {
        LatestWork* self;
        ~IdleCheck() {
            if (!self->busy()) emit self->idle();
        }
    } check{this}; // also when the completion throws
    // Ids up to the cancel mark are dropped: after a cancel at 5, completions 1 to 5 do nothing
    // and 6 can land.
    if (id <= droppedUpTo_ || !done) return;
    if (delivery_ == Delivery::NewestOnly && id != posted_) return;
    done();
}

void LatestWork::cancel() {
    std::lock_guard lock(mutex_);
    pending_.reset();
    droppedUpTo_ = posted_.load();
}

void LatestWork::cancelAndWait() {
    cancel();
    std::unique_lock lock(mutex_);
    // Tests running_, not runningRequest_, so a background job in progress is waited for as well.
    changed_.wait(lock, [this] { return !running_; });
}

bool LatestWork::superseded() const {
    const uint64_t id = runningId_;
    return id != posted_ || id <= droppedUpTo_;
}

bool LatestWork::requestWaiting() const {
    std::lock_guard lock(mutex_);
    return pending_.has_value();
}

bool LatestWork::busy() const {
    std::lock_guard lock(mutex_);
    return pending_.has_value() || runningRequest_ || undelivered_.load() > 0;
}

} // namespace tavorn
