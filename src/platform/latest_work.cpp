#include "platform/latest_work.h"

#include <exception>

namespace tavorn {

LatestWork::LatestWork(QObject* parent) : QObject(parent) {}

LatestWork::~LatestWork() {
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

void LatestWork::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || pending_; });
        if (stop_) return;
        Work work = std::move(*pending_);
        pending_.reset();
        const uint64_t id = pendingId_;
        running_ = true;
        lock.unlock();
        Completion done;
        try {
            done = work();
        } catch (...) {
            done = [e = std::current_exception()] { std::rethrow_exception(e); };
        }
        work = nullptr; // what the work held goes on this thread, now
        ++undelivered_;
        QMetaObject::invokeMethod(this, [this, id, done = std::move(done)] { deliver(id, done); }, Qt::QueuedConnection);
        lock.lock();
        running_ = false;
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
    if (id > droppedUpTo_ && done) done();
}

void LatestWork::cancel() {
    std::lock_guard lock(mutex_);
    pending_.reset();
    droppedUpTo_ = posted_;
}

void LatestWork::cancelAndWait() {
    cancel();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !running_; });
}

bool LatestWork::busy() const {
    std::lock_guard lock(mutex_);
    return pending_.has_value() || running_ || undelivered_.load() > 0;
}

} // namespace tavorn
