// A data session (a private workspace): numbered work areas, the selected area, aliases, the
// session's SET values, the table search path and transactions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/session/settings.h"
#include "engine/session/work_area.h"
#include "engine/table/field.h"

namespace engine {

// Running output of commands while SET TALK is ON ("5 records indexed", "3 records packed").
using TalkSink = std::function<void(std::string_view line)>;

struct UseOptions {
    std::string alias;   // "" = the file name (or a generated alias when that is taken/invalid)
    bool again = false;  // open a table that is already open in another area
    int exclusive = -1;  // -1 = SET EXCLUSIVE, 0 = SHARED, 1 = EXCLUSIVE
    bool readOnly = false;
    // Work area to open in: 0 = the selected area (closing what is open there), -1 = the lowest
    // free area (IN 0); the area is selected when IN was not given.
    int area = 0;
};

// Runs after a table was opened in an area (the index half opens the structural index here).
using OpenHook = std::function<Status(WorkArea&)>;

class Session {
public:
    // The default session starts with SET EXCLUSIVE ON, private ones with it OFF.
    enum class Kind : std::uint8_t { Default, Private };
    explicit Session(Kind kind = Kind::Private);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Settings& settings() { return m_settings; }
    const Settings& settings() const { return m_settings; }
    void setTalkSink(TalkSink sink) { m_talk = std::move(sink); }
    // The sink now set (empty when none), so that code borrowing TALK can put it back.
    const TalkSink& talkSink() const { return m_talk; }
    // Sends LINE to the sink when TALK is ON.
    void talk(std::string_view line) const;

    // ---- work areas (1..32767)
    static constexpr int kMaxAreas = 32767;
    int selected() const { return m_selected; }
    WorkArea& current();
    // The area numbered N (created on demand). REQUIRES 1 <= n <= kMaxAreas
    WorkArea& area(int n);
    Status select(int n);
    // SELECT alias (also a work-area letter A-J or a number text). Error 13 when unknown.
    Status select(std::string_view aliasOrNumber);
    // The lowest area with no table open (SELECT 0).
    int freeArea() const;
    // The area open under ALIAS (case-insensitive), nullptr when none.
    WorkArea* findAlias(std::string_view alias);
    // As findAlias, also taking "A".."J", "W11".. and numbers; error 13 when not found.
    Result<WorkArea*> resolveArea(std::string_view aliasOrNumber);
    // Areas with a table open, in number order.
    std::vector<WorkArea*> usedAreas();

    // ---- opening and closing
    // USE NAME: a path, or a bare name looked up in the current directory and then along SET
    // PATH (".dbf" added when NAME has no extension). Error 1 when not found, 3 when the table is
    // already open in another area without AGAIN, 13-style alias conflicts get a generated alias.
    Result<WorkArea*> use(std::string_view name, const UseOptions& options = {});
    // The full path USE would open for NAME, error 1 when there is none.
    Result<std::string> resolveTablePath(std::string_view name) const;
    Status closeArea(int n);
    Status closeAll();
    // A temporary cursor (created in a temporary directory, removed when closed) in a free
    // area, under ALIAS.
    Result<WorkArea*> createCursor(std::string_view alias, std::span<const FieldSpec> fields);
    // A unique alias for area N: A..J for 1..10, W11.. above (free of clashes).
    std::string generatedAlias(int n) const;
    static bool isValidAlias(std::string_view alias);

    // Process-wide hooks run after every USE in any session. Register them at start-up, from
    // the thread that uses the sessions.
    static int addOpenHook(OpenHook hook);
    static void removeOpenHook(int id);

    // ---- transactions (up to 5 levels)
    Status beginTransaction();  // error 1590 on the 6th level
    Status rollback();          // the innermost level
    Status endTransaction();
    int transactionLevel() const { return m_txnLevel; }

private:
    Settings m_settings;
    TalkSink m_talk;
    int m_selected = 1;
    std::map<int, std::unique_ptr<WorkArea>> m_areas;
    int m_txnLevel = 0;
    std::vector<std::string> m_tempDirs;
};

}  // namespace engine
