#include "engine/index/area_indexes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/base/ascii.h"
#include "engine/index/tag_order.h"
#include "engine/io/fs.h"
#include "engine/io/path_text.h"
#include "engine/session/session.h"
#include "engine/table/table.h"

namespace engine::index {

namespace {

// The error of index upkeep, naming the tag and the record it was about.
Status upkeepError(const Status& st, const OpenTag& t, std::uint32_t recno) {
    Error e = st.error();
    e.message += " (tag " + t.name + ", record " + std::to_string(recno) + ")";
    return Status(std::move(e));
}

// The key two names of one file share: symbolic links, "." and ".." resolved, and where the
// platform folds case, in one case. The file need not exist.
std::string nameKey(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(io::fsPath(path), ec);
    std::string key = ec ? path : io::utf8Of(p);
#ifdef _WIN32
    key = upperAscii(key);
#endif
    return key;
}

}  // namespace

AreaIndexes::AreaIndexes(WorkArea& area) : m_area(area), m_table(area.tablePtr()) {
    if (m_table) m_table->addMaintainer(this);
}

AreaIndexes::~AreaIndexes() {
    if (m_area.order() == static_cast<Order*>(m_order.get()) && m_order) {
        m_area.setOrder(nullptr);
    }
    if (m_table) m_table->removeMaintainer(this);
}

AreaIndexes* AreaIndexes::find(WorkArea& area) {
    auto* ext = static_cast<AreaIndexes*>(area.extension(kExtensionKey));
    // A table reopened in the area gets a fresh set.
    if (ext && ext->m_table != area.tablePtr()) return nullptr;
    return ext;
}

AreaIndexes& AreaIndexes::of(WorkArea& area) {
    if (AreaIndexes* f = find(area)) return *f;
    auto fresh = std::make_unique<AreaIndexes>(area);
    AreaIndexes* p = fresh.get();
    area.setExtension(kExtensionKey, std::move(fresh));
    return *p;
}

bool AreaIndexes::shared() const { return m_table && !m_table->exclusive(); }

namespace {

bool keyStays(const OpenTag& t) {
    return t.oldIn == t.newIn && (!t.newIn || t.key->sameKey(t.oldKey.data(), t.newKey.data()));
}

}  // namespace

Status AreaIndexes::freshenTags(bool onlyChanging) {
    bool any = false;
    for (const File& f : m_files) any = any || f.file->anyStale();
    if (!any) return {};
    for (auto& tp : m_tags) {
        OpenTag& t = *tp;
        if (!t.file->stale(t.index)) continue;
        if (onlyChanging && !(t.prepared && t.key && !keyStays(t))) continue;
        KES_RETURN_IF_ERROR(t.file->freshen(t.index));
    }
    return {};
}

AreaIndexes::Lock::Lock(AreaIndexes& owner, bool write, bool onlyChanging) : m_owner(owner) {
    m_locked = true;
    if (owner.m_lockDepth++ > 0) {
        if (write && owner.m_reading) {
            // A change inside a read without locks: the change takes them now.
            for (File& f : owner.m_files) {
                Status s = f.file->file().holdForChange();
                if (!s.ok()) {
                    m_status = s;
                    return;
                }
            }
        }
        // Inside a change: a walk or a seek still reads every tag as the file holds it.
        if (!onlyChanging) m_status = owner.freshenTags(false);
        return;
    }
    owner.m_lockChanged = false;
    lockFiles(onlyChanging);
}

AreaIndexes::Lock::Lock(AreaIndexes& owner, Reading) : m_owner(owner) {
    m_locked = true;
    if (owner.m_lockDepth++ > 0) {
        m_status = owner.freshenTags(false);
        return;
    }
    owner.m_lockChanged = false;
    // A buffered row is written when the record pointer moves, which a seek does inside its
    // guard: such tables read under the locks.
    if (owner.shared() && owner.m_table->buffering() == Buffering::None) {
        std::size_t begun = 0;
        while (begun < owner.m_files.size() && owner.m_files[begun].file->file().beginRead())
            ++begun;
        if (begun == owner.m_files.size()) {
            m_reading = true;
            owner.m_reading = true;
            m_status = owner.freshenTags(false);
            return;
        }
        for (std::size_t i = 0; i < begun; ++i) owner.m_files[i].file->file().endRead(false);
    }
    lockFiles(false);
}

void AreaIndexes::Lock::lockFiles(bool onlyChanging) {
    AreaIndexes& owner = m_owner;
    m_shared = owner.shared();
    for (File& f : owner.m_files) {
        bool changed = false;
        if (m_shared) {
            f.file->file().setLockWait(owner.m_table->lockWait());
            Status s = f.file->file().lock();
            if (!s.ok()) {
                m_status = s;
                return;
            }
            changed = f.file->file().changedSinceLastLock();
        }
        // Another work area of this process may have the same file open (USE ... AGAIN).
        changed = f.file->file().takeChangeByOtherHandle() || changed;
        if (changed) {
            // The directory is read now, the tags' headers when they are used (below).
            owner.forgetHolders(f.file.get());
            Status s = f.file->reloadLazily();
            if (s.ok()) s = owner.rebuildTags();
            if (!s.ok()) {
                m_status = s;
                return;
            }
        }
    }
    m_status = owner.freshenTags(onlyChanging);
}

bool AreaIndexes::Lock::restartNeeded() const {
    if (!m_reading) return false;
    for (const File& f : m_owner.m_files)
        if (f.file->file().restartNeeded()) return true;
    return false;
}

AreaIndexes::Lock::~Lock() {
    if (!m_locked) return;
    if (--m_owner.m_lockDepth > 0) return;
    if (m_reading) {
        for (File& f : m_owner.m_files) f.file->file().endRead(m_owner.m_lockChanged);
        m_owner.m_reading = false;
    } else if (m_shared) {
        for (File& f : m_owner.m_files) {
            Status s = f.file->file().unlock(m_owner.m_lockChanged);
            (void)s;
        }
    }
    m_owner.m_lockChanged = false;
}

void AreaIndexes::Lock::changed() { m_owner.m_lockChanged = true; }

// Resolving a name asks the file system once per component, so it is done once per open file
// and once per name looked up; the name a file was opened by finds it without asking.
IndexFile* AreaIndexes::findFile(const std::string& path) const {
    if (m_files.empty()) return nullptr;
    if (IndexFile* f = findOpenedAs(path)) return f;
    return findByName(nameKey(path), path);
}

IndexFile* AreaIndexes::findOpenedAs(const std::string& path) const {
    for (const File& f : m_files) {
        if (f.file->path() == path) return f.file.get();
    }
    return nullptr;
}

// By the resolved name, else by the file itself: a hard link, or a name in another case on a
// file system that folds it, resolves to a name of its own.
IndexFile* AreaIndexes::findByName(const std::string& key, const std::string& path) const {
    for (const File& f : m_files) {
        if (f.nameKey == key) return f.file.get();
    }
    std::error_code ec;
    if (!std::filesystem::exists(io::fsPath(path), ec)) return nullptr;
    for (const File& f : m_files) {
        if (std::filesystem::equivalent(io::fsPath(path), io::fsPath(f.file->path()), ec) && !ec)
            return f.file.get();
    }
    return nullptr;
}

Result<IndexFile*> AreaIndexes::openFile(const std::string& path, bool structural) {
    if (IndexFile* f = findOpenedAs(path)) return f;
    std::string key = nameKey(path);
    if (IndexFile* f = findByName(key, path)) return f;
    auto file = IndexFile::open(path, m_table->readOnly());
    if (!file.ok()) return file.status();
    IndexFile* raw = file->get();
    m_files.push_back(File{std::move(*file), structural, std::move(key)});
    Status s = rebuildTags();
    if (!s.ok()) {
        m_files.pop_back();
        Status again = rebuildTags();
        (void)again;
        return s;
    }
    return raw;
}

Status AreaIndexes::refreshFile(IndexFile* file) {
    forgetHolders(file);
    KES_RETURN_IF_ERROR(file->reload());
    return rebuildTags();
}

Status AreaIndexes::rebuildTags() {
    std::string controllingName;
    IndexFile* controllingFile = nullptr;
    if (m_controlling >= 0) {
        controllingName = m_tags[m_controlling]->name;
        controllingFile = m_tags[m_controlling]->file;
    }
    std::vector<std::unique_ptr<OpenTag>> tags;
    // Single index files, then the structural file, then other compound files.
    for (int pass = 0; pass < 3; ++pass) {
        for (File& f : m_files) {
            int kind = !f.file->compound() ? 0 : (f.structural ? 1 : 2);
            if (kind != pass) continue;
            for (int i = 0; i < f.file->tagCount(); ++i) {
                const IndexHeader& h = f.file->tag(i).header();
                std::unique_ptr<OpenTag> t;
                // A tag that is still the same keeps its compiled key and any change under way.
                for (auto& o : m_tags) {
                    if (o && o->file == f.file.get() && o->name == f.file->tagName(i) &&
                        o->keyText == h.keyExpression && o->forText == h.forExpression &&
                        o->keyLength == h.keyLength) {
                        t = std::move(o);
                        break;
                    }
                }
                if (!t) {
                    t = std::make_unique<OpenTag>();
                    t->file = f.file.get();
                    t->name = f.file->tagName(i);
                    t->keyText = h.keyExpression;
                    t->forText = h.forExpression;
                    t->keyLength = h.keyLength;
                }
                t->index = i;
                if (t->key) f.file->tag(i).setPad(t->key->pad());
                tags.push_back(std::move(t));
            }
        }
    }
    m_tags = std::move(tags);
    if (m_controlling < 0) return {};
    int wanted = -1;
    for (int i = 0; i < tagCount(); ++i) {
        if (m_tags[i]->file == controllingFile && m_tags[i]->name == controllingName) wanted = i;
    }
    if (wanted < 0) {
        // The controlling tag is gone (another process dropped it): record order.
        m_area.setOrder(nullptr);
        m_order.reset();
        m_controlling = -1;
        return {};
    }
    // The order object stays (a move of it may be what is refreshing); only its number moves.
    m_controlling = wanted;
    m_order->retarget(wanted);
    return compileKey(*m_tags[wanted]);
}

Status AreaIndexes::closeAll() {
    m_area.setOrder(nullptr);
    m_order.reset();
    m_controlling = -1;
    m_tags.clear();
    m_files.clear();
    return {};
}

// Whether the currency keys of TREE are sortable doubles (other writers' form) rather than
// scaled integers: a scaled integer read as a double is a denormal near zero, a currency value
// written as a double is an ordinary number. An empty tag, or one of zeros, takes the scaled
// form.
namespace {

bool currencyAsDouble(TagTree& tree, bool nullable) {
    Cursor c;
    for (int end = 0; end < 2; ++end) {
        if (!(end == 0 ? tree.first(c) : tree.last(c)).ok() || !c.valid()) return false;
        std::span<const std::uint8_t> key = c.key();
        if (nullable) {
            if (key.empty() || key[0] == 0) continue;
            key = key.subspan(1);
        }
        if (key.size() < 8) return false;
        double d = decodeDouble(key.data());
        if (d == 0) continue;
        return std::fpclassify(d) == FP_NORMAL && std::fabs(d) >= 1e-6;
    }
    return false;
}

}  // namespace

Status AreaIndexes::compileKey(OpenTag& t) {
    if (t.key) return {};
    KES_RETURN_IF_ERROR(t.file->freshen(t.index));
    auto key = TagKey::compile(m_area, t.tree().header());
    if (!key.ok()) return key.status();
    if ((*key)->type() == KeyType::Currency && currencyAsDouble(t.tree(), (*key)->nullable()))
        (*key)->useDoubleForm();
    t.key = std::move(*key);
    t.oldKey.resize(t.key->keyLength());
    t.newKey.resize(t.key->keyLength());
    t.tree().setPad(t.key->pad());
    return {};
}

Status AreaIndexes::compileKeys() {
    for (auto& t : m_tags) KES_RETURN_IF_ERROR(compileKey(*t));
    return {};
}

Status positionForKey(WorkArea& area, const TagKey& key, std::uint32_t r) {
    if (key.readsOtherAreas()) return area.moveTo(r, false);
    return area.table().goTo(r);
}

int AreaIndexes::findTag(std::string_view name, std::string_view of) const {
    std::string want = upperAscii(name);
    while (!want.empty() && want.back() == ' ') want.pop_back();
    std::string ofBase = upperAscii(io::stemOf(of));
    // The file OF names, looked up when the base names differ.
    const IndexFile* ofFile = nullptr;
    bool ofLooked = false;
    for (int i = 0; i < tagCount(); ++i) {
        const OpenTag& t = *m_tags[i];
        if (t.name != want) continue;
        if (!of.empty()) {
            std::string base = upperAscii(io::stemOf(t.file->path()));
            if (base != ofBase) {
                if (!ofLooked) ofFile = findFile(std::string(of));
                ofLooked = true;
                if (t.file != ofFile) continue;
            }
        }
        return i;
    }
    return -1;
}

Status AreaIndexes::setControlling(int tag, int descendingOverride) {
    if (tag < 0) {
        m_area.setOrder(nullptr);
        m_order.reset();
        m_controlling = -1;
        return {};
    }
    KES_RETURN_IF_ERROR(compileKey(*m_tags[tag]));
    bool desc = descendingOverride < 0 ? m_tags[tag]->descending() : descendingOverride == 1;
    m_area.setOrder(nullptr);
    m_order = std::make_unique<TagOrder>(*this, tag, desc);
    m_controlling = tag;
    // The area puts the order on its current record before the next SKIP.
    m_area.setOrder(m_order.get());
    return {};
}

Error collationError(const OpenTag& tag) {
    const std::string& coll = tag.tree().header().collation;
    return makeErrorDetail(err::kInvalidArgument, coll,
                           "tag " + tag.name + " uses the collating sequence " + coll +
                               ", whose keys this engine cannot build; rebuild it with MACHINE");
}

Status requireMachineTags(AreaIndexes& indexes) {
    for (int i = 0; i < indexes.tagCount(); ++i) {
        if (!indexes.tag(i).machine()) return collationError(indexes.tag(i));
    }
    return {};
}

// ---- maintenance

Status AreaIndexes::insertKey(OpenTag& t, const std::uint8_t* key, std::uint32_t recno) {
    TagTree& tree = t.tree();
    std::span<const std::uint8_t> k(key, t.keyLength);
    if (t.unique()) {
        // One entry per value: the lowest record number holding it.
        Cursor c;
        KES_RETURN_IF_ERROR(tree.seek(c, k, 0));
        if (c.valid() && std::memcmp(c.key().data(), key, k.size()) == 0) {
            if (c.recno() <= recno) return {};
            std::uint32_t old = c.recno();
            KES_RETURN_IF_ERROR(tree.remove(k, old));
        }
    }
    return tree.insert(k, recno);
}

namespace {

// The entry of RECNO whose key stands for the same value as KEY (datetime keys other writers
// made differ in their last bits); FOUND receives its bytes. False when there is none.
Result<bool> findSameKey(OpenTag& t, const std::uint8_t* key, std::uint32_t recno,
                         std::vector<std::uint8_t>& found) {
    if (t.key->type() != KeyType::DateTime) return false;
    std::vector<std::uint8_t> low(t.keyLength), high(t.keyLength);
    t.key->secondBounds(key, low.data(), high.data());
    Cursor c;
    KES_RETURN_IF_ERROR(t.tree().seek(c, low, 0));
    while (c.valid() && std::memcmp(c.key().data(), high.data(), high.size()) <= 0) {
        if (c.recno() == recno && t.key->sameKey(c.key().data(), key)) {
            found.assign(c.key().begin(), c.key().end());
            return true;
        }
        KES_RETURN_IF_ERROR(t.tree().next(c));
    }
    return false;
}

}  // namespace

Status AreaIndexes::removeKey(OpenTag& t, const std::uint8_t* keyIn, std::uint32_t recno) {
    TagTree& tree = t.tree();
    const std::uint8_t* key = keyIn;
    std::vector<std::uint8_t> stored;
    if (t.key->type() == KeyType::DateTime) {
        Result<bool> other = findSameKey(t, keyIn, recno, stored);
        if (!other.ok()) return other.status();
        if (*other) key = stored.data();
    }
    std::span<const std::uint8_t> k(key, t.keyLength);
    if (!t.unique()) return tree.remove(k, recno);
    Cursor c;
    KES_RETURN_IF_ERROR(tree.seek(c, k, recno));
    if (!(c.valid() && c.recno() == recno && std::memcmp(c.key().data(), key, k.size()) == 0)) {
        return {};  // another record stands for this value
    }
    KES_RETURN_IF_ERROR(tree.remove(k, recno));
    // Another record with the same value takes its place: the first one in record order.
    if (t.holdersKnown) {
        auto it = t.holders.find(std::string(reinterpret_cast<const char*>(key), k.size()));
        if (it == t.holders.end() || it->second == 0) return {};
    }
    std::uint32_t keep = m_table->recno();
    bool keepEof = m_area.eof();
    std::vector<std::uint8_t> other(k.size());
    std::vector<std::uint8_t> value(k.begin(), k.end());
    std::uint32_t found = 0;
    for (std::uint32_t r = 1; r <= m_table->recordCount() && found == 0; ++r) {
        if (r == recno) continue;
        KES_RETURN_IF_ERROR(positionForKey(m_area, *t.key, r));
        auto in = t.key->build(other.data());
        if (!in.ok()) return in.status();
        if (*in && other == value) found = r;
    }
    if (t.key->readsOtherAreas()) {
        KES_RETURN_IF_ERROR(m_area.moveTo(keep, keepEof));
    } else {
        KES_RETURN_IF_ERROR(m_table->goTo(keep));
    }
    if (found) KES_RETURN_IF_ERROR(tree.insert(value, found));
    return {};
}

// Counts the holders of every key of T, RECNO with the key it had before the change.
Status AreaIndexes::countHolders(OpenTag& t, std::uint32_t recno) {
    t.holders.clear();
    std::uint32_t keep = m_table->recno();
    bool keepEof = m_area.eof();
    std::vector<std::uint8_t> key(t.keyLength);
    Status st;
    for (std::uint32_t r = 1; r <= m_table->recordCount() && st.ok(); ++r) {
        if (r == recno) continue;
        st = positionForKey(m_area, *t.key, r);
        if (!st.ok()) break;
        auto in = t.key->build(key.data());
        if (!in.ok()) {
            st = in.status();
            break;
        }
        if (*in) ++t.holders[std::string(key.begin(), key.end())];
    }
    Status back = t.key->readsOtherAreas() ? m_area.moveTo(keep, keepEof) : m_table->goTo(keep);
    KES_RETURN_IF_ERROR(st);
    KES_RETURN_IF_ERROR(back);
    if (t.oldIn) ++t.holders[std::string(t.oldKey.begin(), t.oldKey.end())];
    t.holdersKnown = true;
    return {};
}

void AreaIndexes::forgetHolders(const IndexFile* file) {
    for (auto& tp : m_tags) {
        if (file && tp->file != file) continue;
        tp->holders.clear();
        tp->holdersKnown = false;
    }
}

Status AreaIndexes::beforeChange(Table& table, std::uint32_t recno) {
    KES_RETURN_IF_ERROR(requireMachineTags(*this));
    KES_RETURN_IF_ERROR(compileKeys());
    for (auto& tp : m_tags) {
        OpenTag& t = *tp;
        t.prepared = false;
        auto in = t.key->build(t.oldKey.data());
        if (!in.ok()) return upkeepError(in.status(), t, recno);
        t.oldIn = *in;
        t.haveOld = true;
    }
    return {};
}

Status AreaIndexes::prepareChange(Table& table, std::uint32_t recno, bool appended) {
    if (m_tags.empty()) return {};
    KES_RETURN_IF_ERROR(requireMachineTags(*this));
    KES_RETURN_IF_ERROR(compileKeys());
    for (auto& tp : m_tags) {
        OpenTag& t = *tp;
        if (appended) {
            t.oldIn = false;
            t.haveOld = true;
        }
        t.prepared = false;
        if (!t.haveOld) continue;
        auto in = t.key->build(t.newKey.data());
        if (!in.ok()) return upkeepError(in.status(), t, recno);
        t.newIn = *in;
        t.prepared = true;
    }
    return {};
}

Status AreaIndexes::applyTag(OpenTag& t, std::uint32_t recno) {
    if (keyStays(t)) return {};
    m_applyLock->changed();
    if (t.unique()) {
        // The count of holders is needed where the record that stands for a key leaves it.
        if (t.oldIn && !t.holdersKnown) KES_RETURN_IF_ERROR(countHolders(t, recno));
        if (t.holdersKnown) {
            if (t.oldIn) {
                auto it = t.holders.find(std::string(t.oldKey.begin(), t.oldKey.end()));
                if (it != t.holders.end() && it->second > 0) --it->second;
            }
            if (t.newIn) ++t.holders[std::string(t.newKey.begin(), t.newKey.end())];
        }
    }
    if (t.oldIn) KES_RETURN_IF_ERROR(removeKey(t, t.oldKey.data(), recno));
    if (t.newIn) KES_RETURN_IF_ERROR(insertKey(t, t.newKey.data(), recno));
    return {};
}

bool AreaIndexes::keysMove() const {
    for (const auto& tp : m_tags)
        if (tp->prepared && !keyStays(*tp)) return true;
    return false;
}

Status AreaIndexes::applyChange(Table& table, std::uint32_t recno) {
    if (m_tags.empty()) return {};
    // A change that leaves every key as it was needs neither the index lock nor the files.
    if (!keysMove()) {
        for (auto& tp : m_tags) {
            tp->prepared = false;
            tp->haveOld = false;
        }
        return {};
    }
    m_applyLock.emplace(*this, true, true);
    if (!m_applyLock->status().ok()) {
        Status st = m_applyLock->status();
        m_applyLock.reset();
        return st;
    }
    for (File& f : m_files) f.file->file().beginUndo();
    const OpenTag* last = nullptr;
    for (auto& tp : m_tags) {
        OpenTag& t = *tp;
        if (!t.prepared) continue;
        t.prepared = false;
        t.haveOld = false;
        Status st = applyTag(t, recno);
        if (!st.ok()) {
            st = upkeepError(st, t, recno);
            takeBack();
            return st;
        }
        last = &t;
    }
    // Each file's writes go out together (page_file.h); one that fails takes the change back.
    for (File& f : m_files) {
        Status st = f.file->file().flushPending();
        if (!st.ok()) {
            if (last) st = upkeepError(st, *last, recno);
            takeBack();
            return st;
        }
    }
    return {};
}

void AreaIndexes::takeBack() {
    // The change answers its own error; what goes wrong here stays with the file. A rollback
    // that fails leaves the file broken (every later write answers that error), and so does a
    // file whose tags cannot be read again after it.
    for (File& f : m_files) {
        const bool rolledBack = f.file->file().rollbackUndo().ok();
        forgetHolders(f.file.get());
        Status reread = refreshFile(f.file.get());
        if (rolledBack && !reread.ok()) f.file->file().markBroken(reread);
    }
    for (auto& tp : m_tags) {
        tp->prepared = false;
        tp->haveOld = false;
    }
    // The files hold what they held before: other handles' caches are still good.
    m_lockChanged = false;
    m_applyLock.reset();
}

void AreaIndexes::finishChange(Table& table, bool keep) {
    if (!m_applyLock) return;
    if (!keep) {
        takeBack();
        return;
    }
    for (File& f : m_files) f.file->file().endUndo();
    m_applyLock.reset();
}

}  // namespace engine::index
