/*
 * Generates a complete sample installation from an options struct, repeatable for a given seed.
 * Builder first invents the companies from one random stream, then makes the directories and the
 * registry file, writes each catalogue table through a Writer, and finally builds the indexes and
 * copies the loader when asked to. The same stream supplies the later figures, so the order of
 * tables, companies and fields is part of the result: one extra draw changes the values drawn
 * after it. The dictionary tables are filled from the same catalogue that gives the tables their
 * structure. The first error ends the run and leaves in place whatever is already on disk.
 */
#include "sample/installation.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "engine/base/date.h"
#include "engine/base/value.h"
#include "engine/table/field.h"
#include "engine/table/table.h"
#include "sample/index_step.h"

namespace sample {

namespace fs = std::filesystem;
using engine::Status;
using engine::Value;

namespace {

// splitmix64: the same sequence on every platform for a seed.
class Random {
public:
    // Any seed will do, zero included, because next() adds a constant to the state before it
    // mixes.
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        // Only this addition touches the state, wrapping at 64 bits; the lines below mix a copy.
        // One call is therefore exactly one step of the sequence.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // The result is 0 to n - 1 and costs one draw. n must be positive, since zero would be a
    // modulo by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    double between(double lo, double hi) { return lo + (hi - lo) * unit(); }

private:
    std::uint64_t m_state;
};

// One invented company. dow and sp stay empty for a company in no such index. Amounts are scaled
// so that shares / 100 goes with one unit of sales: figure() gets market value as price * shares /
// 100 and compares it directly with sales, assets and net income.
struct Company {
    std::string id, ticker, name, ind2, ind3, dow, sp, exchange, state;
    double sales = 0, margin = 0, growth = 0, assets = 0, price = 0, shares = 0;
};

// makeCompanies picks from these arrays with literal counts (24, 8, 10, and 3, 3, 4 for the code
// pairs), so a change to an array's length needs the matching count changed too.
const char* const kSyllables[] = {"AR",  "BEL", "COR", "DEN", "EX",  "FAR", "GRA",  "HOL",
                                  "IN",  "JAS", "KEL", "LUM", "MOR", "NOV", "OR",   "PAX",
                                  "QUA", "RIV", "SOL", "TER", "UL",  "VAN", "WEST", "ZEN"};
const char* const kSuffixes[] = {" Corp",       " Inc",     " Holdings", " Group",
                                 " Industries", " Systems", " Partners", " Ltd"};
const char* const kStates[] = {"NY", "CA", "TX", "IL", "MA", "OH", "PA", "WA", "GA", "NJ"};
// The codes here go both into the company records and, through fillCodes, into the code tables,
// which is why each code stored on a company has a description to be found.
const std::pair<const char*, const char*> kDow[] = {{"DI", "Dow Jones Industrials"},
                                                    {"DT", "Dow Jones Transportation"},
                                                    {"DU", "Dow Jones Utilities"}};
const std::pair<const char*, const char*> kSp[] = {
    {"SP", "S&P 500"}, {"MC", "S&P MidCap 400"}, {"SC", "S&P SmallCap 600"}};
const std::pair<const char*, const char*> kExchanges[] = {{"NY", "New York Stock Exchange"},
                                                          {"AM", "American Stock Exchange"},
                                                          {"NM", "Nasdaq National Market"},
                                                          {"OT", "Over the counter"}};
// The position in this array is the sector number. Adding 10 gives the two-digit industry code, so
// reordering the names changes what the codes on the companies mean.
const char* const kSectors[] = {"Basic materials",  "Capital goods",  "Consumer cyclical",
                                "Consumer staples", "Energy",         "Financial",
                                "Health care",      "Technology",     "Transportation",
                                "Utilities",        "Communications", "Services"};

// Turns a company index into four letters without a random draw. Index 0 gives "AAAA"; index 1
// gives 2654435761 % 456976 = 319153, whose base-26 digits 18, 4, 3, 3 spell "SEDD". There are
// 456976 possible tickers, so a larger company count must repeat some.
std::string tickerOf(int index) {
    // Base-26 letters, four of them, scattered so neighbours do not look alike.
    std::uint32_t n = static_cast<std::uint32_t>(index) * 2654435761u % (26u * 26u * 26u * 26u);
    // The digits come out lowest first, so the string is filled from its last letter backwards.
    std::string t(4, 'A');
    for (int i = 3; i >= 0; --i) {
        t[static_cast<std::size_t>(i)] = static_cast<char>('A' + n % 26);
        n /= 26;
    }
    return t;
}

// Invents the companies in index order, with ids and tickers derived from the index and the rest
// from rng. The count must not be negative, because reserve() would see it as a huge unsigned
// size. Zero gives an empty list.
std::vector<Company> makeCompanies(int count, Random& rng) {
    std::vector<Company> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Company c;
        c.id = companyId(i);
        c.ticker = tickerOf(i);
        c.name = std::string(kSyllables[rng.below(24)]) + kSyllables[rng.below(24)];
        // Only the first letter stays a capital: "AR" and "BEL" become "Arbel". This has to come
        // before the suffix is added, or " Corp" would be lowered as well.
        for (std::size_t k = 1; k < c.name.size(); ++k) {
            c.name[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(c.name[k])));
        }
        c.name += kSuffixes[rng.below(8)];
        int sector = rng.below(12);
        c.ind2 = (sector + 10 < 10 ? "0" : "") + std::to_string(sector + 10);
        // The three-digit code is the sector code plus a group digit 0 to 4, for example "12" and
        // "123". fillIndustries and fillMedians number their records in the same way, so the codes
        // must stay in step.
        c.ind3 = c.ind2 + std::to_string(rng.below(5));
        // About one company in 40 gets a code, and the second draw happens only for those. The
        // number of draws per company therefore varies.
        c.dow = rng.below(40) == 0 ? kDow[rng.below(3)].first : "";
        c.sp = rng.below(3) == 0 ? kSp[rng.below(3)].first : "";
        c.exchange = kExchanges[rng.below(4)].first;
        c.state = kStates[rng.below(10)];
        // Drawn evenly on a logarithmic scale, so small companies are as common as large ones by
        // order of magnitude: the midpoint of the range is sqrt(5 * 50000) = 500, not about 25000.
        c.sales = std::exp(rng.between(std::log(5.0), std::log(50000.0)));
        c.margin = rng.between(-0.05, 0.18);
        c.growth = rng.between(-0.10, 0.30);
        c.assets = c.sales * rng.between(0.6, 2.5);
        // Kept above zero because figure() divides by it for earnings per share.
        c.shares = std::round(c.sales * rng.between(0.5, 4.0)) + 1;
        c.price = std::round(rng.between(1.0, 150.0) * 100) / 100;
        out.push_back(std::move(c));
    }
    return out;
}

double round2(double v) { return std::round(v * 100.0) / 100.0; }

// One table being written: field positions by name, values set on a fresh record.
class Writer {
public:
    // Parses the catalogue's field list and creates the table from it, so the structure on disk
    // follows the TableDef. Either step can fail, and its status is handed back instead of a
    // Writer.
    static engine::Result<Writer> create(const std::string& path, const TableDef& def) {
        auto fields = engine::parseFieldList(def.fieldList());
        if (!fields) return fields.status();
        auto table = engine::Table::create(path, *fields);
        if (!table) return table.status();
        Writer w;
        w.m_table = std::move(*table);
        return w;
    }
    // Starts a new record, and the setters below then fill that one. Each fill method calls this
    // before the first field of a record.
    Status append() { return m_table->appendBlank(); }
    Status set(std::string_view field, const Value& v) { return m_table->setValue(field, v); }
    Status text(std::string_view field, std::string s) { return set(field, Value::character(s)); }
    Status num(std::string_view field, double d) { return set(field, Value::num(d, 2)); }
    Status logical(std::string_view field, bool b) { return set(field, Value::logical(b)); }
    Status date(std::string_view field, int y, int m, int d) {
        return set(field, Value::date(engine::julianDay(y, m, d)));
    }
    // Called by writeTable once the records are in, so that an error on closing reaches the
    // caller.
    Status close() { return m_table->close(); }

private:
    // Sole owner of the open table, which makes a Writer movable but not copyable. If filling
    // fails, the table is released by this pointer without a call to close().
    std::unique_ptr<engine::Table> m_table;
};

#define KES_TRY(expr) KES_RETURN_IF_ERROR(expr)

// Holds what the tables of one installation share: the target directory, the options, the random
// stream and the companies. The companies are made in the constructor, before run() writes
// anything, so their draws are the first in the stream.
class Builder {
public:
    Builder(std::string home, const InstallationOptions& options)
        : m_home(std::move(home)), m_options(options), m_rng(options.seed) {
        m_companies = makeCompanies(options.companies, m_rng);
    }

    // The order matters: the directories must exist before files are written into them, and the
    // indexes are built from finished tables. Directories that already exist are not an error, so
    // an installation can be written over an older one.
    Status run() {
        for (const char* dir : {"static", "dbfs", "user", "datadict"}) {
            std::error_code ec;
            fs::create_directories(fs::path(m_home) / dir, ec);
            if (ec) return Status::fail(engine::err::kInvalidPath, m_home + "/" + dir);
        }
        KES_TRY(writeRegistryFile(m_home));
        const Catalogue& cat = productCatalogue();
        for (const TableDef& def : cat.tables) {
            // The callback may be empty, and calling an empty std::function throws, hence the
            // test.
            if (m_options.progress) m_options.progress(def.file);
            KES_TRY(writeTable(def));
        }
        if (m_options.buildIndexes) KES_TRY(buildAllIndexes(m_home, cat, m_options.progress));
        if (!m_options.loader.empty()) KES_TRY(copyLoader());
        return {};
    }

private:
    // The loader "Load predefined data" starts from the home directory, with its file name.
    Status copyLoader() {
        // Only the last path component is kept, so the copy lands directly in the home directory
        // whatever directory the source is in.
        const fs::path from(m_options.loader);
        const fs::path to = fs::path(m_home) / from.filename();
        std::error_code ec;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (!ec) {
            // Sets mode 0755 on the copy, so that it can be run whatever mode the source had. It
            // reuses ec and runs only after a successful copy, which lets the one check below
            // cover both steps.
            fs::permissions(to,
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec,
                            ec);
        }
        if (ec) return Status::fail(engine::err::kAccessDenied, to.string());
        return {};
    }

    std::string pathOf(const TableDef& def) const {
        return (fs::path(m_home) / def.directory() / (def.file + ".DBF")).string();
    }

    // Creates, fills and closes one table. The path and the field list both come from the same
    // TableDef.
    Status writeTable(const TableDef& def) {
        auto w = Writer::create(pathOf(def), def);
        if (!w) return w.status();
        KES_TRY(fill(def, *w));
        return w->close();
    }

    // Chooses the contents by table name. The named cases must come first, because fillFigures
    // accepts whatever is left and writes numbers into every field but COMPANY_ID. A new catalogue
    // table that is neither a user table nor a figures table needs its own case here.
    Status fill(const TableDef& def, Writer& w) {
        const std::string& f = def.file;
        if (f == "FILEMAST") return fillFilemast(w);
        if (f == "ALSMAST") return fillAlsmast(w);
        if (f == "INDXMAST") return fillIndxmast(w);
        if (f == "RELATION") return fillRelation(w);
        if (f == "DATADICT") return fillDatadict(w);
        if (f == "SETUP") {
            // A single record with fixed dates instead of today's, so output does not depend on
            // the day it is made. They agree with the last quarter end, 30 September 2026, that
            // fillDates writes.
            KES_TRY(w.append());
            KES_TRY(w.date("MONTHDATE", 2026, 11, 30));
            return w.date("WEEKDATE", 2026, 12, 18);
        }
        if (f == "VY_CI") return fillCompanyInfo(w);
        if (f == "DRPS") return fillDrps(w);
        if (f == "VY_DOW") return fillCodes(w, "DOW_CODE", kDow);
        if (f == "VY_SP") return fillCodes(w, "SP_CODE", kSp);
        if (f == "VY_EXCHG") return fillCodes(w, "EXCHG_CODE", kExchanges);
        if (f == "VY_MGDSC") return fillIndustries(w);
        if (f == "VY_MGAVG" || f == "VY_MGAV2") return fillMedians(w, f == "VY_MGAVG");
        if (f == "VY_AVG") return fillAverages(w);
        if (f == "VY_UDF") return fillUdf(def, w);
        if (f == "VY_DATE") return fillDates(w);
        // STDVIEW is tested by name so that it reaches fillUser whatever its group. A user table
        // that fillUser does not know is created with its fields but no records.
        if (def.group == Group::User || f == "STDVIEW") return fillUser(f, w);
        return fillFigures(def, w);
    }

    // ---- the dictionary
    Status fillFilemast(Writer& w) {
        for (const TableDef& t : productCatalogue().tables) {
            KES_TRY(w.append());
            KES_TRY(w.text("FILE", t.file));
            KES_TRY(w.text("DESCRIP", t.descrip));
            KES_TRY(w.text("ALIAS", t.alias));
            KES_TRY(w.text("RUN_DIR", runDirOf(t.group)));
            KES_TRY(w.text("DIRECTORY", developmentDirOf(t.group)));
            KES_TRY(w.logical("SYSTEM", t.system));
            KES_TRY(w.set("OPEN_ORDER", Value::num(t.openOrder)));
            KES_TRY(w.logical("VY_COM", t.vyCom));
        }
        return {};
    }

    Status fillAlsmast(Writer& w) {
        for (const AliasDef& a : productCatalogue().aliases) {
            KES_TRY(w.append());
            KES_TRY(w.text("ALIAS", a.alias));
            KES_TRY(w.text("FILE", a.file));
        }
        return {};
    }

    // One record per index, so a table with three indexes gives three records and a table with
    // none gives none.
    Status fillIndxmast(Writer& w) {
        for (const TableDef& t : productCatalogue().tables) {
            for (const IndexDef& d : t.indexes) {
                KES_TRY(w.append());
                KES_TRY(w.text("FILE", t.file));
                // An empty indfile in the catalogue means the index file has the table's own name,
                // and that name is written out here.
                KES_TRY(w.text("INDFILE", d.indfile.empty() ? t.file : d.indfile));
                KES_TRY(w.text("TAG", d.tag));
                KES_TRY(w.text("EXPRESSION", d.expression));
                KES_TRY(w.text("FOREXPR", d.forexpr));
                KES_TRY(w.logical("DESCEND", d.descend));
                KES_TRY(w.logical("UNIQUE", d.unique));
                KES_TRY(w.text("COLLATE", d.collate));
            }
        }
        return {};
    }

    Status fillRelation(Writer& w) {
        for (const RelationDef& r : productCatalogue().relations) {
            KES_TRY(w.append());
            KES_TRY(w.text("FILE1", r.file1));
            KES_TRY(w.text("INDEX1", r.index1));
            KES_TRY(w.text("TAG1", r.tag1));
            KES_TRY(w.text("FILE2", r.file2));
            KES_TRY(w.text("INDEX2", r.index2));
            KES_TRY(w.text("TAG2", r.tag2));
            KES_TRY(w.text("EXPRESSION", r.expression));
            KES_TRY(w.set("TYPE", Value::num(r.type)));
        }
        return {};
    }

    // One record per field of every table, in catalogue order, taken from the same definitions
    // that the tables are created with.
    Status fillDatadict(Writer& w) {
        for (const TableDef& t : productCatalogue().tables) {
            for (const FieldDef& f : t.fields) {
                // Only the first letter of the type counts, and an empty type means character. Any
                // letter other than N, D, L or M is described as "Text".
                char type = f.type.empty() ? 'C' : f.type[0];
                const char* kind = type == 'N'   ? "Numeric"
                                   : type == 'D' ? "Date"
                                   : type == 'L' ? "Logical"
                                   : type == 'M' ? "Memo"
                                                 : "Text";
                KES_TRY(w.append());
                KES_TRY(w.text("FILE", t.file));
                KES_TRY(w.text("FIELD_NAME", f.name));
                KES_TRY(w.text("FIELD_TYPE", std::string(1, type)));
                KES_TRY(w.text("VY_TYPE", kind));
                KES_TRY(w.text("FIELD_DESC", f.description));
            }
        }
        return {};
    }

    // ---- company data
    Status fillCompanyInfo(Writer& w) {
        for (const Company& c : m_companies) {
            KES_TRY(w.append());
            KES_TRY(w.text("COMPANY_ID", c.id));
            KES_TRY(w.text("TICKER", c.ticker));
            KES_TRY(w.text("COMPANY", c.name));
            KES_TRY(w.text("IND_2_DIG", c.ind2));
            KES_TRY(w.text("IND_3_DIG", c.ind3));
            KES_TRY(w.text("DOW", c.dow));
            KES_TRY(w.text("SP", c.sp));
            KES_TRY(w.text("EXCHANGE", c.exchange));
            KES_TRY(w.text("STATE", c.state));
        }
        return {};
    }

    // Every fifth company gets a record, and the plan type alternates because i is even and odd in
    // turn: 0 is "Broker", 5 is "Company", 10 is "Broker". Companies without a plan have no record
    // at all, so DRP is true throughout.
    Status fillDrps(Writer& w) {
        for (std::size_t i = 0; i < m_companies.size(); i += 5) {
            KES_TRY(w.append());
            KES_TRY(w.text("TICKER", m_companies[i].ticker));
            KES_TRY(w.logical("DRP", true));
            KES_TRY(w.text("PLAN_TYPE", i % 2 ? "Company" : "Broker"));
        }
        return {};
    }

    // Taking the array by reference lets the compiler deduce its length, so an added code is
    // written without a change here. key is the name of the code field, which differs from table
    // to table.
    template <std::size_t N>
    Status fillCodes(Writer& w, const char* key,
                     const std::pair<const char*, const char*> (&codes)[N]) {
        for (const auto& [code, descrip] : codes) {
            KES_TRY(w.append());
            KES_TRY(w.text(key, code));
            KES_TRY(w.text("DESCRIP", descrip));
        }
        return {};
    }

    // Writes 12 sector records, each followed by its five groups, 72 in all. Sector 2 becomes "12"
    // with "Consumer cyclical", and its group digit 3 becomes "123" with "Consumer cyclical, group
    // 4".
    Status fillIndustries(Writer& w) {
        for (int s = 0; s < 12; ++s) {
            std::string code = std::to_string(s + 10);
            KES_TRY(w.append());
            KES_TRY(w.text("MG_CODE", code));
            KES_TRY(w.text("DESCRIP", kSectors[s]));
            for (int g = 0; g < 5; ++g) {
                KES_TRY(w.append());
                KES_TRY(w.text("MG_CODE", code + std::to_string(g)));
                KES_TRY(w.text("DESCRIP",
                               std::string(kSectors[s]) + ", group " + std::to_string(g + 1)));
            }
        }
        return {};
    }

    // With sectors true it writes 12 records with two-digit codes, otherwise 60 with three-digit
    // codes. The values are drawn at random and not computed from the companies, so they will not
    // match medians worked out from the company tables.
    Status fillMedians(Writer& w, bool sectors) {
        for (int s = 0; s < 12; ++s) {
            for (int g = 0; g < (sectors ? 1 : 5); ++g) {
                std::string code = std::to_string(s + 10) + (sectors ? "" : std::to_string(g));
                KES_TRY(w.append());
                KES_TRY(w.text("INDCODE", code));
                KES_TRY(w.num("PE", round2(m_rng.between(8, 40))));
                KES_TRY(w.num("PB", round2(m_rng.between(0.5, 6))));
            }
        }
        return {};
    }

    // AVERAGE and MEDIAN are independent random draws, unrelated to each other and to the company
    // figures.
    Status fillAverages(Writer& w) {
        for (const char* name : {"SALES_Y1", "NETINC_Y1", "EPS_Y1", "PE", "PB", "PS", "ROE",
                                 "MKTCAP", "PRICE", "TASSETS_Y1"}) {
            KES_TRY(w.append());
            KES_TRY(w.text("FIELD_NAME", name));
            KES_TRY(w.num("AVERAGE", round2(m_rng.between(1, 1000))));
            KES_TRY(w.num("MEDIAN", round2(m_rng.between(1, 500))));
        }
        return {};
    }

    // Gives every company a record holding its id, with the other fields explicitly null. The null
    // is of character type for each field, whatever type the catalogue gives it.
    Status fillUdf(const TableDef& def, Writer& w) {
        for (const Company& c : m_companies) {
            KES_TRY(w.append());
            KES_TRY(w.text("COMPANY_ID", c.id));
            for (const FieldDef& f : def.fields) {
                if (f.name != "COMPANY_ID") {
                    KES_TRY(w.set(f.name, Value::nullOf(engine::ValueType::Character)));
                }
            }
        }
        return {};
    }

    // Leaves out the companies that companyMissingFrom names for this table, so code joining on
    // COMPANY_ID meets ids with no match here.
    Status fillDates(Writer& w) {
        for (std::size_t i = 0; i < m_companies.size(); ++i) {
            if (companyMissingFrom("VY_DATE", static_cast<int>(i))) continue;
            KES_TRY(w.append());
            KES_TRY(w.text("COMPANY_ID", m_companies[i].id));
            KES_TRY(w.date("LASTQTR", 2026, 9, 30));
            // Every fourth company, starting with index 0, ends its year in June and the others in
            // December.
            KES_TRY(w.text("FYEND", i % 4 == 0 ? "06" : "12"));
        }
        return {};
    }

    // The figures of one company for measure NAME, SUFFIX "_Y3" style or empty.
    double figure(const Company& c, std::string_view name, int periodsBack, bool quarterly) {
        // Four quarters back count as one year. Past values shrink or grow by the company's yearly
        // rate: with growth 0.10 and two years back, sales of 100 become 100 / 1.21 = 82.6, then
        // vary by up to 5 percent.
        double years = quarterly ? periodsBack / 4.0 : periodsBack;
        // Drawn on every call, even for measures that ignore it. Two fields of one record get
        // different noise, so net income is only roughly sales times margin, and TLIAB plus EQUITY
        // only roughly TASSETS.
        double scale = std::pow(1.0 + c.growth, -years) * m_rng.between(0.95, 1.05);
        // Sales and the measures built on them cover a period, so a quarter gets a fourth of the
        // year. The balance sheet measures use scale alone, being amounts at a date.
        double sales = c.sales * scale / (quarterly ? 4.0 : 1.0);
        if (name == "SALES") return sales;
        if (name == "NETINC") return sales * c.margin;
        if (name == "EPS") return sales * c.margin / c.shares * 100.0;
        if (name == "TASSETS") return c.assets * scale;
        if (name == "TLIAB") return c.assets * scale * 0.55;
        if (name == "EQUITY") return c.assets * scale * 0.45;
        if (name == "CASHFL") return sales * (c.margin + 0.05);
        if (name == "CAPEX") return sales * 0.06;
        if (name == "P") return c.price * scale;
        if (name == "EPS_EST1") return c.sales * c.margin / c.shares * 100.0 * (1 + c.growth);
        if (name == "EPS_EST2")
            return c.sales * c.margin / c.shares * 100.0 * (1 + c.growth) * (1 + c.growth);
        if (name == "NUM_EST") return 1 + m_rng.below(20);
        if (name == "SALES_GR5") return c.growth * 100.0;
        if (name == "EPS_GR5") return c.growth * 100.0 * m_rng.between(0.5, 1.5);
        // Market value over net income, without the noise. Price 50, shares 200, sales 100 and
        // margin 0.1 give 10000 / 1000 = 10, equal to price over earnings per share of 5. A
        // company with no profit gets 0.
        if (name == "PE") return c.margin > 0 ? c.price * c.shares / (c.sales * c.margin * 100) : 0;
        // The 45 is 100 * 0.45: the share scale times the part of assets that EQUITY takes.
        if (name == "PB") return c.price * c.shares / (c.assets * 45.0);
        if (name == "PS") return c.price * c.shares / (c.sales * 100.0);
        if (name == "PE_RANK" || name == "PB_RANK") return m_rng.below(100) + 1;
        if (name == "PRICE") return c.price;
        if (name == "HIGH52") return c.price * m_rng.between(1.0, 1.6);
        if (name == "LOW52") return c.price * m_rng.between(0.5, 1.0);
        if (name == "VOLUME") return std::round(c.shares * m_rng.between(50, 500));
        if (name == "ROE") return c.margin * 100.0 * m_rng.between(1.5, 3.0);
        if (name == "ROA") return c.margin * 100.0 * m_rng.between(0.4, 1.0);
        if (name == "CURRATIO") return m_rng.between(0.5, 3.5);
        if (name == "DEBTEQ") return m_rng.between(0.0, 2.5);
        if (name == "MKTCAP") return c.price * c.shares / 100.0;
        if (name == "EV") return c.price * c.shares / 100.0 * m_rng.between(0.9, 1.4);
        // A field name not listed above still gets a number, from 0 to 100, so a new numeric field
        // in the catalogue needs no change here.
        return m_rng.between(0, 100);
    }

    // Writes one record per company with a figure for each other field. Companies skipped by
    // companyMissingFrom take no draws, so changing that rule also changes the figures of the
    // companies after them.
    Status fillFigures(const TableDef& def, Writer& w) {
        for (std::size_t i = 0; i < m_companies.size(); ++i) {
            if (companyMissingFrom(def.file, static_cast<int>(i))) continue;
            const Company& c = m_companies[i];
            KES_TRY(w.append());
            KES_TRY(w.text("COMPANY_ID", c.id));
            for (const FieldDef& f : def.fields) {
                if (f.name == "COMPANY_ID") continue;
                std::string_view name = f.name;
                int back = 0;
                bool quarterly = false;
                // Splits a period suffix from the measure: "SALES_Y3" gives "SALES" two years
                // back, and "SALES_Q5" gives four quarters back. Names such as "PE_RANK" or
                // "SALES_GR5" fail the test and go to figure() whole. Only one digit is read, so
                // periods are meant to be 1 to 9.
                std::size_t us = name.rfind('_');
                if (us != std::string_view::npos && us + 2 < name.size() + 1 &&
                    (name[us + 1] == 'Y' || name[us + 1] == 'Q') && us + 2 < name.size() &&
                    std::isdigit(static_cast<unsigned char>(name[us + 2]))) {
                    quarterly = name[us + 1] == 'Q';
                    back = name[us + 2] - '1';
                    name = name.substr(0, us);
                }
                // The field is set under its full name, while figure() gets the name without its
                // suffix. Rounding to cents matches the two decimals that num() passes on.
                KES_TRY(w.num(f.name, round2(figure(c, name, back, quarterly))));
            }
        }
        return {};
    }

    // ---- the sample user's tables
    Status fillUser(const std::string& f, Writer& w) {
        static const char* const kPortfolios[] = {"Growth picks", "Income", "Watch list",
                                                  "Retirement", "Small caps"};
        if (f == "PRTFLIO") {
            for (int p = 0; p < 5; ++p) {
                KES_TRY(w.append());
                KES_TRY(w.text("PFID", "PF000" + std::to_string(p + 1)));
                KES_TRY(w.text("PORTFOLIO", kPortfolios[p]));
                // Gives 10 January, 12 March and so on up to 14 September. The month stays valid
                // only for the first six values of p.
                KES_TRY(w.date("CREATED", 2025, 1 + p * 2, 10 + p));
                KES_TRY(
                    w.text("NOTES", std::string("Notes on the ") + kPortfolios[p] + " portfolio."));
            }
        } else if (f == "PFCOMP") {
            int n = static_cast<int>(m_companies.size());
            for (int p = 0; p < 5; ++p) {
                for (int k = 0; k < 12 && n > 0; ++k) {
                    // Spreads the holdings over the company list: p = 1 and k = 2 give 37 + 202 =
                    // 239. The largest sum is 1259, so with 1260 or more companies no holding
                    // repeats; with fewer the modulo can name a company twice in one portfolio.
                    // The loop condition keeps n = 0 from getting here.
                    int idx = (p * 37 + k * 101) % n;
                    KES_TRY(w.append());
                    KES_TRY(w.text("PFID", "PF000" + std::to_string(p + 1)));
                    KES_TRY(w.text("TICKER", m_companies[static_cast<std::size_t>(idx)].ticker));
                    KES_TRY(w.text("COMPANY_ID", m_companies[static_cast<std::size_t>(idx)].id));
                    KES_TRY(w.num("SHARES", 100.0 * (1 + (k % 7))));
                }
                // Companies that the edition no longer tracks.
                for (int k = 0; k < (p % 2 ? 2 : 1); ++k) {
                    KES_TRY(w.append());
                    KES_TRY(w.text("PFID", "PF000" + std::to_string(p + 1)));
                    KES_TRY(w.text("TICKER", "OLD" + std::to_string(p) + std::to_string(k)));
                    // Replaces the leading digit with 9 to get an id outside the sample: p = 1 and
                    // k = 0 turn "000011" into "900011". That holds while there are at most 900000
                    // companies.
                    KES_TRY(w.text("COMPANY_ID", "9" + companyId(p * 10 + k).substr(1)));
                    KES_TRY(w.num("SHARES", 50));
                }
            }
        } else if (f == "PRJCT") {
            for (int p = 0; p < 2; ++p) {
                KES_TRY(w.append());
                KES_TRY(w.text("PRJID", "PJ000" + std::to_string(p + 1)));
                KES_TRY(w.text("NAME", p ? "Dividend study" : "Sector review"));
                KES_TRY(w.text("NOTES", "Started by the sample user."));
            }
        } else if (f == "SCRNHD" || f == "SCRNDT") {
            static const char* const kScreens[] = {"Low PE growth", "High yield", "Momentum"};
            for (int s = 0; s < 3; ++s) {
                // Header and detail tables share this loop so that both build the same SCRNID and
                // the lines can be joined to their screen.
                std::string id = "SC000" + std::to_string(s + 1);
                if (f == "SCRNHD") {
                    KES_TRY(w.append());
                    KES_TRY(w.text("SCRNID", id));
                    KES_TRY(w.text("NAME", kScreens[s]));
                    KES_TRY(w.text("DESCRIP", std::string("Screen: ") + kScreens[s]));
                    KES_TRY(w.text("SCRNNAME", kScreens[s]));
                    KES_TRY(w.logical("INCOMPLETE", s == 2));  // one screen still being made
                    continue;
                }
                for (int line = 1; line <= 3; ++line) {
                    KES_TRY(w.append());
                    KES_TRY(w.text("SCRNID", id));
                    KES_TRY(w.num("LINENO", line));
                    KES_TRY(w.text("FIELD_NAME", line == 1 ? "PE" : line == 2 ? "UDEF01" : "ROE"));
                    KES_TRY(w.text("OPERATOR", line == 1 ? "<" : ">"));
                    // The limit rises by 5 with each line and each screen. The second screen reads
                    // PE < 10, UDEF01 > 15, ROE > 20. It is stored as text.
                    KES_TRY(w.text("VALUE", std::to_string(5 * (s + line))));
                }
            }
        } else if (f == "USRPTS" || f == "USRPTDT" || f == "STDVIEW") {
            static const char* const kViews[] = {"Overview", "Growth", "Valuation"};
            static const char* const kColumns[] = {"TICKER", "COMPANY", "PRICE", "PE", "UDEF01"};
            for (int v = 0; v < 3; ++v) {
                // USRPTS and USRPTDT share the "UV" ids, which ties columns to their view. The
                // standard views use "SV", so the two kinds cannot clash.
                std::string id = (f == "STDVIEW" ? "SV000" : "UV000") + std::to_string(v + 1);
                if (f == "USRPTDT") {
                    for (int col = 0; col < 5; ++col) {
                        KES_TRY(w.append());
                        KES_TRY(w.text("VIEWNO", id));
                        KES_TRY(w.num("COLNO", col + 1));
                        // Each view starts one column further on and wraps round, so all three
                        // have the same five columns in a different order. The third begins with
                        // PRICE and ends with COMPANY.
                        KES_TRY(w.text("FIELD_NAME", kColumns[(col + v) % 5]));
                        KES_TRY(w.num("WIDTH", 10));
                    }
                    continue;
                }
                KES_TRY(w.append());
                KES_TRY(w.text("VIEWNO", id));
                KES_TRY(w.text("NAME", kViews[v]));
                if (f == "USRPTS") KES_TRY(w.num("RPTID", v + 1));
                if (f == "STDVIEW") KES_TRY(w.text("FIELDS", "TICKER,COMPANY,PRICE,PE"));
            }
        } else if (f == "UDFLDS") {
            for (const CustomFieldDef& d : productCatalogue().customFields) {
                KES_TRY(w.append());
                KES_TRY(w.text("UDFNO", d.udfno));
                KES_TRY(w.text("NAME", d.name));
                std::string formula = d.formula;
                if (m_options.customFieldCycle && d.udfno == "UDEF01") {
                    // The usual formula stays as the last argument, so UDEF01 keeps its normal
                    // result unless UDEF07 is above 900. What matters is the added reference,
                    // which closes the circle.
                    formula = "IIF(VAL(VY_UDF.UDEF07) > 900, .NULL., " + formula + ")";
                }
                KES_TRY(w.text("EXPFORM", formula));
            }
        }
        return {};
    }

    std::string m_home;
    // A reference, not a copy: the caller's options must outlive the Builder.
    const InstallationOptions& m_options;
    // Declared after m_options but used by the constructor body, which fills m_companies from it
    // once both members exist.
    Random m_rng;
    std::vector<Company> m_companies;
};

}  // namespace

std::string companyId(int companyIndex) {
    std::string digits = std::to_string(companyIndex + 1);
    // Pads to six digits, so ids sort as text in number order up to 999999. The size test keeps
    // the unsigned subtraction from wrapping when there are seven digits, as for index 999999,
    // which gives "1000000".
    return std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}

// Decides from the table name and index alone, without the random stream, so other code can ask
// which records to expect. About one company in 53 is left out. For VY_EE the salt leaves
// remainder 6, so index 37 is missing (259 + 6 = 265 = 5 * 53), then 90 and 143.
bool companyMissingFrom(const std::string& table, int companyIndex) {
    // A handful of companies lack estimates, growth rates, dates and quarterly statements.
    unsigned salt = 0;
    // The name is hashed so that each table leaves out its own set of companies. Overflow simply
    // wraps, as the type is unsigned.
    for (char c : table) salt = salt * 31u + static_cast<unsigned char>(c);
    if (table != "VY_EE" && table != "VY_GR" && table != "VY_DATE" && table != "VY_ISQ" &&
        table != "VY_BSQ") {
        return false;
    }
    return (static_cast<unsigned>(companyIndex) * 7u + salt) % 53u == 0;
}

// Replaces any earlier file. The directory must already exist, which is why run() calls this after
// creating the directories. Binary mode keeps the line ends as plain newlines on Windows too.
Status writeRegistryFile(const std::string& home) {
    std::ofstream out(fs::path(home) / "registry.ini", std::ios::binary | std::ios::trunc);
    out << "# The product's registry value for this installation (see docs/registry.md).\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Quorvel\\Kestrine Professional\\3.5]\n"
           "StaticDataLocation=C\n";
    // Closing before the test flushes the buffer, so a failed open, write or flush all show up in
    // the one check below.
    out.close();
    if (!out) return Status::fail(engine::err::kAccessDenied, home + "/registry.ini");
    return {};
}

// The Builder lives only for this call, which keeps its reference to options valid.
Status writeInstallation(const std::string& home, const InstallationOptions& options) {
    Builder builder(home, options);
    return builder.run();
}

}  // namespace sample
