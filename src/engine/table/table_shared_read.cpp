// Record reads of a shared table, by a handle that does not hold the record's lock.
//
// Writers of a shared table (this engine and the other programs of the format) change a
// record only under its lock (or the table's), and write it whole, in one write; they append
// under the header lock: the record, the end marker, then the header's count. They never make
// a table shorter while others have it open: pack and zap need it exclusively.
//
// A reader that holds no lock may still meet a write under way: the system copies a write
// into its cache without ordering that copy against a reader's, so one read can come half old,
// half new. A read is therefore made twice and kept when both copies agree (a writer that
// changed the record between them makes them differ; the read is made again, up to eight
// times, then the last copy stands). From a view the second copy is the comparison itself,
// which reads the view afresh.
//
// That alone does not hold: the writer's system copies a record page by page and may pause in
// between, and a writer may be held up inside its copy of one page (the machine busy with
// other work): two copies made meanwhile agree, half new. So the record's lock is asked about
// between the two copies (one question to the system, which takes nothing; writers lock the
// record, or the whole table, for the length of their write). When nobody holds it, no write
// was under way at that moment: a write under way at the first copy had ended, so the second
// copy, made after it, differs from a first made half-way; one that began later changes the
// second copy only, which then differs from the first. Copies that agree are one version.
// When someone holds the lock, a write may be under way, or the holder keeps the record locked
// without writing it (a user editing); the bytes cannot tell the two apart. The reader pauses
// and copies again (20 microseconds, doubling, to a few milliseconds a pause), so a write
// under way ends meanwhile and changes the bytes; copies that stay alike for a fifth of a
// second while the lock is still held stand (no writer of the format is held up that long in
// the middle of one write but by a stopped process) and are kept as a version known whole: a
// later copy equal to it is that version, whoever holds the lock, so a record someone edits
// costs the wait once. Copies that keep differing (a record rewritten without pause) are
// made again with pauses; a record that never reads whole within two seconds is error 109,
// never half of each version.
// A question speaks for one file at one moment: records read together (a parent's move
// positioning its children) lie in as many files, and a neighbour copied with the record to
// be handed out later would be read before the moment it is asked for, so each read asks
// its own.

// The copies come from a read-only shared view of the table file where the platform gives one
// (local file systems on 64-bit POSIX systems): a load from it sees what every process's
// writes put into the system's cache, with no call into the system. Record N is read only
// when N is at most the record count this handle knows, which was read from the header no
// earlier than the file grew to hold it (an appender's record is in the file before its
// count), so its bytes lie inside the file; the view is made anew, with room to grow, when
// the table outgrows it. Everywhere else (network file systems, whose caches only locks keep
// fresh; layers that stand in for the system in tests; Windows) the copies are two reads.
//
// A program that ignores the format and cuts the file short under us would make a load from
// the view stop the process; io::copyFromView answers false instead, the handle gives up its
// view for good and reads through the file, which reports the record cut short. (Cut inside
// the view's last page, the view reads zeros there: a record whose first byte is no deletion
// mark is read through the file as well.)
//
// Under the record's own lock (readLocked, or a record this handle keeps locked) no conforming
// writer is under way on it: one copy is enough. Handles of an exclusive table in this process
// (USE AGAIN) take no locks, so their copies are compared without the question.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/io/view_copy.h"
#include "engine/table/table_impl.h"

namespace engine {
namespace {

// Attempts without a pause at a record that nobody holds locked and whose copies differ.
constexpr int kAttempts = 8;
// Pauses before copying again grow from 20 microseconds to this.
constexpr std::chrono::microseconds kLongestPause{4000};
// Copies of a record someone holds locked that stay alike this long stand.
constexpr std::chrono::milliseconds kHeldPatience{200};
// A record that does not read whole within this is an error.
constexpr std::chrono::milliseconds kChangingPatience{2000};
// Records whose images read whole while another held their lock are kept.
constexpr std::size_t kWholeImages = 8;
// A new view reaches a quarter past what is asked and at least 1 MiB further, so a growing
// table is mapped again only now and then.
constexpr std::uint64_t kViewSlack = 1024 * 1024;

}  // namespace

void Table::Impl::dropView() {
    file.dropFileView();
    view = nullptr;
    viewLength = 0;
}

namespace {

// Whether IMPL's view covers the bytes up to END, made anew when it does not.
bool covered(Table::Impl& d, std::uint64_t end) {
    if (d.view && end <= d.viewLength) return true;
    if (d.viewRefused) return false;
    const std::uint64_t length = (end + end / 4 + kViewSlack + 0xFFFF) & ~std::uint64_t{0xFFFF};
    d.view = d.file.viewFile(length);
    d.viewLength = d.view ? length : 0;
    if (!d.view) d.viewRefused = true;
    return d.view != nullptr;
}

}  // namespace

Status Table::Impl::readShared(std::uint32_t n, std::span<std::uint8_t> out) {
    // Under our own lock nobody else writes the record.
    if (recordLocks.count(n) > 0) return copyRecord(n, out, nullptr);
    // Handles of one exclusive table in this process take no locks: nobody to ask about.
    const bool ask = shared();
    using Clock = std::chrono::steady_clock;
    Clock::time_point start{};  // taken at the first pause: a read that needs none asks no clock
    auto pause = std::chrono::microseconds(20);
    auto wait = [&] {
        if (start == Clock::time_point{}) start = Clock::now();
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, kLongestPause);
        return Clock::now() - start;
    };
    for (int attempt = 0;; ++attempt) {
        bool same = false;
        KES_RETURN_IF_ERROR(copyRecord(n, out, nullptr));
        bool busy = false;
        if (ask) {
            Result<bool> held = file.lockedElsewhere(recordLockOffset(n), 1, io::LockKind::Shared);
            if (!held) return held.status();
            busy = *held;
        }
        if (!busy) {
            KES_RETURN_IF_ERROR(copyRecord(n, out, &same));
            if (same) return {};
            if (attempt >= kAttempts && wait() > kChangingPatience) break;
            continue;
        }
        if (knownWhole(n, out)) return {};
        const auto waited = wait();
        KES_RETURN_IF_ERROR(copyRecord(n, out, &same));
        if (same && waited >= kHeldPatience) {
            rememberWhole(n, out);
            return {};
        }
        if (waited > kChangingPatience) break;
    }
    return errorDetail(err::kRecordInUseByAnother,
                       "record " + std::to_string(n) + " did not read whole while it was changed");
}

bool Table::Impl::knownWhole(std::uint32_t n, std::span<const std::uint8_t> image) const {
    const std::size_t len = header.recordLength;
    for (const WholeImage& w : wholeImages) {
        if (w.record == n && w.bytes.size() == len &&
            std::memcmp(w.bytes.data(), image.data(), len) == 0)
            return true;
    }
    return false;
}

void Table::Impl::rememberWhole(std::uint32_t n, std::span<const std::uint8_t> image) {
    // The record's own slot, a new one while there are fewer than the most, else the next in turn.
    auto slot = std::find_if(wholeImages.begin(), wholeImages.end(),
                             [n](const WholeImage& w) { return w.record == n; });
    if (slot == wholeImages.end()) {
        if (wholeImages.size() < kWholeImages) {
            slot = wholeImages.emplace(wholeImages.end());
        } else {
            slot = wholeImages.begin() + static_cast<std::ptrdiff_t>(nextWholeImage);
            nextWholeImage = (nextWholeImage + 1) % kWholeImages;
        }
    }
    slot->record = n;
    const auto len = static_cast<std::ptrdiff_t>(header.recordLength);
    slot->bytes.assign(image.begin(), image.begin() + len);
}

Status Table::Impl::copyRecord(std::uint32_t n, std::span<std::uint8_t> out, bool* same) {
    const std::size_t len = header.recordLength;
    const std::uint64_t at = recordOffset(n);
    if (n <= diskCount && covered(*this, at + len)) {
        bool faulted = false;
        // The second copy is the comparison's own read of the view.
        if (same) {
            *same = io::viewEquals(out.data(), view + at, len, faulted);
        } else {
            faulted = !io::copyFromView(out.data(), view + at, len);
        }
        // A view reads zeros where the file was cut short inside its last page: what is no
        // record's mark is read through the file, which says what it holds.
        if (!faulted && (out[0] == dbf::kActive || out[0] == dbf::kDeleted)) return {};
        if (faulted) {
            // The file is shorter than the count said: nothing of the format does that.
            dropView();
            viewRefused = true;
        }
    }
    std::span<std::uint8_t> into = out.first(len);
    if (same) {
        recheck.resize(len);
        into = recheck;
    }
    Result<std::size_t> got = file.readAt(at, into);
    if (!got) return got.status();
    if (*got != len)
        return errorDetail(err::kTableCorrupted, "record " + std::to_string(n) + " is cut short");
    if (same) *same = std::memcmp(recheck.data(), out.data(), len) == 0;
    return {};
}

Status Table::Impl::readLocked(std::uint32_t n, std::span<std::uint8_t> out) {
    if (holdsTable() || !writeThrough) return readDisk(n, out);
    const std::size_t len = header.recordLength;
    const std::uint64_t at = recordOffset(n);
    if (n <= diskCount && covered(*this, at + len)) {
        if (io::copyFromView(out.data(), view + at, len)) {
            if (out[0] == dbf::kActive || out[0] == dbf::kDeleted) return {};
        } else {
            dropView();
            viewRefused = true;
        }
    }
    Result<std::size_t> got = file.readAt(at, out.first(len));
    if (!got) return got.status();
    if (*got != len)
        return errorDetail(err::kTableCorrupted, "record " + std::to_string(n) + " is cut short");
    return {};
}

}  // namespace engine
