#include "sample/scratch_installation.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace sample {

namespace fs = std::filesystem;

namespace {

std::string scratchPath(const std::string& name) {
    return (fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()))).string();
}

struct Written {
    std::mutex lock;
    std::map<std::string, std::string> dirs;  // by name
    ~Written() {
        for (const auto& [name, dir] : dirs) {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    }
};

}  // namespace

const std::string& scratchInstallation(const std::string& name, const InstallationOptions& options,
                                       const std::function<void(const engine::Status&)>& failed) {
    static Written written;
    std::lock_guard guard(written.lock);
    auto it = written.dirs.find(name);
    if (it != written.dirs.end()) return it->second;
    std::string dir =
        (fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()))).string();
    std::error_code ec;
    fs::remove_all(dir, ec);
    engine::Status s = writeInstallation(dir, options);
    if (!s.ok() && failed) failed(s);
    return written.dirs.emplace(name, std::move(dir)).first->second;
}

std::string copyInstallation(const std::string& from, const std::string& name) {
    std::string dir = scratchPath(name);
    fs::remove_all(dir);
    fs::copy(from, dir, fs::copy_options::recursive);
    return dir;
}

}  // namespace sample
