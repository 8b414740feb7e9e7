// Memo files: FPT (block-size header, typed blocks, big-endian) and the older DBT.
//
// FPT: header block of 512 bytes: u32 BE next free block at 0, u16 BE block size at 6.
//      A memo at block b (byte b * blockSize): u32 BE type (1 text, 0 picture/binary, 2 OLE),
//      u32 BE length, then the data, padded with zeros to a block boundary.
// DBT (dBASE III, version 0x83): 512-byte blocks, u32 LE next free block at 0; a memo is its text
//      ended by 0x1A 0x1A. DBT (dBASE IV, 0x8B): u16 LE block size at 20; a memo starts with
//      FF FF 08 00 and a u32 LE length that counts these 8 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/error.h"
#include "engine/dbf/header.h"
#include "engine/io/file.h"

namespace engine::memo {

inline constexpr std::uint32_t kTypePicture = 0;
inline constexpr std::uint32_t kTypeText = 1;
inline constexpr std::size_t kFptHeaderSize = 512;
inline constexpr std::uint64_t kMaxMemoFileSize = 0x7FFFFFFF;

struct MemoBlock {
    std::uint32_t type = kTypeText;
    std::string data;
};

class MemoFile {
public:
    MemoFile(const MemoFile&) = delete;
    MemoFile& operator=(const MemoFile&) = delete;
    ~MemoFile();

    static Result<std::unique_ptr<MemoFile>> open(std::string_view path, dbf::MemoKind kind,
                                                  bool writable);
    // BLOCK_SIZE: FPT bytes per block (1..65535); DBT always 512.
    static Result<std::unique_ptr<MemoFile>> create(std::string_view path, dbf::MemoKind kind,
                                                    std::uint16_t blockSize);

    dbf::MemoKind kind() const { return m_kind; }
    std::uint16_t blockSize() const { return m_blockSize; }
    const std::string& path() const { return m_file.path(); }
    io::File& file() { return m_file; }

    // Error 41 with detail when BLOCK lies outside the file or its length is impossible.
    Result<MemoBlock> read(std::uint32_t block) const;
    // Writes DATA and answers its block. A value that fits the blocks of OLD_BLOCK (its old
    // value's block, 0 = none) is written over it; otherwise it goes to the end of the file.
    // Empty data answers 0 and writes nothing.
    Result<std::uint32_t> write(std::string_view data, std::uint32_t type, std::uint32_t oldBlock);
    // Re-reads the next-free pointer (another process may have allocated).
    Result<std::uint32_t> nextFree();
    Status sync() { return m_file.sync(); }
    Result<std::uint64_t> size() const { return m_file.size(); }
    // Truncates to SIZE and sets next free (transaction rollback, zap).
    Status restore(std::uint64_t size, std::uint32_t nextFree);
    // Blocks a memo of LENGTH data bytes occupies.
    std::uint32_t blocksFor(std::size_t length) const;
    std::uint32_t firstBlock() const;
    // Undo of one change of a record. Between beginUndo() and endUndo() a value written over
    // its old blocks keeps the bytes it replaced, and blocks taken at the end are noted;
    // rollbackUndo() writes the old bytes back and gives the blocks back to the file when no
    // other writer allocated after them (else they stay unused: nothing refers to them).
    void beginUndo();
    Status rollbackUndo();
    void endUndo();

    // Locks the allocation bytes for a shared writer (both conventions), with retries.
    Status lockAllocation();
    void unlockAllocation();

private:
    MemoFile() = default;
    Result<std::uint32_t> blocksUsedAt(std::uint32_t block) const;
    Status writeNextFree(std::uint32_t next);

    struct Undo {
        bool open = false;
        std::uint32_t nextBefore = 0;  // next free before the first allocation (0: none)
        std::uint64_t sizeBefore = 0;
        std::uint32_t nextAfter = 0;  // next free after the last allocation
        std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> overwritten;
    };

    io::File m_file;
    Undo m_undo;
    dbf::MemoKind m_kind = dbf::MemoKind::Fpt;
    std::uint16_t m_blockSize = 64;
    bool m_allocLocked = false;
};

}  // namespace engine::memo
