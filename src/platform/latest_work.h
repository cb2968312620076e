#pragma once
// One worker thread for a stream of requests of which only the newest
// matters, such as the quality knob being dragged. A request made while
// another runs waits, replacing any request still waiting, so the worker
// always goes on with the newest; a replaced request never runs. What a
// request returns runs afterwards on the interface thread, in order.

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tavorn {

class LatestWork : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void()>;
    // Runs on the worker thread; an exception it throws is rethrown on the
    // interface thread in place of its completion.
    using Work = std::function<Completion()>;

    explicit LatestWork(QObject* parent = nullptr);
    ~LatestWork() override; // cancels and waits

    void post(Work work);
    // Drops the waiting request and the completions of everything posted so
    // far: nothing posted before runs afterwards or lands.
    void cancel();
    // cancel(), and returns once the running request has finished.
    void cancelAndWait();
    // A request waiting or running, or a completion not yet run.
    bool busy() const;

signals:
    // The last completion has run and nothing waits.
    void idle();

private:
    void loop();
    void deliver(uint64_t id, const Completion& done);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Work> pending_;
    uint64_t pendingId_ = 0;
    bool running_ = false, stop_ = false;
    std::atomic<int> undelivered_{0};
    uint64_t posted_ = 0, droppedUpTo_ = 0; // interface thread only
    std::thread thread_;
};

} // namespace tavorn
