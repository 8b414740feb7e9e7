// The copy out of a file's view and the comparison with it, guarded against the file being
// cut short (view_copy.h).
//
// POSIX: a load from a page of a shared mapping past the file's end raises SIGBUS in the
// thread that made it. A handler of the process, installed with the first copy, jumps back
// out of the copy when the thread is inside one (a flag of the thread says so); any other
// SIGBUS gets the action that was in place before ours (the default: the process stops), by
// putting that action back and returning, so the load faults again under it. The copy is a
// plain memcpy (memcmp) between the jump buffer and the flag's reset: nothing with a destructor
// lies in between, so the jump skips no clean-up. The jump buffer keeps no signal mask (sigsetjmp's
// second argument 0: no system call per copy); after a jump SIGBUS, blocked while its handler
// ran, is unblocked again.
//
// Windows: no view is made there (file_windows.cpp reads through the file), so the copy is
// never asked for a view; it copies plainly.
#include "engine/io/view_copy.h"

#include <atomic>
#include <cstring>

#ifndef _WIN32
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <mutex>
#endif

namespace engine::io {

#ifndef _WIN32
namespace {

thread_local sigjmp_buf* tCopying = nullptr;
struct sigaction gBefore {};

void onBusError(int sig, siginfo_t* info, void* context) {
    (void)info;
    (void)context;
    if (sigjmp_buf* jump = tCopying) {
        tCopying = nullptr;
        siglongjmp(*jump, 1);
    }
    // Not a copy of ours: the earlier action, for the load that faults again on return.
    ::sigaction(sig, &gBefore, nullptr);
}

void installHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &gBefore);
    });
}

// Runs LOAD, which reads from a view; false when a load past the file's end faulted.
template <typename Load>
bool guarded(Load&& load) {
    installHandler();
    sigjmp_buf jump;
    if (sigsetjmp(jump, 0) != 0) {
        sigset_t bus;
        sigemptyset(&bus);
        sigaddset(&bus, SIGBUS);
        ::pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
        return false;
    }
    tCopying = &jump;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    load();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tCopying = nullptr;
    return true;
}

}  // namespace

bool copyFromView(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    return guarded([&] { std::memcpy(dst, src, n); });
}

bool viewEquals(const std::uint8_t* mine, const std::uint8_t* src, std::size_t n, bool& faulted) {
    bool same = false;
    faulted = !guarded([&] { same = std::memcmp(mine, src, n) == 0; });
    return same;
}

#else

bool copyFromView(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(dst, src, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return true;
}

bool viewEquals(const std::uint8_t* mine, const std::uint8_t* src, std::size_t n, bool& faulted) {
    faulted = false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return std::memcmp(mine, src, n) == 0;
}

#endif

}  // namespace engine::io
