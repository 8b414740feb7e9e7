#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "engine/io/fault_layer.h"
#include "engine/io/file.h"
#include "engine/io/fs.h"
#include "engine/io/test_support.h"

namespace engine::io {
namespace {

using engine::testing::TempDir;

TEST(Io, LowLevelCodesOfOsErrors) {
    struct Case {
        int os, code;
    } cases[] = {{0, 0},     {ENOENT, 2}, {EMFILE, 3},  {ENFILE, 3}, {EACCES, 5},
                 {EROFS, 5}, {ENOMEM, 8}, {ENOSPC, 29}, {EIO, 31},   {EINVAL, 31}};
    for (const Case& c : cases) EXPECT_EQ(lowLevelErrorCode(c.os), c.code) << c.os;
    TempDir dir;
    EXPECT_EQ(probeOpen(dir.file("missing.dbf"), false), 2);
    ASSERT_TRUE(File::open(dir.file("x.dbf"), Access::Create).ok());
    EXPECT_EQ(probeOpen(dir.file("x.dbf"), true), 0);
    EXPECT_EQ(File::open(dir.file("missing"), Access::Read).status().number(), err::kFileNotFound);
    EXPECT_EQ(File::open(dir.path(), Access::Read).status().number(), err::kInvalidPath);
}

TEST(Io, BytesAtOffsetsAndLocksPerHandle) {
    TempDir dir;
    std::string path = dir.file("h.dbf");
    Result<File> f = File::open(path, Access::Create);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f->writeByte(28, 0x01).ok());
    EXPECT_EQ(*f->size(), 29u);
    EXPECT_EQ(*f->readByte(28), 0x01);
    EXPECT_EQ(*f->readByte(0), 0x00);
    EXPECT_FALSE(f->readByte(29).ok());
    Result<File> g = File::open(path, Access::ReadWrite);
    ASSERT_TRUE(g.ok());
    // Locks far past the end of the file, owned by the handle, not the process.
    EXPECT_TRUE(*f->tryLock(0x40000000, 1, LockKind::Exclusive));
    EXPECT_FALSE(*g->tryLock(0x40000000, 1, LockKind::Shared));
    EXPECT_TRUE(*g->tryLock(0x40000001, 1, LockKind::Exclusive));
    ASSERT_TRUE(f->unlock(0x40000000, 1).ok());
    EXPECT_TRUE(*g->tryLock(0x40000000, 1, LockKind::Exclusive));
    // Asking takes nothing; a handle's own locks are no conflict to it.
    EXPECT_TRUE(*f->lockedElsewhere(0x40000000, 1, LockKind::Shared));
    EXPECT_FALSE(*g->lockedElsewhere(0x40000000, 1, LockKind::Exclusive));
    EXPECT_FALSE(*f->lockedElsewhere(0x50000000, 1, LockKind::Exclusive));
    ASSERT_TRUE(g->unlock(0x40000000, 2).ok());
    ASSERT_TRUE(*g->tryLock(0x40000000, 1, LockKind::Shared));
    EXPECT_TRUE(*f->lockedElsewhere(0x40000000, 1, LockKind::Exclusive));
    EXPECT_FALSE(*f->lockedElsewhere(0x40000000, 1, LockKind::Shared));
    EXPECT_TRUE(*f->tryLock(0x40000000, 1, LockKind::Shared));
    ASSERT_TRUE(f->unlock(0x40000000, 1).ok());
    ASSERT_TRUE(g->unlock(0x40000000, 1).ok());
    EXPECT_TRUE(*g->tryLock(0x40000000, 1, LockKind::Exclusive));
    f->close();
    EXPECT_TRUE(*g->tryLock(0x7FFFFFFF, 1, LockKind::Exclusive));
}

// A failed write names its file; a full disk says so, keeps the number of a refused file and is
// told apart from every other failure.
TEST(Io, FailedWritesNameTheFileAndTellAFullDiskApart) {
    TempDir dir;
    const std::string path = dir.file("orders.fpt");
    ASSERT_TRUE(File::open(path, Access::Create).ok());
    FaultLayer layer;
    struct Case {
        const char* what;
        Fault fault;  // None: the system's own full device
        bool noRoom;
        std::string message;
    } cases[] = {
#ifndef _WIN32
        {"full device", Fault::None, true,
         "There is not enough room on the disk to write '/dev/full'."},
#endif
        {"full disk", Fault::DiskFull, true,
         "There is not enough room on the disk to write '" + path + "'."},
        {"failed write", Fault::FailWrite, false,
         "File access is denied. (" + path + ": write: Input/output error)"},
        {"device gone", Fault::WritesFail, false,
         "File access is denied. (" + path + ": write: Input/output error)"},
    };
    const std::vector<std::uint8_t> bytes(64, 'x');
    for (const Case& c : cases) {
        Status st;
        if (c.fault == Fault::None) {
            Result<File> f = File::open("/dev/full", Access::ReadWrite);
            ASSERT_TRUE(f.ok()) << f.error().message;
            st = f->writeAt(0, bytes);
        } else {
            ScopedFileLayer scoped(layer);
            Result<File> f = File::open(path, Access::ReadWrite);
            ASSERT_TRUE(f.ok());
            layer.arm(c.fault, 1);
            st = f->writeAt(0, bytes);
            layer.disarm();
        }
        ASSERT_FALSE(st.ok()) << c.what;
        EXPECT_EQ(st.number(), err::kAccessDenied) << c.what;
        EXPECT_EQ(st.noRoom(), c.noRoom) << c.what;
        EXPECT_EQ(st.error().message, c.message) << c.what;
        EXPECT_NE(st.error().parameter, "") << c.what;
    }
    // Every refused file is named, whatever refused it.
    EXPECT_EQ(makeError(err::kAccessDenied, "a.cdx").message, "File access is denied. (a.cdx)");
    EXPECT_EQ(makeErrorDetail(err::kAccessDenied, "a.cdx", "open: Windows error 5").message,
              "File access is denied. (a.cdx: open: Windows error 5)");
    EXPECT_EQ(makeErrorDetail(err::kAccessDenied, "a.cdx", "a.cdx: locked").message,
              "File access is denied. (a.cdx: locked)");
    EXPECT_EQ(makeError(err::kAccessDenied).message, "File access is denied.");
}

// The undo keeps bytes the caller knew without reading them, and takes back what grew the file.
TEST(Io, UndoPutsBackKnownBytesAndWhatGrewTheFile) {
    TempDir dir;
    Result<File> f = File::open(dir.file("u.dbf"), Access::Create);
    ASSERT_TRUE(f.ok());
    const std::vector<std::uint8_t> before(100, 'a');
    ASSERT_TRUE(f->writeAt(0, before).ok());
    auto contents = [&]() {
        std::vector<std::uint8_t> all(static_cast<std::size_t>(*f->size()));
        EXPECT_TRUE(f->readExact(0, all).ok());
        return all;
    };
    const std::vector<std::uint8_t> xyz{'X', 'Y', 'Z'}, aaa(3, 'a');
    const std::vector<std::uint8_t> grown(50, 'b');
    struct Case {
        const char* what;
        bool grow;
    } cases[] = {{"inside the file only", false}, {"and past its end", true}};
    for (const Case& c : cases) {
        f->beginUndo();
        ASSERT_TRUE(f->writeAt(10, xyz, aaa).ok());
        if (c.grow) {
            ASSERT_TRUE(f->writeAt(100, grown).ok());
        }
        ASSERT_TRUE(f->writeAt(11, xyz, std::vector<std::uint8_t>{'Y', 'Z', 'a'}).ok());
        if (c.grow) {
            ASSERT_TRUE(f->writeAt(98, xyz, std::vector<std::uint8_t>{'a', 'a', 'b'}).ok());
        }
        ASSERT_TRUE(f->rollbackUndo().ok());
        EXPECT_EQ(contents(), before) << c.what;
    }
    f->beginUndo();
    ASSERT_TRUE(f->writeAt(10, xyz, aaa).ok());
    f->endUndo();
    EXPECT_EQ(contents()[12], 'Z');
}

TEST(Io, DirectoriesCopiesAndNames) {
    TempDir dir;
    ASSERT_TRUE(makeDirectory(dir.file("a/b")).ok());
    ASSERT_TRUE(makeDirectory(dir.file("a/b")).ok());
    {
        Result<File> f = File::open(dir.file("a/Data.DBF"), Access::Create);
        ASSERT_TRUE(f.ok());
        std::vector<std::uint8_t> bytes(1000, 7);
        ASSERT_TRUE(f->writeAt(0, bytes).ok());
    }
    ASSERT_TRUE(copyFile(dir.file("a/Data.DBF"), dir.file("a/b/copy.dbf")).ok());
    Result<std::vector<DirEntry>> list = listDirectory(dir.file("a"));
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].name, "Data.DBF");
    EXPECT_EQ((*list)[0].size, 1000u);
    EXPECT_TRUE((*list)[1].directory);
    EXPECT_EQ(listMatching(dir.file("a"), "*.dbf")->size(), 1u);
    EXPECT_EQ(listMatching(dir.file("a/b"), "c?py.*")->size(), 1u);
    EXPECT_EQ(findFileNoCase(dir.file("a"), "data.dbf"), "Data.DBF");
    EXPECT_EQ(resolveNoCase(dir.file("a/DATA.dbf")), dir.file("a/Data.DBF"));
    EXPECT_EQ(listDirectory(dir.file("none")).status().number(), err::kFileNotFound);
    EXPECT_GT(*freeSpace(dir.path()), 0u);
    EXPECT_EQ(stemOf("/x/y/orders.dbf"), "orders");
    EXPECT_EQ(extensionOf("/x/y.z/orders"), "");
    EXPECT_EQ(withExtension("/x/orders.dbf", ".fpt"), "/x/orders.fpt");
    EXPECT_EQ(directoryOf("orders.dbf"), "");
}

}  // namespace
}  // namespace engine::io
