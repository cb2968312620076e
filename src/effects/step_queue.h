#pragma once
// Runs a window's operations one after another, in the order the user asked
// for them. A step runs on the user-interface thread; a step may hand a long
// computation to a worker thread, and the steps behind it wait for it while the
// window keeps serving events under the busy cursor. So input that arrives
// during a long operation is neither lost nor applied twice.

#include <QObject>

#include <deque>
#include <functional>
#include <thread>

namespace tavorn {

class StepQueue : public QObject {
    Q_OBJECT
public:
    explicit StepQueue(QObject* parent = nullptr);
    ~StepQueue() override; // waits for a running computation

    // Runs the step now when nothing is running or waiting, else after those.
    void post(std::function<void()> step);
    // From inside a step: `work` runs on a worker thread, then `done` on this
    // thread; later steps wait until `done` has run. `work` must not throw and
    // must touch nothing the user-interface thread changes meanwhile.
    void runInBackground(std::function<void()> work, std::function<void()> done);
    // Drops the waiting steps and the completion of a running computation.
    void clear();

    bool busy() const { return running_ || !pending_.empty() || draining_; }

signals:
    // Nothing running and nothing waiting any more.
    void idle();

private:
    void drain();
    void finish(unsigned job, std::function<void()> done);
    void setBusyCursor(bool on);

    std::deque<std::function<void()>> pending_;
    bool running_ = false, draining_ = false, cursorSet_ = false;
    unsigned job_ = 0, dropped_ = 0;
    std::thread worker_;
};

} // namespace tavorn
