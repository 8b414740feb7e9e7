#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace kdbf {

namespace {
// Work shorter than this shows nothing.
constexpr std::uint64_t kSmallWork = 20000;
bool g_quiet = false;
}  // namespace

void setQuiet(bool quiet) { g_quiet = quiet; }

Progress::Progress(std::string what, std::uint64_t total, bool quiet)
    : m_what(std::move(what)),
      m_total(total),
      m_on(!quiet && !g_quiet && total >= kSmallWork && isatty(STDERR_FILENO)),
      m_start(std::chrono::steady_clock::now()),
      m_last(m_start) {}

Progress::~Progress() { end(); }

void Progress::end() {
    if (m_drawn) std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    m_drawn = false;
    m_on = false;
}

void Progress::tick(std::uint64_t done) {
    if (!m_on) return;
    auto now = std::chrono::steady_clock::now();
    if (now - m_last < std::chrono::milliseconds(200) && done != m_total) return;
    m_last = now;
    double seconds = std::chrono::duration<double>(now - m_start).count();
    double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    std::fprintf(stderr, "\r\033[K%s: %llu of %llu records, %.0f/s", m_what.c_str(),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(m_total),
                 rate);
    std::fflush(stderr);
    m_drawn = true;
}

void Progress::talk(std::string_view line) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) n = n * 10 + (line[i] - '0');
    if (i > 0) tick(n);
}

}  // namespace kdbf
