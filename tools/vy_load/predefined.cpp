#include "vy_load/predefined.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "engine/index/index.h"
#include "engine/index/relation.h"
#include "engine/session/session.h"
#include "engine/table/table.h"

namespace vyload {

namespace fs = std::filesystem;
using engine::Result;
using engine::Status;
using engine::Value;

namespace {

struct Entry {
    const char* pfid;
    int company;  // index into the tracked companies
};

constexpr const char* kPortfolios[][2] = {
    {"QVPF01", "Quorvel value picks"},
    {"QVPF02", "Quorvel dividend leaders"},
};
constexpr int kEntriesPerPortfolio = 5;

struct Criterion {
    const char* field;
    const char* op;
    const char* value;
};
struct Screen {
    const char* id;
    const char* name;
    const char* description;
    std::vector<Criterion> criteria;
};
struct Column {
    const char* field;
    int width;
};
struct View {
    const char* id;
    const char* name;
    std::vector<Column> columns;
};

const Screen kScreens[] = {
    {"QVSC01",
     "Low price to earnings",
     "Companies whose price is low against their earnings.",
     {{"PE", "<", "15"}, {"PE", ">", "0"}}},
    {"QVSC02",
     "Steady growers",
     "Five years of growing sales and earnings.",
     {{"SALES_GR5", ">", "10"}, {"EPS_GR5", ">", "10"}, {"DEBTEQ", "<", "1"}}},
};
const View kViews[] = {
    {"QVVW01", "Quorvel valuation", {{"PE", 8}, {"PB", 8}, {"PS", 8}, {"MKTCAP", 12}}},
    {"QVVW02", "Quorvel growth", {{"SALES_GR5", 8}, {"EPS_GR5", 8}}},
};

// The file of NAME.DBF in DIR, in whatever case it exists.
std::optional<std::string> tableIn(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    const std::string wanted = name + ".DBF";
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        std::string file = e.path().filename().string();
        std::string up = file;
        std::transform(up.begin(), up.end(), up.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (up == wanted && e.is_regular_file(ec)) return e.path().string();
    }
    return std::nullopt;
}

std::optional<fs::path> firstDirectory(const fs::path& home,
                                       std::initializer_list<const char*> names) {
    std::error_code ec;
    for (const char* n : names) {
        fs::path p = home / n;
        if (fs::is_directory(p, ec)) return p;
    }
    return std::nullopt;
}

std::string trimmedText(engine::Table& t, const char* field) {
    Result<Value> v = t.value(field);
    if (!v || v->null || v->type != engine::ValueType::Character) return {};
    std::string s = v->text;
    std::size_t end = s.find_last_not_of(' ');
    s.resize(end == std::string::npos ? 0 : end + 1);
    return s;
}

class Loader {
public:
    explicit Loader(const fs::path& user) : m_user(user) {}

    Result<engine::WorkArea*> open(const std::string& name) {
        std::optional<std::string> path = tableIn(m_user, name);
        if (!path) return Status::fail(engine::err::kFileNotFound, name + ".DBF");
        engine::UseOptions o;
        o.area = -1;
        o.exclusive = 0;
        return m_session.use(*path, o);
    }

    // The trimmed values of FIELD over the visible rows of AREA.
    Result<std::set<std::string>> keys(engine::WorkArea& area, const char* field) {
        std::set<std::string> out;
        KES_RETURN_IF_ERROR(area.scan({}, [&](engine::WorkArea& a) -> Result<bool> {
            out.insert(trimmedText(a.table(), field));
            return true;
        }));
        return out;
    }

    // Appends a row to AREA's table with FIELDS set; fields the table lacks are left out.
    Status append(engine::WorkArea& area,
                  const std::vector<std::pair<const char*, Value>>& fields) {
        engine::Table& t = area.table();
        // One change: the row is in with all its values, or not at all.
        std::vector<engine::Table::FieldValue> values;
        for (const auto& [name, value] : fields) {
            const int index = t.fieldIndex(name);
            if (index >= 0) values.emplace_back(index, value);
        }
        KES_RETURN_IF_ERROR(t.appendValues(values));
        KES_RETURN_IF_ERROR(t.flush());
        // Moves through the area, so that related tables and indexes see the new row.
        return area.go(t.recno());
    }

    engine::Session& session() { return m_session; }

private:
    fs::path m_user;
    engine::Session m_session;
};

Status loadPortfolios(Loader& l, const std::vector<std::pair<std::string, std::string>>& companies,
                      const fs::path& user, LoadCounts& counts) {
    Result<engine::WorkArea*> prtflio = l.open("PRTFLIO");
    if (!prtflio) return prtflio.status();
    Result<engine::WorkArea*> pfcomp = l.open("PFCOMP");
    if (!pfcomp) return pfcomp.status();
    // PFNAMES orders the entries by their portfolio's name: kept up to date through the relation.
    const std::optional<std::string> names = [&]() -> std::optional<std::string> {
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(user, ec)) {
            std::string f = e.path().filename().string();
            std::transform(f.begin(), f.end(), f.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            if (f == "PFNAMES.CDX") return e.path().string();
        }
        return std::nullopt;
    }();
    if (names) {
        KES_RETURN_IF_ERROR(engine::index::setOrder(**prtflio, "PFID"));
        KES_RETURN_IF_ERROR(engine::index::setRelation(**pfcomp, "PFID", **prtflio, false));
        KES_RETURN_IF_ERROR(engine::index::openIndex(**pfcomp, *names));
    }
    Result<std::set<std::string>> have = l.keys(**prtflio, "PFID");
    if (!have) return have.status();
    std::size_t next = 0;
    for (const auto& [pfid, name] : kPortfolios) {
        if (have->count(pfid) != 0) continue;
        KES_RETURN_IF_ERROR(l.append(**prtflio, {{"PFID", Value::character(pfid)},
                                                 {"PORTFOLIO", Value::character(name)},
                                                 {"CREATED", Value::date(engine::todayJulian())}}));
        ++counts.portfolios;
        for (int k = 0; k < kEntriesPerPortfolio && !companies.empty(); ++k) {
            const auto& [id, ticker] = companies[next++ % companies.size()];
            KES_RETURN_IF_ERROR(l.append(**pfcomp, {{"PFID", Value::character(pfid)},
                                                    {"TICKER", Value::character(ticker)},
                                                    {"COMPANY_ID", Value::character(id)},
                                                    {"SHARES", Value::num(100)}}));
            ++counts.entries;
        }
    }
    return {};
}

Status loadScreens(Loader& l, LoadCounts& counts) {
    Result<engine::WorkArea*> head = l.open("SCRNHD");
    if (!head) return head.status();
    Result<engine::WorkArea*> lines = l.open("SCRNDT");
    if (!lines) return lines.status();
    Result<std::set<std::string>> have = l.keys(**head, "SCRNID");
    if (!have) return have.status();
    for (const Screen& s : kScreens) {
        if (have->count(s.id) != 0) continue;
        KES_RETURN_IF_ERROR(l.append(**head, {{"SCRNID", Value::character(s.id)},
                                              {"NAME", Value::character(s.name)},
                                              {"DESCRIP", Value::character(s.description)}}));
        int n = 0;
        for (const Criterion& c : s.criteria) {
            KES_RETURN_IF_ERROR(l.append(**lines, {{"SCRNID", Value::character(s.id)},
                                                   {"LINENO", Value::num(++n)},
                                                   {"FIELD_NAME", Value::character(c.field)},
                                                   {"OPERATOR", Value::character(c.op)},
                                                   {"VALUE", Value::character(c.value)}}));
        }
        ++counts.screens;
    }
    return {};
}

Status loadViews(Loader& l, LoadCounts& counts) {
    Result<engine::WorkArea*> head = l.open("USRPTS");
    if (!head) return head.status();
    Result<engine::WorkArea*> columns = l.open("USRPTDT");
    if (!columns) return columns.status();
    Result<std::set<std::string>> have = l.keys(**head, "VIEWNO");
    if (!have) return have.status();
    for (const View& v : kViews) {
        if (have->count(v.id) != 0) continue;
        KES_RETURN_IF_ERROR(l.append(
            **head, {{"VIEWNO", Value::character(v.id)}, {"NAME", Value::character(v.name)}}));
        int n = 0;
        for (const Column& c : v.columns) {
            KES_RETURN_IF_ERROR(l.append(**columns, {{"VIEWNO", Value::character(v.id)},
                                                     {"COLNO", Value::num(++n)},
                                                     {"FIELD_NAME", Value::character(c.field)},
                                                     {"WIDTH", Value::num(c.width)}}));
        }
        ++counts.views;
    }
    return {};
}

}  // namespace

Result<LoadCounts> loadPredefined(const std::string& home) {
    engine::index::installIndexSupport();
    const fs::path root(home);
    std::optional<fs::path> user = firstDirectory(root, {"user", "data files/user"});
    if (!user) {
        return Status(engine::makeErrorDetail(engine::err::kInvalidPath, {},
                                              "no user directory in " + root.string()));
    }
    std::optional<fs::path> stat = firstDirectory(root, {"static", "data files/static"});

    // The companies: the first tracked ones of the edition, by company id.
    std::vector<std::pair<std::string, std::string>> companies;
    Loader loader(*user);
    if (stat) {
        if (std::optional<std::string> ci = tableIn(*stat, "VY_CI")) {
            engine::UseOptions o;
            o.area = -1;
            o.exclusive = 0;
            o.readOnly = true;
            Result<engine::WorkArea*> area = loader.session().use(*ci, o);
            if (!area) return area.status();
            KES_RETURN_IF_ERROR((*area)->scan({}, [&](engine::WorkArea& a) -> Result<bool> {
                companies.emplace_back(trimmedText(a.table(), "COMPANY_ID"),
                                       trimmedText(a.table(), "TICKER"));
                return companies.size() < 2 * kEntriesPerPortfolio;
            }));
            KES_RETURN_IF_ERROR(loader.session().closeArea((*area)->number()));
        }
    }
    LoadCounts counts;
    KES_RETURN_IF_ERROR(loadPortfolios(loader, companies, *user, counts));
    KES_RETURN_IF_ERROR(loadScreens(loader, counts));
    KES_RETURN_IF_ERROR(loadViews(loader, counts));
    KES_RETURN_IF_ERROR(loader.session().closeAll());
    return counts;
}

}  // namespace vyload
