// Tests: another program holding one byte of a file with a plain fcntl lock, as a program that
// knows nothing of this engine would, until the test lets it go.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace engine::index::testing {

class HeldByte {
public:
    // Forks a child that takes a write lock on byte OFFSET of PATH and keeps it until released.
    HeldByte(const std::string& path, off_t offset) {
        int ready[2], release[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(release) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            int fd = ::open(path.c_str(), O_RDWR);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = offset;
            fl.l_len = 1;
            char c = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 1 : 0;
            if (::write(ready[1], &c, 1) != 1) ::_exit(2);
            // Holds the byte until the parent closes its end of the pipe.
            while (::read(release[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char c = 0;
        m_held = m_child > 0 && ::read(ready[0], &c, 1) == 1 && c == 1;
        ::close(ready[0]);
    }
    HeldByte(const HeldByte&) = delete;
    HeldByte& operator=(const HeldByte&) = delete;
    ~HeldByte() { (void)release(); }

    // Whether the child got the lock.
    bool held() const { return m_held; }

    // Lets go and waits for the child; true when it ended cleanly.
    bool release() {
        if (m_release >= 0) {
            ::close(m_release);
            m_release = -1;
        }
        if (m_child <= 0) return false;
        int status = 0;
        bool clean = ::waitpid(m_child, &status, 0) == m_child && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
        m_child = -1;
        return clean;
    }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_held = false;
};

}  // namespace engine::index::testing
