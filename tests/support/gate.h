#pragma once
// Holds background work until the test opens it, so what the test posts
// meanwhile is sure to arrive while the work runs; no sleep guesses a length.
// Opened on destruction too: a failed test never leaves a worker blocked.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tavorn::test {

class Gate {
public:
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    ~Gate() { open(); }

    void open() {
        {
            std::lock_guard lock(state_->mutex);
            state_->open = true;
        }
        state_->opened.notify_all();
    }
    // Work that waits until open(); it may outlive the gate.
    std::function<void()> passage() const {
        return [state = state_] {
            std::unique_lock lock(state->mutex);
            state->opened.wait(lock, [&] { return state->open; });
        };
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace tavorn::test
