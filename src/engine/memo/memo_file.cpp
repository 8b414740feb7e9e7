#include "engine/memo/memo_file.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace engine::memo {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
void putBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr std::uint64_t kLockByteHigh = 0x40000000;

Error invalid(std::string_view path, const std::string& detail) {
    return makeErrorDetail(err::kMemoFileInvalid, path, detail);
}

}  // namespace

MemoFile::~MemoFile() { unlockAllocation(); }

Result<std::unique_ptr<MemoFile>> MemoFile::open(std::string_view path, dbf::MemoKind kind,
                                                 bool writable) {
    Result<io::File> f = io::File::open(path, writable ? io::Access::ReadWrite : io::Access::Read);
    if (!f) {
        if (f.error().number == err::kFileNotFound)
            return makeErrorDetail(err::kMemoFileInvalid, path, "memo file missing");
        return f.status();
    }
    std::unique_ptr<MemoFile> m(new MemoFile());
    m->m_file = std::move(*f);
    m->m_kind = kind;
    std::uint8_t head[24] = {};
    Result<std::size_t> n = m->m_file.readAt(0, head);
    if (!n) return n.status();
    if (*n < (kind == dbf::MemoKind::Fpt ? 8u : 4u))
        return invalid(path, "memo header of " + std::to_string(*n) + " bytes");
    switch (kind) {
        case dbf::MemoKind::Fpt:
            m->m_blockSize = static_cast<std::uint16_t>((head[6] << 8) | head[7]);
            if (m->m_blockSize == 0) return invalid(path, "block size 0");
            break;
        case dbf::MemoKind::Dbt3:
            m->m_blockSize = 512;
            break;
        case dbf::MemoKind::Dbt4: {
            std::uint16_t bs = static_cast<std::uint16_t>(head[20] | (head[21] << 8));
            m->m_blockSize = (*n >= 22 && bs >= 32) ? bs : 512;
            break;
        }
        case dbf::MemoKind::None:
            return invalid(path, "no memo kind");
    }
    return m;
}

Result<std::unique_ptr<MemoFile>> MemoFile::create(std::string_view path, dbf::MemoKind kind,
                                                   std::uint16_t blockSize) {
    if (kind != dbf::MemoKind::Fpt) blockSize = 512;
    if (blockSize == 0) blockSize = 64;
    Result<io::File> f = io::File::open(path, io::Access::Create);
    if (!f) return f.status();
    std::unique_ptr<MemoFile> m(new MemoFile());
    m->m_file = std::move(*f);
    m->m_kind = kind;
    m->m_blockSize = blockSize;
    std::uint32_t first = m->firstBlock();
    std::vector<std::uint8_t> head(static_cast<std::size_t>(first) * blockSize, 0);
    if (head.size() < kFptHeaderSize) head.resize(kFptHeaderSize, 0);
    if (kind == dbf::MemoKind::Fpt) {
        putBe32(head.data(), first);
        head[6] = static_cast<std::uint8_t>(blockSize >> 8);
        head[7] = static_cast<std::uint8_t>(blockSize);
    } else {
        putLe32(head.data(), first);
        if (kind == dbf::MemoKind::Dbt4) {
            head[20] = static_cast<std::uint8_t>(blockSize);
            head[21] = static_cast<std::uint8_t>(blockSize >> 8);
        }
    }
    KES_RETURN_IF_ERROR(m->m_file.writeAt(0, head));
    return m;
}

std::uint32_t MemoFile::firstBlock() const {
    if (m_kind != dbf::MemoKind::Fpt) return 1;
    return static_cast<std::uint32_t>((kFptHeaderSize + m_blockSize - 1) / m_blockSize);
}

std::uint32_t MemoFile::blocksFor(std::size_t length) const {
    std::size_t total = length + (m_kind == dbf::MemoKind::Dbt3 ? 2 : 8);
    return static_cast<std::uint32_t>((total + m_blockSize - 1) / m_blockSize);
}

Result<MemoBlock> MemoFile::read(std::uint32_t block) const {
    MemoBlock out;
    if (block == 0) return out;
    Result<std::uint64_t> sz = m_file.size();
    if (!sz) return sz.status();
    std::uint64_t pos = static_cast<std::uint64_t>(block) * m_blockSize;
    if (block < firstBlock() || pos >= *sz)
        return invalid(path(), "memo block " + std::to_string(block) + " out of range (file " +
                                   std::to_string(*sz) + " bytes)");
    if (m_kind == dbf::MemoKind::Dbt3) {
        // Text up to the first 0x1A (writers end it with two), bounded by the file.
        std::vector<std::uint8_t> chunk(4096);
        while (pos < *sz) {
            Result<std::size_t> n = m_file.readAt(pos, chunk);
            if (!n) return n.status();
            if (*n == 0) break;
            const void* eof = std::memchr(chunk.data(), 0x1A, *n);
            std::size_t take =
                eof ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(eof) - chunk.data())
                    : *n;
            out.data.append(reinterpret_cast<const char*>(chunk.data()), take);
            if (eof) break;
            pos += *n;
        }
        return out;
    }
    std::uint8_t head[8];
    KES_RETURN_IF_ERROR(m_file.readExact(pos, head));
    std::uint64_t length = 0;
    std::uint64_t dataPos = pos + 8;
    if (m_kind == dbf::MemoKind::Fpt) {
        out.type = be32(head);
        length = be32(head + 4);
    } else {
        if (!(head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00))
            return invalid(path(), "memo block " + std::to_string(block) + " has no marker");
        length = le32(head + 4);
        if (length < 8) return invalid(path(), "memo length below 8");
        length -= 8;
    }
    if (dataPos + length > *sz)
        return invalid(path(), "memo at block " + std::to_string(block) + " claims " +
                                   std::to_string(length) + " bytes past the end of the file");
    out.data.resize(static_cast<std::size_t>(length));
    KES_RETURN_IF_ERROR(m_file.readExact(
        dataPos, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data.data()),
                                         out.data.size())));
    return out;
}

Result<std::uint32_t> MemoFile::nextFree() {
    std::uint8_t head[4];
    KES_RETURN_IF_ERROR(m_file.readExact(0, head));
    std::uint32_t next = m_kind == dbf::MemoKind::Fpt ? be32(head) : le32(head);
    if (next < firstBlock()) next = firstBlock();
    return next;
}

Status MemoFile::writeNextFree(std::uint32_t next) {
    std::uint8_t head[4];
    if (m_kind == dbf::MemoKind::Fpt)
        putBe32(head, next);
    else
        putLe32(head, next);
    return m_file.writeAt(0, head);
}

Result<std::uint32_t> MemoFile::blocksUsedAt(std::uint32_t block) const {
    if (m_kind == dbf::MemoKind::Dbt3) return 0;  // no length field: never reused
    Result<std::uint64_t> sz = m_file.size();
    if (!sz) return sz.status();
    std::uint64_t pos = static_cast<std::uint64_t>(block) * m_blockSize;
    std::uint8_t head[8];
    if (block < firstBlock() || pos + 8 > *sz) return 0;
    KES_RETURN_IF_ERROR(m_file.readExact(pos, head));
    std::uint64_t length = m_kind == dbf::MemoKind::Fpt ? be32(head + 4) : le32(head + 4);
    if (m_kind == dbf::MemoKind::Dbt4) length = length >= 8 ? length - 8 : 0;
    if (pos + 8 + length > *sz) return 0;
    return blocksFor(static_cast<std::size_t>(length));
}

Result<std::uint32_t> MemoFile::write(std::string_view data, std::uint32_t type,
                                      std::uint32_t oldBlock) {
    if (data.empty()) return 0u;
    if (!m_file.writable()) return makeError(err::kReadOnly, path());
    if (data.size() > kMaxMemoFileSize - kFptHeaderSize - 8)
        return makeErrorDetail(err::kStringTooLong, path(), "memo longer than 2 GB");
    std::uint32_t need = blocksFor(data.size());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(need) * m_blockSize, 0);
    std::size_t at = 0;
    if (m_kind == dbf::MemoKind::Fpt) {
        putBe32(bytes.data(), type);
        putBe32(bytes.data() + 4, static_cast<std::uint32_t>(data.size()));
        at = 8;
    } else if (m_kind == dbf::MemoKind::Dbt4) {
        bytes[0] = 0xFF;
        bytes[1] = 0xFF;
        bytes[2] = 0x08;
        bytes[3] = 0x00;
        putLe32(bytes.data() + 4, static_cast<std::uint32_t>(data.size() + 8));
        at = 8;
    }
    std::memcpy(bytes.data() + at, data.data(), data.size());
    if (m_kind == dbf::MemoKind::Dbt3) {
        bytes[data.size()] = 0x1A;
        bytes[data.size() + 1] = 0x1A;
    }
    // A value that fits the blocks its old value spans is written in place.
    if (oldBlock != 0) {
        Result<std::uint32_t> used = blocksUsedAt(oldBlock);
        if (!used) return used.status();
        if (*used >= need) {
            const std::uint64_t at = static_cast<std::uint64_t>(oldBlock) * m_blockSize;
            if (m_undo.open) {
                std::vector<std::uint8_t> old(bytes.size());
                Result<std::size_t> got = m_file.readAt(at, old);
                if (!got) return got.status();
                old.resize(*got);
                m_undo.overwritten.emplace_back(at, std::move(old));
            }
            KES_RETURN_IF_ERROR(m_file.writeAt(at, bytes));
            return oldBlock;
        }
    }
    KES_RETURN_IF_ERROR(lockAllocation());
    Result<std::uint32_t> next = nextFree();
    if (!next) {
        unlockAllocation();
        return next.status();
    }
    std::uint64_t pos = static_cast<std::uint64_t>(*next) * m_blockSize;
    if (pos + bytes.size() > kMaxMemoFileSize) {
        unlockAllocation();
        return makeErrorDetail(err::kMemoFileInvalid, path(), "memo file would exceed 2 GB");
    }
    if (m_undo.open && m_undo.nextBefore == 0) {
        Result<std::uint64_t> size = m_file.size();
        if (!size) {
            unlockAllocation();
            return size.status();
        }
        m_undo.nextBefore = *next;
        m_undo.sizeBefore = *size;
    }
    if (m_undo.open) m_undo.nextAfter = *next + need;
    Status st = m_file.writeAt(pos, bytes);
    if (st.ok()) st = writeNextFree(*next + need);
    unlockAllocation();
    if (!st.ok()) return st;
    return *next;
}

void MemoFile::beginUndo() {
    endUndo();
    m_undo.open = true;
}

void MemoFile::endUndo() {
    m_undo.open = false;
    m_undo.nextBefore = 0;
    m_undo.nextAfter = 0;
    m_undo.overwritten.clear();
}

Status MemoFile::rollbackUndo() {
    if (!m_undo.open) return {};
    Status first;
    for (auto it = m_undo.overwritten.rbegin(); it != m_undo.overwritten.rend(); ++it) {
        Status st = m_file.writeAt(it->first, it->second);
        if (first.ok() && !st.ok()) first = st;
    }
    if (m_undo.nextBefore != 0) {
        Status st = lockAllocation();
        if (st.ok()) {
            Result<std::uint32_t> now = nextFree();
            // Blocks another writer took after ours keep ours where they are. The pointer
            // still where it was means our own update of it failed.
            if (now && (*now == m_undo.nextAfter || *now == m_undo.nextBefore))
                st = restore(m_undo.sizeBefore, m_undo.nextBefore);
            if (!now) st = now.status();
            unlockAllocation();
        }
        if (first.ok() && !st.ok()) first = st;
    }
    endUndo();
    return first;
}

Status MemoFile::restore(std::uint64_t size, std::uint32_t next) {
    // The pointer first: a file cut short under a pointer past its end would give blocks out
    // twice to nobody, one left longer under the old pointer only holds unused blocks.
    KES_RETURN_IF_ERROR(writeNextFree(next));
    return m_file.truncate(size);
}

Status MemoFile::lockAllocation() {
    if (m_allocLocked) return {};
    // Both conventions other writers use: byte 0x40000000 and byte 0 of the memo file.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        Result<bool> high = m_file.tryLock(kLockByteHigh, 1, io::LockKind::Exclusive);
        if (!high) return high.status();
        if (*high) {
            Result<bool> low = m_file.tryLock(0, 1, io::LockKind::Exclusive);
            if (!low) {
                (void)m_file.unlock(kLockByteHigh, 1);
                return low.status();
            }
            if (*low) {
                m_allocLocked = true;
                return {};
            }
            (void)m_file.unlock(kLockByteHigh, 1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return makeError(err::kFileInUseByAnother, path());
}

void MemoFile::unlockAllocation() {
    if (!m_allocLocked) return;
    (void)m_file.unlock(0, 1);
    (void)m_file.unlock(kLockByteHigh, 1);
    m_allocLocked = false;
}

}  // namespace engine::memo
