// libFuzzer target: an index file of arbitrary bytes is opened, every tag walked both ways and
// seeked, and keys inserted and removed; anything but the engine's errors is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/index/index_file.h"

namespace {

using engine::index::Cursor;
using engine::index::IndexFile;
using engine::index::TagTree;

void exercise(TagTree& tree, bool write) {
    for (std::uint8_t pad : {std::uint8_t{0x20}, std::uint8_t{0x00}}) {
        tree.setPad(pad);
        Cursor c;
        std::vector<std::uint8_t> firstKey;
        if (!tree.first(c).ok()) return;
        for (int n = 0; c.valid() && n < 100000; ++n) {
            if (firstKey.empty()) firstKey.assign(c.key().begin(), c.key().end());
            if (!tree.next(c).ok()) break;
        }
        if (!tree.last(c).ok()) return;
        for (int n = 0; c.valid() && n < 100000; ++n) {
            if (!tree.prev(c).ok()) break;
        }
        if (firstKey.empty()) firstKey.assign(tree.keyLength(), 'A');
        (void)tree.seek(c, firstKey, 0);
        (void)tree.seekLast(c, std::span(firstKey).first(firstKey.size() / 2));
        if (write) {
            (void)tree.insert(firstKey, 7);
            (void)tree.remove(firstKey, 7);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    int fd = memfd_create("kindex-fuzz", 0);
    if (fd < 0) return 0;
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    bool write = size > 0 && (data[0] & 1);
    auto f = IndexFile::open(path, !write);
    if (f.ok()) {
        for (int i = 0; i < (*f)->tagCount() && i < 16; ++i) exercise((*f)->tag(i), write);
    }
    close(fd);
    return 0;
}
