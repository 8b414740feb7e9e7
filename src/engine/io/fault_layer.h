// A file layer for tests that fails the way disks and file systems fail: a write that fails, a
// write that stops half-way, a disk that fills up, a read that fails, or a process that dies
// before a write. Files opened through it pass everything else on to another layer (the OS's).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/io/file.h"

namespace engine::io {

enum class Fault : std::uint8_t {
    None,
    FailWrite,   // the armed write fails and writes nothing
    ShortWrite,  // the armed write puts the first half of its bytes in the file, then fails
    DiskFull,    // from the armed write on no file grows: a write past the end puts what fits
                 // inside the file and fails, a truncate that grows fails
    WritesFail,  // the armed write and every one after it fail (a device gone)
    FailRead,    // the armed read fails
    Kill,        // the process ends (exit status 86) just before the armed write
    Stop,        // just before the armed write the process says "stopped" on standard error
                 // and waits, for a kill from outside
};

class FaultLayer final : public FileLayer {
public:
    explicit FaultLayer(FileLayer& inner = osFileLayer());
    ~FaultLayer() override;
    FaultLayer(const FaultLayer&) = delete;
    FaultLayer& operator=(const FaultLayer&) = delete;

    // Arms FAULT at the N-th write (the N-th read for FailRead) from now on, 1 being the next;
    // the counts start again at 0.
    void arm(Fault fault, int n);
    void disarm() { arm(Fault::None, 0); }
    // Writes (truncates and renames included) and reads through the layer since the last arm.
    int writes() const;
    int reads() const;
    // Whether the armed fault has struck.
    bool fired() const;

    Result<std::unique_ptr<FileBackend>> open(const std::string& path, Access access,
                                              bool denyOthers) override;
    FileNames* names() override { return m_inner.names(); }
    // A rename counts as a write: it fails as a failed write does, and a kill strikes before it.
    Status beforeRename(const std::string& from) override;

    struct State;

private:
    FileLayer& m_inner;
    std::shared_ptr<State> m_state;
};

}  // namespace engine::io
