/*
 * Translates between the 1024-byte on-disk header and an IndexHeader, one function for each
 * direction. Both sides use the same offset constants and byte-order helpers, so a change to a
 * field's place or width has to be made in the pair. Reading checks the size first, then the key
 * length and the expression pool, and gives up with a corrupt-index error that names the file.
 * Writing starts from a zeroed buffer, so reserved bytes, padding and string terminators need no
 * code of their own.
 */
#include "engine/index/index_header.h"

#include <cstring>

#include "engine/index/bytes.h"

namespace engine::index {

Error corruptIndex(std::string_view file, std::string_view detail) {
    return makeErrorDetail(err::kIndexMismatch, file, detail);
}

Result<IndexHeader> parseHeader(std::span<const std::uint8_t> b, std::string_view file) {
    // Every later read indexes the span directly, so this check has to come first. Bytes past the
    // first 1024 are ignored.
    if (b.size() < kHeaderSize) return corruptIndex(file, "index header is short");
    IndexHeader h;
    h.root = readLe32(&b[header::kRoot]);
    h.freeList = readLe32(&b[header::kFreeList]);
    h.version = readBe32(&b[header::kChangeCounter]);
    h.keyLength = readLe16(&b[header::kKeyLength]);
    h.options = b[header::kOptions];
    h.signature = b[header::kSignature];
    if (h.keyLength < 1 || h.keyLength > kMaxKeyLength) {
        return corruptIndex(file, "key length " + std::to_string(h.keyLength) + " out of range");
    }
    const char* coll = reinterpret_cast<const char*>(&b[header::kCollation]);
    // The field has no terminator when a name fills all 8 bytes, so the scan is bounded. All zeros
    // give an empty string, which counts as MACHINE.
    h.collation.assign(coll, strnlen(coll, header::kCollationSize));
    h.descending = readLe16(&b[header::kDescending]) == 1;
    std::uint32_t forOff = readLe16(&b[header::kForOffset]);
    std::uint32_t forLen = readLe16(&b[header::kForLength]);
    std::uint32_t keyOff = readLe16(&b[header::kKeyOffset]);
    std::uint32_t keyLen = readLe16(&b[header::kKeyExprLength]);
    auto poolText = [&](std::uint32_t off, std::uint32_t len, std::string& out) {
        if (len == 0) return true;
        // The offset is tested first so that the subtraction can't wrap. With offset 500, a length
        // of 12 is accepted and 13 is refused.
        if (off >= header::kPoolSize || len > header::kPoolSize - off) return false;
        const char* p = reinterpret_cast<const char*>(&b[header::kPool + off]);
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
    writeLe32(&b[header::kRoot], h.root);
    writeLe32(&b[header::kFreeList], h.freeList);
    writeBe32(&b[header::kChangeCounter], h.version);
    writeLe16(&b[header::kKeyLength], static_cast<std::uint16_t>(h.keyLength));
    b[header::kOptions] = h.options;
    b[header::kSignature] = h.signature;
    // MACHINE is stored as zeros, so a header that names it comes back from parseHeader with an
    // empty collation.
    if (!h.machine()) {
        std::memcpy(&b[header::kCollation], h.collation.data(),
                    std::min(header::kCollationSize, h.collation.size()));
    }
    writeLe16(&b[header::kDescending], h.descending ? 1 : 0);
    // Two pool bytes are held back for the terminators. Key NAME with FOR VIP puts the key at 0
    // with length 5 and the FOR text at 5 with length 4; an empty FOR gives length 1.
    std::size_t keyLen = std::min<std::size_t>(h.keyExpression.size(), header::kPoolSize - 2);
    std::size_t forLen =
        std::min<std::size_t>(h.forExpression.size(), header::kPoolSize - 2 - keyLen);
    std::memcpy(&b[header::kPool], h.keyExpression.data(), keyLen);
    std::memcpy(&b[header::kPool + keyLen + 1], h.forExpression.data(), forLen);
    writeLe16(&b[header::kForOffset], static_cast<std::uint16_t>(keyLen + 1));
    writeLe16(&b[header::kForLength], static_cast<std::uint16_t>(forLen + 1));
    writeLe16(&b[header::kKeyOffset], 0);
    writeLe16(&b[header::kKeyExprLength], static_cast<std::uint16_t>(keyLen + 1));
    return b;
}

}  // namespace engine::index
