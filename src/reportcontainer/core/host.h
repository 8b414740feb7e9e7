// The seams between the container and its platform: engine libraries, printers, the message
// box, the ANSI code page, counted byte strings and a lock. Each platform supplies one set (win/,
// posix/); tests supply fakes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace reportcontainer {

// Any exported function; cast to the entry point's own type before calling.
using AnyFunction = void (*)();

// A loaded library. Closing it is the destructor's job.
class Library {
public:
    virtual ~Library() = default;
    // nullptr when the library has no such export.
    virtual AnyFunction symbol(const char* name) = 0;
};

class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    // Loads the library known on Windows as dllName ("crpe32.dll"); nullptr when it cannot.
    virtual std::unique_ptr<Library> load(std::string_view dllName) = 0;
};

struct PrinterNames {
    std::u16string driver;
    std::u16string device;
    std::u16string port;
};

class PrinterSource {
public:
    virtual ~PrinterSource() = default;
    virtual int printerCount() = 0;
    // Driver, device and port of the default printer (empty texts when there is none).
    virtual PrinterNames defaultPrinter() = 0;
};

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Shows a message box with an OK button and no icon; returns once the user has closed it.
    virtual void show(std::u16string_view title, std::u16string_view text) = 0;
};

// The ANSI code page in which texts reach the engine.
class AnsiCodec {
public:
    virtual ~AnsiCodec() = default;
    // Characters the code page lacks become its default character.
    virtual std::string toAnsi(std::u16string_view text) const = 0;
    virtual std::u16string fromAnsi(std::string_view bytes) const = 0;
};

// Counted byte strings, for texts the engine takes by reference: the byte length in the four
// bytes before the text and two NUL bytes after it, the platform's own layout for ANSI byte
// strings. Such a buffer reads correctly both as a NUL-terminated string and as a counted one.
class ByteStrings {
public:
    virtual ~ByteStrings() = default;
    // A copy of length bytes (which may hold NULs); nullptr when out of memory.
    virtual char* allocate(const char* bytes, std::uint32_t length) = 0;
    // Frees what allocate returned; nullptr is ignored.
    virtual void release(char* text) = 0;
};

// Mutual exclusion between the threads of the process.
class Lock {
public:
    virtual ~Lock() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

// Holds a Lock for the scope.
class LockHold {
public:
    explicit LockHold(Lock& lock) : m_lock(lock) { m_lock.lock(); }
    ~LockHold() { m_lock.unlock(); }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;

private:
    Lock& m_lock;
};

// Borrowed seams; each must outlive the objects given the Host.
struct Host {
    LibraryLoader* loader = nullptr;
    PrinterSource* printers = nullptr;
    MessageSink* messages = nullptr;
    const AnsiCodec* codec = nullptr;
    ByteStrings* byteStrings = nullptr;
};

}  // namespace reportcontainer
