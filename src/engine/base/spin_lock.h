// A lock for short critical sections, usable with std::lock_guard. It needs nothing but
// std::atomic, so it builds where the thread model has no std::mutex (the Windows cross build).
#pragma once

#include <atomic>

namespace engine {

class SpinLock {
public:
    void lock() noexcept {
        while (m_flag.test_and_set(std::memory_order_acquire)) {
        }
    }
    void unlock() noexcept { m_flag.clear(std::memory_order_release); }

private:
    std::atomic_flag m_flag = ATOMIC_FLAG_INIT;
};

}  // namespace engine
