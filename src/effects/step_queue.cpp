#include "effects/step_queue.h"

#include <QApplication>
#include <QCursor>

namespace tavorn {

namespace {

struct Unset {
    bool& flag;
    ~Unset() { flag = false; }
};

} // namespace

StepQueue::StepQueue(QObject* parent) : QObject(parent) {}

StepQueue::~StepQueue() {
    if (worker_.joinable()) worker_.join();
    setBusyCursor(false);
}

void StepQueue::post(std::function<void()> step) {
    pending_.push_back(std::move(step));
    if (!running_ && !draining_) drain();
}

void StepQueue::drain() {
    // A step that shows a message runs a nested event loop: steps posted then
    // join the queue instead of running inside this one.
    draining_ = true;
    {
        // A step that throws goes on to the program's handler; the queue stays usable.
        Unset guard{draining_};
        while (!running_ && !pending_.empty()) {
            auto step = std::move(pending_.front());
            pending_.pop_front();
            step();
        }
    }
    setBusyCursor(running_);
    if (!busy()) emit idle();
}

void StepQueue::runInBackground(std::function<void()> work, std::function<void()> done) {
    running_ = true;
    setBusyCursor(true);
    if (worker_.joinable()) worker_.join();
    const unsigned job = ++job_;
    worker_ = std::thread([this, job, work = std::move(work), done = std::move(done)]() mutable {
        work();
        QMetaObject::invokeMethod(
            this, [this, job, done = std::move(done)]() mutable { finish(job, std::move(done)); },
            Qt::QueuedConnection);
    });
}

void StepQueue::finish(unsigned job, std::function<void()> done) {
    running_ = false;
    if (draining_) {
        if (job > dropped_) done();
        return;
    }
    // The completion may show a message: what arrives meanwhile waits its turn.
    draining_ = true;
    {
        Unset guard{draining_};
        if (job > dropped_) done();
    }
    drain();
}

void StepQueue::clear() {
    pending_.clear();
    dropped_ = job_;
}

void StepQueue::setBusyCursor(bool on) {
    if (on == cursorSet_) return;
    cursorSet_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

} // namespace tavorn
