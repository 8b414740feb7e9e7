// A progress line on standard error for long work: records done, of the total, and the rate.
// Shown only while standard error is a terminal and not --quiet; redrawn at most five times a
// second, and wiped when the work ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kdbf {

// --quiet anywhere on the command line silences every progress line.
void setQuiet(bool quiet);

class Progress {
public:
    Progress(std::string what, std::uint64_t total, bool quiet);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void tick(std::uint64_t done);
    // Wipes the line (before the command prints its result); the destructor does it too.
    void end();
    // A running count as the engine talks it ("12000 records indexed"): its number.
    void talk(std::string_view line);
    void setTotal(std::uint64_t total) { m_total = total; }
    // Whether lines are shown at all.
    bool shown() const { return m_on; }

private:
    std::string m_what;
    std::uint64_t m_total;
    bool m_on;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_start, m_last;
};

}  // namespace kdbf
