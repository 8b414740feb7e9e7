#include "engine/index/index_header.h"

#include <cstring>

#include "engine/index/bytes.h"

namespace engine::index {

Error corruptIndex(std::string_view file, std::string_view detail) {
    return makeErrorDetail(err::kIndexMismatch, file, detail);
}

Result<IndexHeader> parseHeader(std::span<const std::uint8_t> b, std::string_view file) {
    if (b.size() < kHeaderSize) return corruptIndex(file, "index header is short");
    IndexHeader h;
    h.root = readLe32(&b[0]);
    h.freeList = readLe32(&b[4]);
    h.version = readBe32(&b[8]);
    h.keyLength = readLe16(&b[12]);
    h.options = b[14];
    h.signature = b[15];
    if (h.keyLength < 1 || h.keyLength > kMaxKeyLength) {
        return corruptIndex(file, "key length " + std::to_string(h.keyLength) + " out of range");
    }
    const char* coll = reinterpret_cast<const char*>(&b[494]);
    h.collation.assign(coll, strnlen(coll, 8));
    h.descending = readLe16(&b[502]) == 1;
    std::uint32_t forOff = readLe16(&b[504]);
    std::uint32_t forLen = readLe16(&b[506]);
    std::uint32_t keyOff = readLe16(&b[508]);
    std::uint32_t keyLen = readLe16(&b[510]);
    auto poolText = [&](std::uint32_t off, std::uint32_t len, std::string& out) {
        if (len == 0) return true;
        if (off >= 512 || len > 512 - off) return false;
        const char* p = reinterpret_cast<const char*>(&b[512 + off]);
        out.assign(p, strnlen(p, len));
        return true;
    };
    if (!poolText(keyOff, keyLen, h.keyExpression) || !poolText(forOff, forLen, h.forExpression)) {
        return corruptIndex(file, "expression pool out of bounds");
    }
    return h;
}

std::array<std::uint8_t, kHeaderSize> serializeHeader(const IndexHeader& h) {
    std::array<std::uint8_t, kHeaderSize> b{};
    writeLe32(&b[0], h.root);
    writeLe32(&b[4], h.freeList);
    writeBe32(&b[8], h.version);
    writeLe16(&b[12], static_cast<std::uint16_t>(h.keyLength));
    b[14] = h.options;
    b[15] = h.signature;
    if (!h.machine()) {
        std::memcpy(&b[494], h.collation.data(), std::min<std::size_t>(8, h.collation.size()));
    }
    writeLe16(&b[502], h.descending ? 1 : 0);
    std::size_t keyLen = std::min<std::size_t>(h.keyExpression.size(), 510);
    std::size_t forLen = std::min<std::size_t>(h.forExpression.size(), 510 - keyLen);
    std::memcpy(&b[512], h.keyExpression.data(), keyLen);
    std::memcpy(&b[512 + keyLen + 1], h.forExpression.data(), forLen);
    writeLe16(&b[504], static_cast<std::uint16_t>(keyLen + 1));
    writeLe16(&b[506], static_cast<std::uint16_t>(forLen + 1));
    writeLe16(&b[508], 0);
    writeLe16(&b[510], static_cast<std::uint16_t>(keyLen + 1));
    return b;
}

}  // namespace engine::index
