/*
 * Implements the platform seams with dlopen, standard error and members owned by PosixHost. The
 * loader's directory is found once, when PosixHost is constructed, from the path of the binary
 * containing this code; load then builds file paths from it.
 */
#include "reportcontainer/posix/posix_host.h"

#include <dlfcn.h>

#include <cstdio>

namespace reportcontainer {

namespace {

class PosixLibrary final : public Library {
public:
    explicit PosixLibrary(void* handle) : m_handle(handle) {}
    // Function pointers obtained from symbol must not be called after this.
    ~PosixLibrary() override { ::dlclose(m_handle); }
    PosixLibrary(const PosixLibrary&) = delete;
    PosixLibrary& operator=(const PosixLibrary&) = delete;

    AnyFunction symbol(const char* name) override {
        return reinterpret_cast<AnyFunction>(::dlsym(m_handle, name));
    }

private:
    void* m_handle;
};

std::string toUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Joins a surrogate pair into one code point, consuming the second unit through ++i: D83D
        // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            // Message lines are separated by a lone carriage return, which on a terminal would
            // make them overwrite each other.
            out += static_cast<char>(c == u'\r' ? u'\n' : c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

PosixLibraryLoader::PosixLibraryLoader(std::string directory) : m_directory(std::move(directory)) {}

std::unique_ptr<Library> PosixLibraryLoader::load(std::string_view dllName) {
    std::string base(dllName);
    if (const auto dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
    const std::string path = m_directory + "/" + base + ".so";
    // RTLD_NOW makes unresolved functions fail here, as a null handle, rather than at a later
    // call; RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded
    // later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    return std::make_unique<PosixLibrary>(handle);
}

std::string containerLibraryDirectory() {
    Dl_info info{};
    // Looks up this function's own address to learn which binary contains it; dladdr returns 0 on
    // failure.
    if (::dladdr(reinterpret_cast<void*>(&containerLibraryDirectory), &info) == 0 ||
        info.dli_fname == nullptr) {
        return ".";
    }
    std::string path(info.dli_fname);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void StderrMessageSink::show(std::u16string_view title, std::u16string_view text) {
    std::fprintf(stderr, "[%s]\n%s\n", toUtf8(title).c_str(), toUtf8(text).c_str());
}

PosixHost::PosixHost() : m_loader(containerLibraryDirectory()) {}

Host PosixHost::host() {
    // The Host borrows pointers to members, so this object must outlive its users. The lock is not
    // part of it and is fetched through engineLock.
    return Host{&m_loader, &m_printers, &m_messages, &m_codec, &m_byteStrings};
}

}  // namespace reportcontainer
