// The engine link shared by the objects of several apartments: a first call from two threads at
// once loads the library once.
#include "reportcontainer/core/engine_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "reportcontainer/core/engine_abi.h"
#include "reportcontainer/posix/posix_host.h"

namespace reportcontainer {
namespace {

using namespace std::chrono_literals;

std::atomic<int> g_opened{0};

std::int16_t KES_PE_API fakeOpenEngine() {
    ++g_opened;
    return 1;
}

class FakeLibrary final : public Library {
public:
    AnyFunction symbol(const char* name) override {
        if (std::strcmp(name, "PEOpenEngine") == 0) {
            return reinterpret_cast<AnyFunction>(&fakeOpenEngine);
        }
        return nullptr;
    }
};

// Holds every load until released, and counts how many run at once.
class GatedLoader final : public LibraryLoader {
public:
    std::unique_ptr<Library> load(std::string_view) override {
        std::unique_lock<std::mutex> hold(m_mutex);
        ++m_loads;
        ++m_inside;
        m_mostInside = std::max(m_mostInside, m_inside);
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_released; });
        --m_inside;
        return std::make_unique<FakeLibrary>();
    }
    // True once `count` loads run at the same time.
    bool waitInside(int count, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> hold(m_mutex);
        return m_changed.wait_for(hold, timeout, [&] { return m_inside >= count; });
    }
    void release() {
        const std::lock_guard<std::mutex> hold(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int loads() {
        const std::lock_guard<std::mutex> hold(m_mutex);
        return m_loads;
    }
    int mostInside() {
        const std::lock_guard<std::mutex> hold(m_mutex);
        return m_mostInside;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_loads = 0;
    int m_inside = 0;
    int m_mostInside = 0;
    bool m_released = false;
};

TEST(EngineLink, FirstCallsFromTwoThreadsLoadTheLibraryOnce) {
    GatedLoader loader;
    PosixLock lock;
    EngineLink link(loader, lock);
    g_opened = 0;

    Result16 first;
    Result16 second;
    std::thread a([&] { first = link.openEngine(); });
    ASSERT_TRUE(loader.waitInside(1, 10s));
    std::thread b([&] { second = link.openEngine(); });
    // The second caller must wait for the first load instead of starting one of its own.
    EXPECT_FALSE(loader.waitInside(2, 200ms));
    loader.release();
    a.join();
    b.join();

    EXPECT_EQ(loader.loads(), 1);
    EXPECT_EQ(loader.mostInside(), 1);
    EXPECT_TRUE(first.ok());
    EXPECT_TRUE(second.ok());
    EXPECT_EQ(first.value, 1);
    EXPECT_EQ(second.value, 1);
    EXPECT_EQ(g_opened, 2);

    // Found once, the entry point is kept: no further load.
    EXPECT_EQ(link.openEngine().value, 1);
    EXPECT_EQ(loader.loads(), 1);
}

TEST(EngineLink, ManyThreadsAtOnceAllReachTheEngine) {
    GatedLoader loader;
    loader.release();
    PosixLock lock;
    EngineLink link(loader, lock);
    g_opened = 0;

    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            ++ready;
            while (ready < kThreads) std::this_thread::yield();
            const Result16 r = link.openEngine();
            if (r.ok() && r.value == 1) ++succeeded;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(succeeded, kThreads);
    EXPECT_EQ(g_opened, kThreads);
    EXPECT_EQ(loader.loads(), 1);
}

}  // namespace
}  // namespace reportcontainer
