#pragma once
// One worker thread for a stream of requests of which only the newest
// matters, such as the quality knob being dragged. A request made while
// another runs waits, replacing any request still waiting, so the worker
// always goes on with the newest; a replaced request never runs. What a
// request returns runs afterwards on the interface thread, in order; with
// Delivery::NewestOnly, only while no newer request has been posted, so a
// window never shows a stale result.

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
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

    enum class Delivery { Every, NewestOnly };

    explicit LatestWork(QObject* parent = nullptr, Delivery delivery = Delivery::Every);
    ~LatestWork() override; // cancels and waits

    void post(Work work);
    // A request answered at once (a cache hit): `done` lands as the newest
    // request's would, ahead of what the worker is busy with.
    void postAnswered(Completion done);
    // From the running request: `done` lands now, ahead of the request's own
    // completion, by the same rule.
    void interim(Completion done);
    // Work wanted but not asked for (preparing what the user may ask next):
    // run in order on the same worker whenever no request waits, with no
    // completion; dropped by clearBackground().
    void postBackground(std::function<void()> job);
    void clearBackground();
    // Drops the waiting request and the completions of everything posted so
    // far: nothing posted before runs afterwards or lands.
    void cancel();
    // cancel(), and returns once the running request has finished.
    void cancelAndWait();
    // A request waiting or running, or a completion not yet run (background
    // jobs do not count).
    bool busy() const;
    // From the running request: a newer one has been posted, or cancel()
    // called, since it was posted; a long request stops early on it.
    bool superseded() const;
    // A request waits for the worker: a long background job stops early on it.
    bool requestWaiting() const;

signals:
    // The last completion has run and nothing waits.
    void idle();

private:
    void loop();
    void queueDelivery(uint64_t id, Completion done);
    void deliver(uint64_t id, const Completion& done);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Work> pending_;
    std::deque<std::function<void()>> background_;
    uint64_t pendingId_ = 0;
    bool running_ = false, runningRequest_ = false, stop_ = false;
    const Delivery delivery_;
    std::atomic<int> undelivered_{0};
    std::atomic<uint64_t> posted_{0}, droppedUpTo_{0}; // written on the interface thread only
    std::atomic<uint64_t> runningId_{0};
    std::thread thread_;
};

} // namespace tavorn
