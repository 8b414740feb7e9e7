// Rebuilding tags from their table: the one scan that INDEX ON, REINDEX and PACK share, and
// the rewrite of a whole index file beside the old one.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/index/area_indexes.h"
#include "engine/index/fast_scan.h"
#include "engine/index/key_sorter.h"
#include "engine/io/fs.h"
#include "engine/io/path_text.h"
#include "engine/session/session.h"
#include "engine/table/pack_files.h"
#include "engine/table/table.h"

namespace engine::index {

Status AreaIndexes::reindex() {
    KES_RETURN_IF_ERROR(requireMachineTags(*this));
    KES_RETURN_IF_ERROR(compileKeys());
    for (std::size_t i = 0; i < m_files.size(); ++i) KES_RETURN_IF_ERROR(rebuildFile(i));
    return rebuildTags();
}

Status AreaIndexes::preparePack(Table& table,
                                std::vector<std::pair<std::string, std::string>>& renames) {
    forgetHolders(nullptr);
    if (m_files.empty()) return {};
    KES_RETURN_IF_ERROR(requireMachineTags(*this));
    KES_RETURN_IF_ERROR(compileKeys());
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        std::string path = m_files[i].file->path();
        std::string temp = packTempPath(path);
        Status st = writeRebuilt(i, temp);
        if (!st.ok()) {
            std::remove(temp.c_str());
            return st;
        }
        renames.emplace_back(temp, path);
    }
#ifdef _WIN32
    // Windows renames nothing over an open file; afterPack opens the new ones.
    for (File& f : m_files) f.file->file().close();
#endif
    return {};
}

Status AreaIndexes::afterPack(Table& table) {
    forgetHolders(nullptr);
    for (std::size_t i = 0; i < m_files.size(); ++i) KES_RETURN_IF_ERROR(reopenFile(i));
    return rebuildTags();
}

// Writes a fresh copy of file I beside it with every tag rebuilt, then moves it over the old.
Status AreaIndexes::rebuildFile(std::size_t i) {
    std::string path = m_files[i].file->path();
    std::string temp = path + ".kes-tmp";
    KES_RETURN_IF_ERROR(writeRebuilt(i, temp));
    Status moved = io::renameFile(temp, path);
    if (!moved.ok()) {
        std::remove(temp.c_str());
        return moved;
    }
    return reopenFile(i);
}

Status AreaIndexes::reopenFile(std::size_t i) {
    IndexFile& old = *m_files[i].file;
    auto reopened = IndexFile::open(old.path(), m_table->readOnly());
    if (!reopened.ok()) return reopened.status();
    // The tags keep their compiled keys: rebuildTags recompiles them against the new objects.
    for (auto& tp : m_tags) {
        if (tp->file == &old) tp->file = reopened->get();
    }
    m_files[i].file = std::move(*reopened);
    return {};
}

// File I with every tag rebuilt from the table, written to TEMP.
Status AreaIndexes::writeRebuilt(std::size_t i, const std::string& temp) {
    IndexFile& old = *m_files[i].file;
    std::string path = old.path();
    struct TagPlan {
        std::string name;
        IndexHeader header;
        TagKey* key;
    };
    std::vector<TagPlan> plans;
    for (int t = 0; t < old.tagCount(); ++t) {
        TagKey* key = nullptr;
        for (auto& tp : m_tags) {
            if (tp->file == &old && tp->index == t) key = tp->key.get();
        }
        if (!key) return corruptIndex(path, "tag without a compiled key");
        plans.push_back({old.tagName(t), old.tag(t).header(), key});
    }
    bool talk = m_area.session().settings().talk;
    auto fillFor = [&](const TagPlan& s) {
        return [&, s](TreeBuilder& b) -> Status {
            BuildRequest req;
            req.header = s.header;
            req.key = s.key;
            req.pad = s.key->pad();
            req.unique = s.header.unique() || s.header.candidate();
            req.talk = talk;
            return scanKeys(m_area, req, b);
        };
    };
    if (old.compound()) {
        auto fresh = IndexFile::createCompound(temp);
        if (!fresh.ok()) return fresh.status();
        for (const TagPlan& s : plans) {
            IndexHeader h = s.header;
            h.version = 0;
            auto built = (*fresh)->buildTag(s.name, h, s.key->pad(), fillFor(s));
            if (!built.ok()) {
                fresh->reset();
                std::remove(temp.c_str());
                return built.status();
            }
        }
        // A scratch copy is synced by whoever commits it.
        Status st = m_table->scratch() ? Status() : (*fresh)->file().flush();
        fresh->reset();
        if (!st.ok()) std::remove(temp.c_str());
        return st;
    }
    IndexHeader h = plans.front().header;
    h.version = 0;
    auto fresh = IndexFile::createSingle(temp, h, plans.front().key->pad(), fillFor(plans.front()));
    if (!fresh.ok()) {
        std::remove(temp.c_str());
        return fresh.status();
    }
    Status st = m_table->scratch() ? Status() : (*fresh)->file().flush();
    fresh->reset();
    if (!st.ok()) std::remove(temp.c_str());
    return st;
}

Status scanKeys(WorkArea& area, const BuildRequest& req, TreeBuilder& builder,
                std::size_t* peakBytes) {
    Table& table = area.table();
    TagKey& key = *req.key;
    int k = key.keyLength();
    std::string dir = io::directoryOf(table.path());
    if (dir.empty()) dir.push_back('.');
    KeySorter sorter(k, key.pad(), req.memoryBudget, dir);
    sorter.expect(table.recordCount());
    std::vector<std::uint8_t> buf(k);
    std::uint32_t n = table.recordCount();
    std::uint32_t indexed = 0;
    // Told at every thousand records.
    auto progressBy = [&](std::uint32_t count) {
        std::uint32_t before = indexed;
        indexed += count;
        if (!req.talk) return;
        for (std::uint32_t at = (before / 1000 + 1) * 1000; at <= indexed; at += 1000) {
            area.session().talk(std::to_string(at) + " records indexed");
        }
    };
    auto progress = [&] { progressBy(1); };
    // A key over the table's own fields is read straight from the records; one that reads
    // related tables moves the work area onto each record so that the relations follow.
    std::unique_ptr<FastScan> fast;
    if (!key.readsOtherAreas()) {
        fast = FastScan::make(table, area.alias(), req.header.keyExpression, key);
    }
    if (fast) {
        KES_RETURN_IF_ERROR(fast->run(
            [&](const std::uint8_t* keys, std::uint32_t first, std::uint32_t count) -> Status {
                KES_RETURN_IF_ERROR(sorter.addBlock(keys, first, count));
                progressBy(count);
                return {};
            },
            [&](std::uint32_t r, std::uint8_t* out) -> Status {
                KES_RETURN_IF_ERROR(table.goTo(r));
                auto in = key.build(out);
                if (!in.ok()) return in.status();
                return {};
            }));
    } else {
        for (std::uint32_t r = 1; r <= n; ++r) {
            KES_RETURN_IF_ERROR(positionForKey(area, key, r));
            auto in = key.build(buf.data());
            if (!in.ok()) return in.status();
            if (*in) KES_RETURN_IF_ERROR(sorter.add(buf.data(), r));
            progress();
        }
    }
    if (req.talk) area.session().talk(std::to_string(indexed) + " records indexed");
    std::vector<std::uint8_t> prev;
    bool havePrev = false;
    KES_RETURN_IF_ERROR(sorter.finish([&](const std::uint8_t* kb, std::uint32_t r) -> Status {
        if (req.unique) {
            if (havePrev && std::memcmp(prev.data(), kb, k) == 0) return {};
            prev.assign(kb, kb + k);
            havePrev = true;
        }
        return builder.add(kb, r);
    }));
    if (peakBytes) *peakBytes = sorter.peakBytes();
    return {};
}

}  // namespace engine::index
