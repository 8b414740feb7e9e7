#include "engine/index/index.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "engine/base/ascii.h"
#include "engine/index/area_indexes.h"
#include "engine/index/tag_order.h"
#include "engine/io/fs.h"
#include "engine/io/path_text.h"
#include "engine/session/session.h"
#include "engine/table/order.h"
#include "engine/table/table.h"

namespace engine::index {

namespace fs = std::filesystem;

namespace {

// An existing file NAME in DIR, matched without regard to case.
std::optional<std::string> findFileNoCase(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    fs::path exact = dir / io::fsPath(name);
    if (fs::exists(exact, ec)) return io::utf8Of(exact);
    std::string want = upperAscii(name);
    for (const auto& e : fs::directory_iterator(dir.empty() ? fs::path(".") : dir, ec)) {
        if (upperAscii(io::utf8Of(e.path().filename())) == want) return io::utf8Of(e.path());
    }
    return std::nullopt;
}

// The structural compound file of TABLE: same base name, extension .cdx in the table's case.
std::string structuralName(const Table& t) {
    fs::path p = io::fsPath(t.path());
    std::string ext = io::utf8Of(p.extension());
    bool lower = !ext.empty() && std::islower(static_cast<unsigned char>(ext.back()));
    return io::utf8Of(p.stem()) + (lower ? ".cdx" : ".CDX");
}

std::optional<std::string> findStructural(const Table& t) {
    return findFileNoCase(io::fsPath(t.path()).parent_path(), structuralName(t));
}

// The path of TABLE's structural file when IX has it open by the name findStructural tries
// first, found without a look at the disk; "" otherwise.
std::string openStructuralPath(AreaIndexes& ix, const Table& t) {
    std::string exact =
        io::utf8Of(io::fsPath(t.path()).parent_path() / io::fsPath(structuralName(t)));
    IndexFile* f = ix.findOpenedAs(exact);
    return f && f->compound() ? exact : std::string();
}

// TABLE's structural file among the files open in IX, nullptr when it is not open.
IndexFile* openStructural(AreaIndexes& ix, const Table& t) {
    std::string path = openStructuralPath(ix, t);
    if (!path.empty()) return ix.findOpenedAs(path);
    std::optional<std::string> found = findStructural(t);
    return found ? ix.findFile(*found) : nullptr;
}

// A path given by the user, extension added when missing: an existing file relative to the
// current directory, else one beside the table; a new file goes beside the table.
std::string resolveBeside(const Table& t, std::string_view name, const char* ext) {
    fs::path p = io::fsPath(name);
    if (p.extension().empty()) p += ext;
    if (p.is_relative()) {
        std::error_code ec;
        if (fs::exists(p, ec)) return io::utf8Of(fs::absolute(p, ec));
        fs::path dir = io::fsPath(t.path()).parent_path();
        if (auto found = findFileNoCase(dir, io::utf8Of(p))) return *found;
        p = dir / p;
    }
    return io::utf8Of(p);
}

bool mentionsField(std::string_view text, const std::string& field) {
    std::string t = upperAscii(text);
    std::size_t at = 0;
    while ((at = t.find(field, at)) != std::string::npos) {
        auto isName = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        };
        bool before = at == 0 || !isName(t[at - 1]);
        bool after = at + field.size() >= t.size() || !isName(t[at + field.size()]);
        if (before && after) return true;
        at += field.size();
    }
    return false;
}

}  // namespace

namespace {
// Any program that uses these commands has the structural files opened with their tables.
const bool kInstalledAtStart = (installIndexSupport(), true);
}  // namespace

void installIndexSupport() {
    static std::once_flag once;
    std::call_once(once, [] {
        Session::addOpenHook([](WorkArea& area) -> Status {
            Table& t = area.table();
            if (!t.structuralIndexFlag()) return {};
            auto path = findStructural(t);
            if (!path) return Status(makeError(err::kStructuralCdxMissing, structuralName(t)));
            auto f = AreaIndexes::of(area).openFile(*path, true);
            if (!f.ok()) return f.status();
            return {};
        });
    });
}

namespace {

// What INDEX ON refuses before it looks at a record: no table, a read-only one, a tag of a
// compound file on a shared table, a collation other than MACHINE, a bad tag name. TAGNAME
// receives the tag's normalised name (empty for a single index file).
Status checkIndexOn(WorkArea& area, const IndexOnOptions& o, bool single, std::string& tagName) {
    if (!area.used()) return Status::fail(err::kNoTableOpen);
    KES_RETURN_IF_ERROR(area.settle());
    KES_RETURN_IF_ERROR(area.settle());
    Table& table = area.table();
    const Settings& settings = area.session().settings();
    if (table.readOnly()) return Status::fail(err::kReadOnly, area.alias(), area.number());
    // A single index file of one's own may be built on a shared table; the tags of compound
    // files are shared with every user of the table and need it exclusively.
    if (!single && !table.exclusive()) {
        return Status::fail(err::kMustBeExclusive, {}, area.number());
    }
    if (upperAscii(settings.collate) != "MACHINE") {
        return makeErrorDetail(err::kInvalidArgument, settings.collate,
                               "collating sequence " + upperAscii(settings.collate) +
                                   " is not available for new indexes; use MACHINE");
    }
    if (!single) {
        auto n = normalizeTagName(o.tag);
        if (!n.ok()) return n.status();
        tagName = *n;
    }
    // A memo, general or blob field cannot be a key by itself.
    std::string plainKey = upperAscii(o.key);
    plainKey.erase(std::remove(plainKey.begin(), plainKey.end(), ' '), plainKey.end());
    for (const Field& f : table.fields()) {
        bool itself =
            plainKey == f.name ||
            (plainKey.size() > f.name.size() + 1 &&
             plainKey.compare(plainKey.size() - f.name.size(), f.name.size(), f.name) == 0 &&
             (plainKey.ends_with("->" + f.name) || plainKey.ends_with("." + f.name)));
        if (f.isMemo() && itself) {
            return Status::fail(err::kInvalidForMemo, {}, area.number());
        }
    }
    return {};
}

// The header of the new tag: the expressions compiled, the key's type and length probed on the
// blank record (as the platform determines them, which leaves the table there), the options.
Result<IndexHeader> newTagHeader(WorkArea& area, const IndexOnOptions& o, bool unique) {
    Table& table = area.table();
    auto key = compileKeyExpression(o.key, area);
    if (!key.ok()) return key.status();
    if (!o.forExpr.empty()) {
        auto f = compileKeyExpression(o.forExpr, area);
        if (!f.ok()) return f.status();
    }
    KES_RETURN_IF_ERROR(table.goTo(table.recordCount() + 1));
    Value probeValue;
    auto probed = TagKey::probe(**key, probeValue);
    if (!probed.ok()) return probed.status();
    bool nullable = false;
    for (const Field& f : table.fields()) {
        if (f.nullable() && mentionsField(o.key, f.name)) nullable = true;
    }
    IndexHeader header;
    header.keyLength = probed->second + (nullable ? 1 : 0);
    if (probed->second < 1 || header.keyLength > kMaxKeyLength) {
        return makeErrorDetail(
            err::kInvalidArgument, o.key,
            "key length " + std::to_string(header.keyLength) + " outside 1 to 240");
    }
    if (o.key.size() + o.forExpr.size() + 2 > header::kPoolSize)
        return Status::fail(err::kStringTooLong);
    header.keyExpression = o.key;
    header.forExpression = o.forExpr;
    header.descending = o.descending;
    header.options = option::kCompact;
    if (unique) header.options |= option::kUnique;
    if (nullable) header.options |= option::kNullable;
    if (!o.forExpr.empty()) header.options |= option::kHasFor;
    return header;
}

// Where the new index goes: a TO file, an OF file, or the table's structural file; STRUCTURAL
// tells whether that file is the table's structural one.
std::string targetPath(AreaIndexes& ix, const Table& table, const IndexOnOptions& o, bool single,
                       bool& structural) {
    std::string path;
    if (single) {
        path = resolveBeside(table, o.toFile, ".idx");
    } else if (!o.ofFile.empty()) {
        path = resolveBeside(table, o.ofFile, ".cdx");
    } else {
        path = openStructuralPath(ix, table);
        if (path.empty()) {
            path = findStructural(table).value_or(io::utf8Of(
                io::fsPath(table.path()).parent_path() / io::fsPath(structuralName(table))));
        }
    }
    structural = !single && o.ofFile.empty();
    if (!single && !o.ofFile.empty()) {
        // A compound file with the table's name beside it is the structural one.
        std::error_code ec;
        fs::path given = fs::weakly_canonical(io::fsPath(path), ec);
        fs::path own = fs::weakly_canonical(io::fsPath(table.path()), ec);
        structural = given.parent_path() == own.parent_path() &&
                     upperAscii(io::utf8Of(given.stem())) == upperAscii(io::utf8Of(own.stem()));
    }
    return path;
}

// With SAFETY on, the question before an existing file or tag is overwritten: false when the
// user declines.
bool overwriteAllowed(const IndexOnOptions& o, bool single, const std::string& path, bool exists,
                      IndexFile* open, const std::string& tagName) {
    bool overwriting = single ? exists : (open ? open->findTag(tagName) >= 0 : false);
    if (!single && !open && exists) {
        auto peek = IndexFile::open(path, true);
        overwriting = peek.ok() && (*peek)->findTag(tagName) >= 0;
    }
    if (!overwriting) return true;
    std::string q = single ? io::fileNameOf(path) + " already exists, overwrite it?"
                           : "Tag " + tagName + " already exists, overwrite it?";
    return o.confirm(q);
}

// A single index file, written beside the old one and moved over it only when complete, so a
// build that fails leaves the old index as it was. Answers the file as the area opened it.
Result<IndexFile*> buildSingleFile(WorkArea& area, AreaIndexes& ix, const std::string& path,
                                   const IndexHeader& header, std::uint8_t pad,
                                   const IndexFile::Fill& fill, bool replacesOpen) {
    std::error_code ec;
    std::string temp = path + ".kes-tmp";
    auto f = IndexFile::createSingle(temp, header, pad, fill);
    Status built = f.ok() ? (*f)->file().flush() : f.status();
    if (f.ok()) f->reset();
    if (!built.ok()) {
        fs::remove(io::fsPath(temp), ec);
        return built;
    }
    if (replacesOpen) KES_RETURN_IF_ERROR(closeIndexes(area));
    Status moved = io::renameFile(temp, path);
    if (!moved.ok()) {
        fs::remove(io::fsPath(temp), ec);
        return moved;
    }
    return ix.openFile(path, false);
}

// A tag of a compound file: a new file is written under a temporary name and moved into place
// once its first tag is complete, so no half-made file is ever found by that name; a build into
// an existing file that fails puts it back as it was, byte for byte.
Result<IndexFile*> buildCompoundTag(AreaIndexes& ix, const std::string& path, bool exists,
                                    IndexFile* open, bool structural, const std::string& tagName,
                                    const IndexHeader& header, std::uint8_t pad,
                                    const IndexFile::Fill& fill) {
    std::error_code ec;
    std::unique_ptr<IndexFile> created;
    IndexFile* file = open;
    const std::string fresh = path + ".kes-tmp";
    if (!file) {
        if (exists) {
            auto f = IndexFile::open(path, false);
            if (!f.ok()) return f.status();
            created = std::move(*f);
        } else {
            auto f = IndexFile::createCompound(fresh);
            if (!f.ok()) return f.status();
            created = std::move(*f);
        }
        file = created.get();
    }
    file->file().beginUndo();
    auto built = file->buildTag(tagName, header, pad, fill);
    if (!built.ok()) {
        // A file made for this tag goes again; in an existing one the tag was not entered.
        if (created && !exists) {
            created.reset();
            fs::remove(io::fsPath(fresh), ec);
        } else {
            // The build answers its own error. A rollback that fails leaves the file broken
            // (every later write answers that error); so does a failure to read its tags
            // again after it.
            const bool rolledBack = file->file().rollbackUndo().ok();
            if (open) {
                Status reread = ix.refreshFile(file);
                if (rolledBack && !reread.ok()) file->file().markBroken(reread);
            }
        }
        return built.status();
    }
    file->file().endUndo();
    Status flushed = file->file().flush();
    if (!flushed.ok()) {
        if (created && !exists) {
            created.reset();
            fs::remove(io::fsPath(fresh), ec);
        }
        return flushed;
    }
    if (!created) {
        KES_RETURN_IF_ERROR(ix.refreshFile(file));
        return file;
    }
    created.reset();
    if (!exists) {
        Status moved = io::renameFile(fresh, path);
        if (!moved.ok()) {
            fs::remove(io::fsPath(fresh), ec);
            return moved;
        }
    }
    return ix.openFile(path, structural);
}

}  // namespace

Status indexOn(WorkArea& area, const IndexOnOptions& o) {
    const bool single = !o.toFile.empty();
    std::string tagName;
    KES_RETURN_IF_ERROR(checkIndexOn(area, o, single, tagName));
    Table& table = area.table();
    const Settings& settings = area.session().settings();
    const bool unique = o.unique || settings.unique;
    const std::uint32_t saved = table.recno();
    auto header = newTagHeader(area, o, unique);
    if (!header.ok()) return header.status();
    auto tagKey = TagKey::compile(area, *header);
    if (!tagKey.ok()) return tagKey.status();

    AreaIndexes& ix = AreaIndexes::of(area);
    bool structural = false;
    const std::string path = targetPath(ix, table, o, single, structural);
    std::error_code ec;
    const bool exists = fs::exists(io::fsPath(path), ec);
    IndexFile* open = ix.findFile(path);
    if (settings.safety && o.confirm && !overwriteAllowed(o, single, path, exists, open, tagName)) {
        if (saved > 0) KES_RETURN_IF_ERROR(table.goTo(saved));
        return {};
    }

    BuildRequest req;
    req.header = *header;
    req.key = tagKey->get();
    req.pad = (*tagKey)->pad();
    req.unique = unique;
    req.memoryBudget = o.memoryBudget;
    req.talk = settings.talk;
    const IndexFile::Fill fill = [&](TreeBuilder& b) {
        return scanKeys(area, req, b, o.peakSortBytes);
    };
    Result<IndexFile*> target =
        single
            ? buildSingleFile(area, ix, path, *header, req.pad, fill, open != nullptr)
            : buildCompoundTag(ix, path, exists, open, structural, tagName, *header, req.pad, fill);
    if (!target.ok()) return target.status();
    if (structural && !table.structuralIndexFlag()) {
        KES_RETURN_IF_ERROR(table.setStructuralIndexFlag(true));
    }

    // The new index becomes the controlling order.
    int n = -1;
    for (int i = 0; i < ix.tagCount(); ++i) {
        if (ix.tag(i).file == *target && (single || ix.tag(i).name == tagName)) n = i;
    }
    if (n < 0) return corruptIndex(path, "new index is missing");
    KES_RETURN_IF_ERROR(ix.setControlling(n));
    return area.goTop();
}

Status openIndex(WorkArea& area, std::string_view name) {
    if (!area.used()) return Status::fail(err::kNoTableOpen);
    KES_RETURN_IF_ERROR(area.settle());
    std::string ext = io::extensionOf(name);
    std::string path = resolveBeside(area.table(), name, ext.empty() ? ".idx" : "");
    std::error_code ec;
    if (ext.empty() && !fs::exists(io::fsPath(path), ec))
        path = resolveBeside(area.table(), name, ".cdx");
    if (!fs::exists(io::fsPath(path), ec)) return Status::fail(err::kFileNotFound, name);
    auto f = AreaIndexes::of(area).openFile(path, false);
    if (!f.ok()) return f.status();
    return {};
}

Status closeIndexes(WorkArea& area) {
    KES_RETURN_IF_ERROR(area.settle());
    AreaIndexes* ix = AreaIndexes::find(area);
    if (!ix) return {};
    std::optional<std::string> structural;
    if (area.used()) structural = findStructural(area.table());
    IndexFile* keep = structural ? ix->findFile(*structural) : nullptr;
    std::string keepPath = keep ? keep->path() : std::string();
    // A tag of the structural file stays the controlling order.
    std::string keepOrder;
    int keepDescending = -1;
    if (keep && ix->controlling() >= 0 && ix->tag(ix->controlling()).file == keep) {
        keepOrder = ix->tag(ix->controlling()).name;
        keepDescending = ix->order() && ix->order()->descending() ? 1 : 0;
    }
    KES_RETURN_IF_ERROR(ix->closeAll());
    if (!keepPath.empty() && area.table().structuralIndexFlag()) {
        auto f = ix->openFile(keepPath, true);
        if (!f.ok()) return f.status();
        int n = keepOrder.empty() ? -1 : ix->findTag(keepOrder);
        if (n >= 0) KES_RETURN_IF_ERROR(ix->setControlling(n, keepDescending));
    }
    return {};
}

Status setOrder(WorkArea& area, std::string_view tag, std::string_view ofFile, int descending) {
    if (!area.used()) return Status::fail(err::kNoTableOpen);
    KES_RETURN_IF_ERROR(area.settle());
    std::string_view t = tag;
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (t.empty()) {
        if (AreaIndexes* ix = AreaIndexes::find(area)) return ix->setControlling(-1);
        area.setOrder(nullptr);
        return {};
    }
    AreaIndexes& ix = AreaIndexes::of(area);
    int n = ix.findTag(t, ofFile);
    if (n < 0) return Status::fail(err::kTagNotFound, tag, area.number());
    return ix.setControlling(n, descending);
}

Status setOrder(WorkArea& area, int n) {
    if (!area.used()) return Status::fail(err::kNoTableOpen);
    KES_RETURN_IF_ERROR(area.settle());
    AreaIndexes& ix = AreaIndexes::of(area);
    if (n < 0 || n > ix.tagCount()) return Status::fail(err::kTagNotFound, {}, area.number());
    return ix.setControlling(n - 1);
}

std::string orderName(WorkArea& area) {
    if (!area.used()) return {};
    AreaIndexes* ix = AreaIndexes::find(area);
    if (!ix || ix->controlling() < 0) return {};
    return ix->tag(ix->controlling()).name;
}

std::vector<TagInfo> tagList(WorkArea& area) {
    std::vector<TagInfo> out;
    if (!area.used()) return out;
    AreaIndexes* ix = AreaIndexes::find(area);
    if (!ix) return out;
    // The structural file is looked up once, and only when a compound file is open at all.
    const IndexFile* structural = nullptr;
    for (int i = 0; i < ix->tagCount(); ++i) {
        if (!ix->tag(i).file->compound()) continue;
        structural = openStructural(*ix, area.table());
        break;
    }
    for (int i = 0; i < ix->tagCount(); ++i) {
        OpenTag& t = ix->tag(i);
        const IndexHeader& h = t.tree().header();
        TagInfo info;
        info.name = t.name;
        info.file = t.file->path();
        info.key = h.keyExpression;
        info.forExpr = h.forExpression;
        info.compound = t.file->compound();
        info.structural = structural && structural == t.file;
        info.descending = h.descending;
        info.unique = h.unique();
        info.candidate = h.candidate();
        info.collation = h.machine() ? "MACHINE" : h.collation;
        info.keyLength = h.keyLength;
        // A key that cannot be compiled yet (it names a table that is not open) shows as U.
        info.keyType = ix->compileKey(t).ok() ? static_cast<char>(t.key->type()) : 'U';
        out.push_back(std::move(info));
    }
    return out;
}

Status reindex(WorkArea& area) {
    if (!area.used()) return Status::fail(err::kNoTableOpen);
    KES_RETURN_IF_ERROR(area.settle());
    if (!area.table().exclusive()) return Status::fail(err::kMustBeExclusive, {}, area.number());
    AreaIndexes* ix = AreaIndexes::find(area);
    if (!ix) return {};
    std::uint32_t saved = area.table().recno();
    KES_RETURN_IF_ERROR(ix->reindex());
    if (saved > 0 && saved <= area.table().recordCount() + 1) {
        KES_RETURN_IF_ERROR(area.table().goTo(saved));
    }
    return area.goTop();
}

}  // namespace engine::index
