// kdbf dump T [--json | --csv] [--for EXPR] [--fields A,B,...] [--order TAG] [--deleted on|off]
// [--index FILE ...]: the records with their deletion mark and field values (memo text
// included), one row at a time as they are read.
//   --for      only the records for which EXPR is true
//   --fields   these fields, in this order
//   --order    the order of TAG (of the structural index or an --index file)
//   --deleted  on: deleted records are left out (SET DELETED ON); off, the default: shown
//   --csv      RFC 4180, UTF-8, a header row of the field names, lines ended by CRLF; what
//              `create --from` reads back to the same values (null as an unquoted NULL)
// A value that cannot be read (a memo pointer past the memo file) is marked and the dump goes
// on; each is named on standard error and the exit status is then 1.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "engine/bind/compiled_expr.h"
#include "engine/index/index.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "listing.h"
#include "output.h"

namespace {

enum class Form { Text, Json, Csv };

class Dumper {
public:
    Dumper(engine::Table& t, std::vector<int> columns, Form form)
        : m_t(t), m_columns(std::move(columns)), m_form(form) {}

    void begin() {
        if (m_form == Form::Json) {
            std::fputs("[", stdout);
        } else if (m_form == Form::Csv) {
            m_line.clear();
            for (std::size_t i = 0; i < m_columns.size(); ++i) {
                if (i) m_line += ',';
                m_line += kdbf::csvQuote(field(i).name);
            }
            m_line += "\r\n";
            write();
        }
    }

    // The current record.
    engine::Status row() {
        const std::uint32_t n = m_t.recno();
        m_line.clear();
        if (m_form == Form::Json) {
            m_line += m_rows ? ",\n{\"recno\":" : "\n{\"recno\":";
            m_line += std::to_string(n);
            m_line += ",\"deleted\":";
            m_line += m_t.isDeleted() ? "true" : "false";
        } else if (m_form == Form::Text) {
            m_line += std::to_string(n);
            m_line += m_t.isDeleted() ? " *" : "  ";
        }
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            const engine::Field& f = field(i);
            const int cp = m_t.fieldCodepage(m_columns[i]);  // of the field's text
            engine::Result<engine::Value> v = m_t.value(m_columns[i]);
            std::string bad;
            if (!v.ok()) {
                // Only a memo can fail on its own; anything else is the table's failure.
                if (!f.isMemo()) return v.status();
                bad = v.error().message;
                std::fprintf(stderr, "kdbf: record %u field %s: %s\n", n, f.name.c_str(),
                             bad.c_str());
                ++m_unreadable;
            }
            switch (m_form) {
                case Form::Json:
                    m_line += ',';
                    m_line += kdbf::jsonQuote(f.name);
                    m_line += ':';
                    m_line += bad.empty() ? kdbf::jsonValue(*v, f, cp)
                                          : "{\"unreadable\":" + kdbf::jsonQuote(bad) + "}";
                    break;
                case Form::Text:
                    m_line += ' ';
                    m_line += f.name;
                    m_line += '=';
                    m_line +=
                        bad.empty() ? kdbf::displayValue(*v, f, cp) : "<unreadable: " + bad + ">";
                    break;
                case Form::Csv:
                    if (i) m_line += ',';
                    if (bad.empty()) m_line += kdbf::csvValue(*v, f, cp);
                    break;
            }
        }
        if (m_form == Form::Json) m_line += '}';
        m_line += m_form == Form::Csv ? "\r\n" : m_form == Form::Text ? "\n" : "";
        write();
        ++m_rows;
        return {};
    }

    void end() {
        if (m_form == Form::Json) std::fputs(m_rows ? "\n]\n" : "]\n", stdout);
    }

    int unreadable() const { return m_unreadable; }

private:
    const engine::Field& field(std::size_t i) const {
        return m_t.fields()[static_cast<std::size_t>(m_columns[i])];
    }
    void write() { std::fwrite(m_line.data(), 1, m_line.size(), stdout); }

    engine::Table& m_t;
    std::vector<int> m_columns;
    Form m_form;
    std::string m_line;
    std::uint64_t m_rows = 0;
    int m_unreadable = 0;
};

// The positions of the fields of LIST ("A,B,..."); every field when LIST is empty.
engine::Result<std::vector<int>> columnsOf(const engine::Table& t, const std::string& list) {
    std::vector<int> out;
    if (list.empty()) {
        for (int i = 0; i < t.fieldCount(); ++i) out.push_back(i);
        return out;
    }
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        std::string name = list.substr(at, comma - at);
        while (!name.empty() && name.front() == ' ') name.erase(name.begin());
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (!name.empty()) {
            int i = t.fieldIndex(name);
            if (i < 0) return engine::Status::fail(engine::err::kFieldNotFound, name);
            out.push_back(i);
        }
        at = comma + 1;
    }
    if (out.empty()) return engine::Status::fail(engine::err::kInvalidArgument, list);
    return out;
}

int run(const kdbf::Args& args) {
    const kdbf::Command& self = *kdbf::Registry::instance().find("dump");
    if (args.positional().size() != 1 || (args.flag("--json") && args.flag("--csv")))
        return kdbf::usage(self);
    const Form form = args.flag("--json")  ? Form::Json
                      : args.flag("--csv") ? Form::Csv
                                           : Form::Text;
    const auto forExpr = args.option("--for");
    const auto order = args.option("--order");
    const auto deleted = args.option("--deleted");
    if (deleted && *deleted != "on" && *deleted != "off") return kdbf::usage(self);
    const bool hideDeleted = deleted && *deleted == "on";
    const std::vector<std::string> indexes = args.options("--index");

    int unreadable = 0;
    engine::Status st;
    if (!forExpr && !order && indexes.empty()) {
        // Record order straight from the table: a table whose indexes do not open dumps too.
        engine::OpenMode mode{false, true};
        mode.exactCount = true;
        auto table = engine::Table::open(args.positional()[0], mode);
        if (!table) return kdbf::fail(table.error());
        engine::Table& t = **table;
        auto columns = columnsOf(t, args.option("--fields").value_or(""));
        if (!columns.ok()) return kdbf::fail(columns.status());
        Dumper d(t, std::move(*columns), form);
        d.begin();
        for (std::uint32_t n = 1; st.ok() && n <= t.recordCount(); ++n) {
            st = t.goTo(n);
            if (st.ok() && hideDeleted && t.isDeleted()) continue;
            if (st.ok()) st = d.row();
        }
        d.end();
        unreadable = d.unreadable();
    } else {
        engine::Session session;
        auto area = kdbf::openForInspection(session, args.positional()[0], indexes, false);
        if (!area.ok()) return kdbf::fail(area.status());
        engine::Table& t = (*area)->table();
        auto columns = columnsOf(t, args.option("--fields").value_or(""));
        if (!columns.ok()) return kdbf::fail(columns.status());
        if (order) {
            st = engine::index::setOrder(**area, *order);
            if (!st.ok()) return kdbf::fail(st);
        }
        engine::RecordPredicate cond;
        if (forExpr) {
            auto compiled = engine::bind::compilePredicate(session, (*area)->number(), *forExpr);
            if (!compiled.ok()) return kdbf::fail(compiled.status());
            cond = std::move(*compiled);
        }
        session.settings().deleted = hideDeleted;
        Dumper d(t, std::move(*columns), form);
        d.begin();
        st = (*area)->goTop();
        if (st.ok()) {
            st = (*area)->scan(cond, [&](engine::WorkArea&) -> engine::Result<bool> {
                KES_RETURN_IF_ERROR(d.row());
                return true;
            });
        }
        d.end();
        unreadable = d.unreadable();
        (void)session.closeAll();
    }
    std::fflush(stdout);
    if (!st.ok()) return kdbf::fail(st);
    if (unreadable > 0) {
        std::fprintf(stderr, "kdbf: %d value%s could not be read\n", unreadable,
                     unreadable == 1 ? "" : "s");
        return 1;
    }
    return 0;
}

const kdbf::Registrar reg({"dump",
                           "the records with their field values, as text, JSON or CSV",
                           "dump T [--json | --csv] [--for EXPR] [--fields A,B,...] [--order TAG] "
                           "[--deleted on|off] [--index FILE ...]",
                           {"--for", "--fields", "--order", "--deleted", "--index"},
                           run,
                           {"--json", "--csv"}});

}  // namespace
