#include "csv_reader.h"

#include <cerrno>
#include <cstring>

#include "engine/io/path_text.h"

namespace kdbf {

namespace {
constexpr std::size_t kBlock = 1 << 16;
}

CsvReader::CsvReader(Source source, std::string name)
    : m_source(std::move(source)), m_name(std::move(name)), m_buf(kBlock) {}

CsvReader::~CsvReader() {
    if (m_file) std::fclose(m_file);
}

engine::Result<std::unique_ptr<CsvReader>> CsvReader::open(const std::string& path) {
#ifdef _WIN32
    // The name in UTF-8, as every path of the engine: opened by its wide form.
    std::FILE* f = _wfopen(engine::io::widePath(path).c_str(), L"rb");
#else
    std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
    if (!f) return engine::makeError(engine::err::kFileNotFound, path);
    auto reader = std::make_unique<CsvReader>(
        [f, path](char* buf, std::size_t size) -> engine::Result<std::size_t> {
            std::size_t n = std::fread(buf, 1, size, f);
            if (n == 0 && std::ferror(f))
                return engine::makeErrorDetail(engine::err::kAccessDenied, path,
                                               "read: " + std::string(std::strerror(errno)));
            return n;
        },
        path);
    reader->m_file = f;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long end = std::ftell(f);
        if (end > 0) reader->m_size = static_cast<std::uint64_t>(end);
        std::rewind(f);
    }
    return reader;
}

std::unique_ptr<CsvReader> CsvReader::fromText(std::string_view text) {
    auto at = std::make_shared<std::size_t>(0);
    std::string copy(text);
    auto reader = std::make_unique<CsvReader>(
        [at, copy](char* buf, std::size_t size) -> engine::Result<std::size_t> {
            std::size_t n = std::min(size, copy.size() - *at);
            std::memcpy(buf, copy.data() + *at, n);
            *at += n;
            return n;
        });
    reader->m_size = text.size();
    return reader;
}

engine::Result<bool> CsvReader::fill() {
    auto n = m_source(m_buf.data(), m_buf.size());
    if (!n.ok()) return n.status();
    m_at = 0;
    m_end = *n;
    // The first three bytes, however the source hands them, to see a byte-order mark.
    while (!m_started && m_end > 0 && m_end < 3) {
        auto more = m_source(m_buf.data() + m_end, m_buf.size() - m_end);
        if (!more.ok()) return more.status();
        if (*more == 0) break;
        m_end += *more;
    }
    if (!m_started && m_end >= 3 && std::memcmp(m_buf.data(), "\xEF\xBB\xBF", 3) == 0) m_at = 3;
    const bool first = !m_started;
    m_started = true;
    m_consumed += m_at;
    // The mark alone in the first block: the data comes with the next.
    if (first && m_at == m_end && m_end > 0) return fill();
    return m_end > m_at;
}

engine::Result<bool> CsvReader::next(CsvRow& row) {
    row.size = 0;
    std::string* cell = nullptr;
    auto startCell = [&]() {
        if (row.cells.size() <= row.size) {
            row.cells.emplace_back();
            row.quoted.push_back(false);
        }
        cell = &row.cells[row.size];
        cell->clear();
        row.quoted[row.size] = false;
        ++row.size;
    };
    bool quoted = false;        // inside double quotes
    bool any = false;           // the row has begun (a cell, a comma or a quote)
    bool pendingQuote = false;  // a quote inside quotes: the end, or the first of a pair
    row.line = m_line;
    while (true) {
        if (m_at == m_end) {
            auto more = fill();
            if (!more.ok()) return more.status();
            if (!*more) break;
        }
        const char c = m_buf[m_at++];
        ++m_consumed;
        if (pendingQuote) {
            pendingQuote = false;
            if (c == '"') {
                *cell += '"';
                continue;
            }
            quoted = false;  // the closing quote; C is read as outside
        }
        if (quoted) {
            if (c == '"') {
                pendingQuote = true;
            } else {
                if (c == '\n') ++m_line;
                *cell += c;
            }
            continue;
        }
        if (c == '"') {
            if (!cell) startCell();
            quoted = true;
            row.quoted[row.size - 1] = true;
            any = true;
        } else if (c == ',') {
            if (!cell) startCell();
            startCell();
            any = true;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r') {
                // CRLF is one break.
                if (m_at == m_end) {
                    auto more = fill();
                    if (!more.ok()) return more.status();
                }
                if (m_at < m_end && m_buf[m_at] == '\n') {
                    ++m_at;
                    ++m_consumed;
                }
            }
            ++m_line;
            if (any) return true;
            // A blank line: the next row starts after it.
            row.size = 0;
            cell = nullptr;
            row.line = m_line;
        } else {
            if (!cell) startCell();
            *cell += c;
            any = true;
        }
    }
    if (quoted && !pendingQuote) {
        return engine::makeErrorDetail(engine::err::kInvalidArgument, m_name,
                                       (m_name.empty() ? std::string() : m_name + " ") + "line " +
                                           std::to_string(row.line) +
                                           ": a quoted cell is not closed");
    }
    return any;
}

}  // namespace kdbf
