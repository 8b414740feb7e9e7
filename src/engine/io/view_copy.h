// Copies out of a view of a file (FileBackend::viewFile) that survive the file being cut short.
//
// A view reaches as far as the file did when it was made; once another program makes the file
// shorter, a load from a page past its new end stops the process with SIGBUS. Programs of the
// format never shorten a table that others have open (a pack needs it exclusively), but one
// that does must not take this process down: the copy answers false instead, and the caller
// reads the bytes through the file (which reports the file cut short).
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine::io {

// Copies N bytes at SRC, inside a view, to DST. False, DST partly written, when some of them
// lie past the file's end. Each call is a copy of its own: two calls over the same bytes read
// them twice (a check that two copies agree is not folded into one).
bool copyFromView(std::uint8_t* dst, const std::uint8_t* src, std::size_t n);
// Whether the N bytes at SRC, inside a view, equal those at MINE, read afresh; false too
// (FAULTED set) when some of them lie past the file's end.
bool viewEquals(const std::uint8_t* mine, const std::uint8_t* src, std::size_t n, bool& faulted);

}  // namespace engine::io
