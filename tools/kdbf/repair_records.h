// Records past a table's count that a repair can bring back.
#pragma once

#include <cstdint>
#include <span>

#include "engine/base/error.h"
#include "engine/dbf/header.h"
#include "engine/io/file.h"

namespace kdbf {

// Whether RECORD is a whole record of H: a deletion flag of blank or '*', and every field's
// bytes a value of its type (numbers, dates, logicals, memo pointers in the older variant's
// digits); C and binary fields take any bytes.
bool recordIsComplete(const engine::dbf::Header& h, std::span<const std::uint8_t> record);

// How many records after record FROM, up to PRESENT (the whole records the file holds), are
// complete, counted until the first that is not.
engine::Result<std::uint32_t> completeRecordsAfter(const engine::io::File& file,
                                                   const engine::dbf::Header& h, std::uint32_t from,
                                                   std::uint32_t present);

}  // namespace kdbf
