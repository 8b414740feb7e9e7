// A CSV file read one row at a time (create --from, append --from): what it holds at any moment
// is one block of the file and the row being read, however long the file.
//
// The format: cells separated by commas, rows by LF, CRLF or CR; a cell in double quotes may
// hold commas, line breaks and doubled quotes; blank lines are skipped; a UTF-8 byte-order mark
// at the start is skipped. A quoted cell left open at the end of the input is an error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"

namespace kdbf {

struct CsvRow {
    std::vector<std::string> cells;  // the first `size` are this row's (the rest keep room)
    std::vector<bool> quoted;        // whether each cell was written in double quotes
    std::size_t size = 0;
    std::uint64_t line = 0;  // the line the row starts on, from 1
    std::string_view cell(std::size_t i) const { return cells[i]; }
};

class CsvReader {
public:
    // Answers how many bytes it put into BUF (0 at the end), or an error.
    using Source = std::function<engine::Result<std::size_t>(char* buf, std::size_t size)>;
    explicit CsvReader(Source source, std::string name = {});
    // The file at PATH; error 1 naming it when it cannot be opened.
    static engine::Result<std::unique_ptr<CsvReader>> open(const std::string& path);
    // TEXT in memory.
    static std::unique_ptr<CsvReader> fromText(std::string_view text);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // The next row into ROW; false at the end of the input.
    engine::Result<bool> next(CsvRow& row);
    // Bytes consumed so far, and the file's size (0 when not known).
    std::uint64_t consumed() const { return m_consumed; }
    std::uint64_t size() const { return m_size; }

private:
    engine::Result<bool> fill();

    Source m_source;
    std::string m_name;
    std::vector<char> m_buf;
    std::size_t m_at = 0, m_end = 0;
    std::uint64_t m_consumed = 0, m_size = 0, m_line = 1;
    bool m_started = false;
    std::FILE* m_file = nullptr;
};

}  // namespace kdbf
