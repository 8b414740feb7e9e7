/*
 * Passes file work on to another layer and makes one armed fault strike at a chosen read or write.
 * The layer and the files it opens share one State, so the counts run across all those files, and
 * the state lives as long as any holder does. Writes, truncates and renames go through
 * countWriteIn, which counts and decides under the lock; the caller then acts out the fault it
 * gets back. Reads have their own count, checked in readAt. Arming replaces the fault and restarts
 * both counts, for files already open too.
 */
#include "engine/io/fault_layer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "engine/base/spin_lock.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace engine::io {

// The mutex guards every other field. The counts are raised before they are compared with `at`, so
// 1 means the next operation.
struct FaultLayer::State {
    SpinLock mutex;
    Fault fault = Fault::None;
    int at = 0;
    int writes = 0;
    int reads = 0;
    bool fired = false;
};

namespace {

constexpr int kKillStatus = 86;

// Ends the process at once, as a kill does: no exit handlers, the system closes its handles
// and lets go of its locks. (Windows: the way Task Manager ends a process.)
[[noreturn]] void killProcess() {
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), kKillStatus);
#endif
    // On Windows this is reached only if TerminateProcess returns; elsewhere it is what ends the
    // process, without atexit handlers or static destructors.
    std::_Exit(kKillStatus);
}

// Waits for ever, holding what the process holds, for the test to end it from outside.
[[noreturn]] void stopProcess() {
    std::fputs("stopped\n", stderr);
    // The loop below never returns, so the word has to be out before it starts.
    std::fflush(stderr);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Sets the thread's last OS error as well, so callers that look at File::lastOsError see the
// simulated failure. WHAT goes into the message only when the code is not ENOSPC.
Error faultError(const std::string& path, int osErr, std::string_view what) {
    setLastOsError(osErr);
    if (osErr == ENOSPC) return makeNoRoomError(path);
    return makeErrorDetail(err::kAccessDenied, path, std::string(what) + ": Input/output error");
}

// Counts a write; answers the fault that strikes it (None when none does).
Fault countWriteIn(FaultLayer::State& state) {
    Fault f = Fault::None;
    {
        std::lock_guard<SpinLock> lock(state.mutex);
        ++state.writes;
        f = state.fault;
        if (f == Fault::None || f == Fault::FailRead) return Fault::None;
        // These two last: armed at 3, writes 1 and 2 pass and 3, 4, 5 and so on are struck. The
        // other write faults strike number 3 alone.
        if (f == Fault::DiskFull || f == Fault::WritesFail) {
            if (state.writes < state.at) return Fault::None;
        } else if (state.writes != state.at) {
            return Fault::None;
        }
        state.fired = true;
    }
    // Acted on after the lock is released: a thread stopped while holding it would leave other
    // threads spinning on the state.
    if (f == Fault::Kill) killProcess();
    if (f == Fault::Stop) stopProcess();
    return f;
}

class FaultFile final : public FileBackend {
public:
    FaultFile(std::unique_ptr<FileBackend> inner, std::shared_ptr<FaultLayer::State> state,
              std::string path)
        : m_inner(std::move(inner)), m_state(std::move(state)), m_path(std::move(path)) {}

    Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        {
            std::lock_guard<SpinLock> lock(m_state->mutex);
            ++m_state->reads;
            if (m_state->fault == Fault::FailRead && m_state->reads == m_state->at) {
                m_state->fired = true;
                return faultError(m_path, EIO, "read");
            }
        }
        return m_inner->readAt(offset, out);
    }

    Status writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        Fault strike = countWrite();
        switch (strike) {
            case Fault::FailWrite:
            case Fault::WritesFail:
                return faultError(m_path, EIO, "write");
            // Half is rounded down: of 5 bytes 2 are written, of 1 byte none. The error is the
            // same whether or not the inner write succeeds.
            case Fault::ShortWrite: {
                (void)m_inner->writeAt(offset, data.first(data.size() / 2));
                return faultError(m_path, EIO, "write");
            }
            case Fault::DiskFull: {
                Result<std::uint64_t> size = m_inner->size();
                if (!size) return size.status();
                // A write that ends within the current size passes. With 100 bytes in the file, 20
                // bytes at 80 go through; 20 bytes at 90 put 10 in and then fail.
                if (offset + data.size() <= *size) break;
                // Without this check the subtraction would wrap for an offset past the end.
                if (offset < *size)
                    (void)m_inner->writeAt(offset,
                                           data.first(static_cast<std::size_t>(*size - offset)));
                return faultError(m_path, ENOSPC, "write");
            }
            // Only None gets here, since Kill and Stop do not return from countWrite.
            default:
                break;
        }
        return m_inner->writeAt(offset, data);
    }

    Result<std::uint64_t> size() override { return m_inner->size(); }

    Status truncate(std::uint64_t size) override {
        Fault strike = countWrite();
        if (strike == Fault::FailWrite || strike == Fault::ShortWrite ||
            strike == Fault::WritesFail)
            return faultError(m_path, EIO, "truncate");
        // Shrinking or keeping the size needs no room, so it still passes on a full disk.
        if (strike == Fault::DiskFull) {
            Result<std::uint64_t> now = m_inner->size();
            if (!now) return now.status();
            if (size > *now) return faultError(m_path, ENOSPC, "truncate");
        }
        return m_inner->truncate(size);
    }

    // Syncs and locks are not counted, so they do not shift the number at which a fault strikes.
    Status sync() override { return m_inner->sync(); }
    Result<bool> tryLock(std::uint64_t offset, std::uint64_t length, LockKind kind) override {
        return m_inner->tryLock(offset, length, kind);
    }
    Status lockWait(std::uint64_t offset, std::uint64_t length, LockKind kind) override {
        return m_inner->lockWait(offset, length, kind);
    }
    Status unlock(std::uint64_t offset, std::uint64_t length) override {
        return m_inner->unlock(offset, length);
    }
    Result<bool> lockedElsewhere(std::uint64_t offset, std::uint64_t length,
                                 LockKind kind) override {
        return m_inner->lockedElsewhere(offset, length, kind);
    }
    Result<bool> tryWholeFileLock(LockKind kind) override {
        return m_inner->tryWholeFileLock(kind);
    }
    void wholeFileUnlock() override { m_inner->wholeFileUnlock(); }
    FileIdentity identity() override { return m_inner->identity(); }

private:
    Fault countWrite() { return countWriteIn(*m_state); }

    std::unique_ptr<FileBackend> m_inner;
    std::shared_ptr<FaultLayer::State> m_state;
    std::string m_path;
};

}  // namespace

FaultLayer::FaultLayer(FileLayer& inner) : m_inner(inner), m_state(std::make_shared<State>()) {}
FaultLayer::~FaultLayer() = default;

void FaultLayer::arm(Fault fault, int n) {
    std::lock_guard<SpinLock> lock(m_state->mutex);
    m_state->fault = fault;
    m_state->at = n;
    m_state->writes = 0;
    m_state->reads = 0;
    m_state->fired = false;
}

int FaultLayer::writes() const {
    std::lock_guard<SpinLock> lock(m_state->mutex);
    return m_state->writes;
}

int FaultLayer::reads() const {
    std::lock_guard<SpinLock> lock(m_state->mutex);
    return m_state->reads;
}

// False after a run means the armed number was not reached.
bool FaultLayer::fired() const {
    std::lock_guard<SpinLock> lock(m_state->mutex);
    return m_state->fired;
}

Status FaultLayer::beforeRename(const std::string& from) {
    Fault strike = countWriteIn(*m_state);
    // A full disk does not stop a rename here, though the rename still uses up a number in the
    // write count.
    if (strike == Fault::None || strike == Fault::DiskFull) return m_inner.beforeRename(from);
    return faultError(from, EIO, "rename");
}

Result<std::unique_ptr<FileBackend>> FaultLayer::open(const std::string& path, Access access,
                                                      bool denyOthers) {
    Result<std::unique_ptr<FileBackend>> inner = m_inner.open(path, access, denyOthers);
    if (!inner) return inner.status();
    return std::unique_ptr<FileBackend>(
        std::make_unique<FaultFile>(std::move(*inner), m_state, path));
}

}  // namespace engine::io
