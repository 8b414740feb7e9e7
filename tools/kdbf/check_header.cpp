// A part of `kdbf check` over the header bytes: the field list must end with its 0x0D
// terminator. Some converters write another byte or none, and other readers then fail.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "command.h"
#include "engine/dbf/header.h"
#include "engine/io/path_text.h"

namespace {

void checkTerminator(const std::string& path, const std::vector<std::string>&,
                     engine::dbf::CheckReport& report) {
    if (!report.headerOk) return;
    const std::size_t at = engine::dbf::kTableHeaderSize +
                           report.header.descriptorCount * engine::dbf::kDescriptorSize;
    if (at >= report.header.headerLength) return;  // no room: the header length rules
    std::ifstream in(engine::io::fsPath(path), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    char c = 0;
    if (!in.get(c)) return;
    if (static_cast<std::uint8_t>(c) != engine::dbf::kTerminator) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X",
                      static_cast<unsigned>(static_cast<std::uint8_t>(c)));
        report.problems.push_back("the field list ends with " + std::string(hex) +
                                  ", not the terminator 0x0D");
    }
}

const kdbf::CheckRegistrar reg(checkTerminator);

}  // namespace
