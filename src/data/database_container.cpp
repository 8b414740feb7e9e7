// The database container file.
//
// A container NAME.dbc is a table of the newer variant with its memo file NAME.dct, one record
// per object of the database:
//
//   OBJECTID I, PARENTID I, OBJECTTYPE C(10), OBJECTNAME C(128), PROPERTY M (binary),
//   CODE M (binary), RIINFO C(6), USER M
//
// The database itself is object 1 ("Database"); each table is a record with OBJECTTYPE "Table",
// PARENTID 1 and its name in OBJECTNAME. A table's PROPERTY memo is a run of entries:
//
//   u32 LE  length of the entry in bytes, these four included
//   u16 LE  kind of value (1 = text)
//   u8      property number (1 = the table's file)
//   ...     the value; a text ends with a NUL byte
//
// The file is a path relative to the container's directory (or absolute), with either
// separator. Readers accept a table whose PROPERTY holds no file entry: its file is then the
// table's name with ".dbf" beside the container. Records marked deleted are not objects.
#include "data/database_container.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/io/fs.h"
#include "engine/table/table.h"

namespace data {

namespace {

constexpr std::uint8_t kFileProperty = 1;
constexpr std::uint16_t kTextValue = 1;

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}

std::string containerFile(std::string_view container) {
    std::string path = trim(container);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (engine::io::extensionOf(path).empty()) path += ".dbc";
    return path;
}

std::uint32_t readU32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The file entry of a PROPERTY memo; "" when it has none or the entries do not add up.
std::string fileProperty(const std::string& bytes) {
    std::size_t at = 0;
    while (at + 7 <= bytes.size()) {
        const std::uint32_t length = readU32(bytes, at);
        if (length < 7 || length > bytes.size() - at) return {};
        if (static_cast<std::uint8_t>(bytes[at + 6]) == kFileProperty) {
            std::string value = bytes.substr(at + 7, length - 7);
            const std::size_t nul = value.find('\0');
            if (nul != std::string::npos) value.resize(nul);
            return trim(value);
        }
        at += length;
    }
    return {};
}

std::string propertyEntry(std::uint8_t property, const std::string& text) {
    const std::uint32_t length = static_cast<std::uint32_t>(7 + text.size() + 1);
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
    out += static_cast<char>(kTextValue & 0xFF);
    out += static_cast<char>(kTextValue >> 8);
    out += static_cast<char>(property);
    out += text;
    out += '\0';
    return out;
}

engine::Error inContainer(const engine::Error& cause, const std::string& container) {
    return engine::makeErrorDetail(cause.number, container,
                                   "database container " + container + ": " + cause.message);
}

}  // namespace

engine::Result<std::vector<ContainerTable>> readContainer(std::string_view containerIn) {
    const std::string container = containerFile(containerIn);
    const std::string path = engine::io::resolveNoCase(container);
    if (path.empty()) {
        return engine::makeErrorDetail(engine::err::kFileNotFound, container,
                                       "database container not found");
    }
    engine::OpenMode mode;
    mode.exclusive = false;
    mode.readOnly = true;
    engine::Result<std::unique_ptr<engine::Table>> opened = engine::Table::open(path, mode);
    if (!opened) return inContainer(opened.error(), container);
    engine::Table& t = **opened;
    const int type = t.fieldIndex("OBJECTTYPE");
    const int name = t.fieldIndex("OBJECTNAME");
    const int property = t.fieldIndex("PROPERTY");
    if (type < 0 || name < 0) {
        return engine::makeErrorDetail(engine::err::kNotATable, container,
                                       "not a database container (no OBJECTTYPE and OBJECTNAME)");
    }
    std::vector<ContainerTable> tables;
    for (std::uint32_t n = 1; n <= t.recordCount(); ++n) {
        if (engine::Status s = t.goTo(n); !s) return inContainer(s.error(), container);
        if (t.isDeleted() || upper(trim(t.textView(type))) != "TABLE") continue;
        ContainerTable entry;
        entry.name = trim(t.textView(name));
        if (property >= 0) {
            engine::Result<std::string> bytes = t.memoBytes(property);
            if (!bytes) return inContainer(bytes.error(), container);
            entry.path = fileProperty(*bytes);
        }
        if (entry.path.empty()) entry.path = entry.name + ".dbf";
        tables.push_back(std::move(entry));
    }
    (void)t.close();
    return tables;
}

engine::Result<std::string> containerTablePath(std::string_view container, std::string_view name) {
    engine::Result<std::vector<ContainerTable>> tables = readContainer(container);
    if (!tables) return tables.status();
    const std::string wanted = upper(trim(name));
    for (const ContainerTable& t : *tables) {
        if (upper(t.name) != wanted) continue;
        std::string file = t.path;
        std::replace(file.begin(), file.end(), '\\', '/');
        const bool absolute =
            (!file.empty() && file.front() == '/') || (file.size() > 1 && file[1] == ':');
        if (absolute) return file;
        const std::string dir = engine::io::directoryOf(containerFile(container));
        return dir.empty() ? file : engine::io::joinPath(dir, file);
    }
    return engine::makeErrorDetail(engine::err::kFileNotFound, trim(name),
                                   "not a table of database container " + containerFile(container));
}

engine::Status writeContainer(std::string_view containerIn,
                              const std::vector<ContainerTable>& tables) {
    const std::string container = containerFile(containerIn);
    engine::Result<std::vector<engine::FieldSpec>> fields = engine::parseFieldList(
        "OBJECTID I, PARENTID I, OBJECTTYPE C(10), OBJECTNAME C(128), PROPERTY M NOCPTRANS, "
        "CODE M NOCPTRANS, RIINFO C(6), USER M");
    if (!fields) return fields.status();
    engine::Result<std::unique_ptr<engine::Table>> created =
        engine::Table::create(container, *fields);
    if (!created) return created.status();
    engine::Table& t = **created;
    std::int32_t id = 0;
    auto add = [&](std::int32_t parent, const char* type, const std::string& name,
                   const std::string& property) -> engine::Status {
        KES_RETURN_IF_ERROR(t.appendBlank());
        KES_RETURN_IF_ERROR(t.setValue("OBJECTID", engine::Value::int32(++id)));
        KES_RETURN_IF_ERROR(t.setValue("PARENTID", engine::Value::int32(parent)));
        KES_RETURN_IF_ERROR(t.setValue("OBJECTTYPE", engine::Value::character(type)));
        KES_RETURN_IF_ERROR(t.setValue("OBJECTNAME", engine::Value::character(name)));
        if (!property.empty()) {
            KES_RETURN_IF_ERROR(t.setMemoBytes(t.fieldIndex("PROPERTY"), property));
        }
        return {};
    };
    KES_RETURN_IF_ERROR(add(1, "Database", "Database", {}));
    for (const ContainerTable& table : tables) {
        KES_RETURN_IF_ERROR(add(1, "Table", table.name, propertyEntry(kFileProperty, table.path)));
    }
    return t.close();
}

}  // namespace data
