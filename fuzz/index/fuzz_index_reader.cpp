// libFuzzer target: an index file of arbitrary bytes is opened, every tag walked both ways and
// seeked, and keys inserted and removed; anything but the engine's errors is a finding. The file
// lives in memory. A walk stops after as many steps as the file could hold keys (a damaged
// sibling chain may go round for ever; the walk's own bound is for the engine's callers).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/io/memory_layer.h"

namespace {

using engine::index::Cursor;
using engine::index::IndexFile;
using engine::index::TagTree;

engine::io::MemoryLayer& memory() {
    static engine::io::MemoryLayer layer(std::uint64_t{4} << 20);
    static engine::io::ScopedFileLayer scoped(layer);
    return layer;
}

// Steps of a walk: more than the keys a file of SIZE bytes holds (a key takes 3 bytes at least).
int stepsFor(std::size_t size) { return static_cast<int>(size / 3) + 64; }

void exercise(TagTree& tree, bool write, int steps) {
    for (std::uint8_t pad : {std::uint8_t{0x20}, std::uint8_t{0x00}}) {
        tree.setPad(pad);
        Cursor c;
        std::vector<std::uint8_t> firstKey;
        // Keys met on the way, sought again in order below as a walk of related records seeks
        // them (from the leaf the cursor keeps).
        std::vector<std::vector<std::uint8_t>> met;
        if (!tree.first(c).ok()) return;
        for (int n = 0; c.valid() && n < steps; ++n) {
            if (firstKey.empty()) firstKey.assign(c.key().begin(), c.key().end());
            if (n % 3 == 0 && met.size() < 256) met.emplace_back(c.key().begin(), c.key().end());
            if (!tree.next(c).ok()) break;
        }
        for (const auto& key : met) {
            if (!tree.seek(c, key, 0).ok()) break;
            (void)tree.seek(c, key, 0xFFFFFFFF);
        }
        if (!tree.last(c).ok()) return;
        for (int n = 0; c.valid() && n < steps; ++n) {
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
    const std::string path = "/fuzz/t.cdx";
    memory().clear();
    memory().put(path, {data, size});
    const engine::io::ClearAfter cleared(memory());
    bool write = size > 0 && (data[0] & 1);
    auto f = IndexFile::open(path, !write);
    if (f.ok()) {
        for (int i = 0; i < (*f)->tagCount() && i < 16; ++i)
            exercise((*f)->tag(i), write, stepsFor(size));
    }

    return 0;
}
