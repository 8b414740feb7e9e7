// The index files open in one work area, their tags in the platform's numbering, the
// controlling order, and the upkeep of every tag when the table changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/error.h"
#include "engine/index/index_file.h"
#include "engine/index/tag_key.h"
#include "engine/session/work_area.h"
#include "engine/table/index_hook.h"

namespace engine::index {

class TagOrder;

struct OpenTag {
    IndexFile* file = nullptr;
    int index = 0;     // of the tag in FILE
    std::string name;  // upper case
    std::string keyText;
    std::string forText;
    int keyLength = 0;  // from the tag's header
    // Compiled when first needed (AreaIndexes::compileKey): a key may name a table that is not
    // open yet, which is an error only once the tag is used.
    std::unique_ptr<TagKey> key;
    // Scratch for maintenance: the keys before and after the change and whether the record is
    // in the tag with them (a FOR clause may leave it out).
    std::vector<std::uint8_t> oldKey;
    std::vector<std::uint8_t> newKey;
    bool oldIn = false;
    bool newIn = false;
    bool haveOld = false;   // beforeChange built oldKey
    bool prepared = false;  // prepareChange built newKey
    // UNIQUE and candidate tags: how many records hold each key, so that removing the record
    // that stands for a key looks for another holder only when there is one. Counted by one
    // scan when first needed; forgotten when another handle changes the file.
    std::unordered_map<std::string, std::uint32_t> holders;
    bool holdersKnown = false;
    // The cursor of this tag's seeks: it keeps the leaf the last one landed on, where the next
    // one (a relation's child in a walk in key order) usually finds its key.
    Cursor seekCursor;

    TagTree& tree() const { return file->tag(index); }
    bool descending() const { return tree().header().descending; }
    bool unique() const { return tree().header().unique() || tree().header().candidate(); }
    // Keys can be built for MACHINE tags only; others are read but never written or sought.
    bool machine() const { return tree().header().machine(); }
};

// The error for work on a tag whose collating sequence this engine cannot build keys for.
Error collationError(const OpenTag& tag);
// That error for the first such tag of AREA's open indexes, success when there is none.
Status requireMachineTags(class AreaIndexes& indexes);

class AreaIndexes final : public AreaExtension, public IndexMaintainer {
public:
    static constexpr const char* kExtensionKey = "kindex.indexes";

    explicit AreaIndexes(WorkArea& area);
    ~AreaIndexes() override;

    // The area's indexes, created on first use.
    static AreaIndexes& of(WorkArea& area);
    static AreaIndexes* find(WorkArea& area);

    WorkArea& area() { return m_area; }
    // Opens PATH in this area (a no-op when it is open already). STRUCTURAL marks the
    // structural compound file.
    Result<IndexFile*> openFile(const std::string& path, bool structural);
    // The open file PATH names, by any of its names (a symbolic link, "." or ".." in the path,
    // a hard link, another case where the platform folds it); nullptr when it is not open here.
    IndexFile* findFile(const std::string& path) const;
    // The open file opened by exactly the name PATH (no look at the file system); nullptr when
    // none was.
    IndexFile* findOpenedAs(const std::string& path) const;
    // Compiles the tags of FILE again after it changed (new tag, rebuild).
    Status refreshFile(IndexFile* file);
    // Compiles T's key and FOR expressions unless done already; every use of T.key comes
    // after it. The error is the compiler's (an alias that is not open, ...).
    Status compileKey(OpenTag& t);
    Status compileKeys();
    Status closeAll();

    // Tags in order numbering: single index files first, then the structural file's tags,
    // then the tags of other compound files, each in creation order.
    int tagCount() const { return static_cast<int>(m_tags.size()); }
    OpenTag& tag(int i) { return *m_tags[i]; }
    // Index of a tag by name (in OF when given: a file name or path), -1 when none.
    int findTag(std::string_view name, std::string_view of = {}) const;

    // The controlling order: -1 for record order.
    int controlling() const { return m_controlling; }
    Status setControlling(int tag, int descendingOverride = -1);
    TagOrder* order() { return m_order.get(); }

    // Holds the index lock of every file in shared mode for the life of the guard. Every tag
    // is read as the file holds it now; ONLY_CHANGING (a change under way) reads only the tags
    // whose keys the change moves, the others when a later guard needs them.
    class Lock {
    public:
        Lock(AreaIndexes& owner, bool write, bool onlyChanging = false);
        // A read that takes the locks only when it needs the files themselves (see
        // PageFile::beginRead); restartNeeded() after it failed: do it again under the locks.
        struct Reading {};
        Lock(AreaIndexes& owner, Reading);
        ~Lock();
        const Status& status() const { return m_status; }
        void changed();
        bool restartNeeded() const;

    private:
        void lockFiles(bool onlyChanging);
        AreaIndexes& m_owner;
        bool m_locked = false;
        bool m_reading = false;  // holds no lock of its own (PageFile::beginRead)
        bool m_shared = false;   // lockFiles() took the files' locks
        Status m_status;
    };
    bool shared() const;
    // Runs BODY (a read of the tags) as a guard would, without the locks while the files are
    // unchanged; BODY is run again under the locks when another process changed a file it
    // needed. BODY must leave nothing changed until it can no longer fail on a page.
    template <class Body>
    auto read(Body&& body) -> decltype(body());

    // Rebuilds every tag of every open file from the table (REINDEX).
    Status reindex();

    // IndexMaintainer
    bool keepsKeys() const override { return !m_tags.empty(); }
    Status beforeChange(Table& table, std::uint32_t recno) override;
    Status prepareChange(Table& table, std::uint32_t recno, bool appended) override;
    Status applyChange(Table& table, std::uint32_t recno) override;
    bool keysMove() const override;
    void finishChange(Table& table, bool keep) override;
    Status preparePack(Table& table,
                       std::vector<std::pair<std::string, std::string>>& renames) override;
    Status afterPack(Table& table) override;

private:
    struct File {
        std::unique_ptr<IndexFile> file;
        bool structural = false;
        std::string nameKey;  // its name resolved, once when it was opened
    };
    IndexFile* findByName(const std::string& key, const std::string& path) const;
    Status rebuildTags();
    // Reads the headers of tags another process changed (see Lock).
    Status freshenTags(bool onlyChanging);
    Status insertKey(OpenTag& t, const std::uint8_t* key, std::uint32_t recno);
    Status removeKey(OpenTag& t, const std::uint8_t* key, std::uint32_t recno);
    Status applyTag(OpenTag& t, std::uint32_t recno);
    Status countHolders(OpenTag& t, std::uint32_t recno);
    // Puts every file back as it was before applyChange and reads its tags again.
    void takeBack();
    void forgetHolders(const IndexFile* file);
    Status rebuildFile(std::size_t i);
    Status writeRebuilt(std::size_t i, const std::string& temp);
    Status reopenFile(std::size_t i);

    WorkArea& m_area;
    Table* m_table;
    std::vector<File> m_files;
    std::vector<std::unique_ptr<OpenTag>> m_tags;
    int m_controlling = -1;
    std::unique_ptr<TagOrder> m_order;
    int m_lockDepth = 0;
    bool m_lockChanged = false;
    bool m_reading = false;  // the outermost guard is a read without locks
    // Held from applyChange to finishChange, so nobody changes the files between a change and
    // its taking back.
    std::optional<Lock> m_applyLock;  // held from applyChange to finishChange
};

template <class Body>
auto AreaIndexes::read(Body&& body) -> decltype(body()) {
    if (m_lockDepth == 0) {
        Lock lock(*this, Lock::Reading{});
        if (lock.status().ok()) {
            auto r = body();
            if (!lock.restartNeeded()) return r;
        } else if (!lock.restartNeeded()) {
            return lock.status();
        }
    }
    Lock lock(*this, false);
    if (!lock.status().ok()) return lock.status();
    return body();
}

// Puts AREA on record R to build KEY there: the table alone when the key reads only its own
// fields, the work area (running its relations) when it reads other areas.
Status positionForKey(WorkArea& area, const TagKey& key, std::uint32_t r);

// Builds tag trees from a table: the one scan that INDEX ON, REINDEX and PACK share.
struct BuildRequest {
    IndexHeader header;  // expressions, options, key length set by the caller
    std::uint8_t pad = 0x20;
    TagKey* key = nullptr;
    bool unique = false;
    std::size_t memoryBudget = std::size_t{32} << 20;
    bool talk = false;
};
// Fills BUILDER with the keys of every record of AREA's table in (key, recno) order.
Status scanKeys(WorkArea& area, const BuildRequest& request, TreeBuilder& builder,
                std::size_t* peakBytes = nullptr);

}  // namespace engine::index
