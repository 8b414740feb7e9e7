// The 32-byte printer mode record handed to crPESelectPrinter.
//
// Laid out in the manner of the Windows DEVMODE fields, little-endian:
//   offset 0   4 bytes  0
//   offset 4   uint32   field mask, always 1 (DM_ORIENTATION: only the orientation is given)
//   offset 8   int16    orientation: 1 "Portrait", 2 "Landscape", 0 any other text
//   offset 10  22 bytes eleven 16-bit fields, all 0
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace reportcontainer {

constexpr std::size_t kPrinterModeSize = 32;
constexpr std::uint32_t kOrientationFieldBit = 1;

using PrinterMode = std::array<std::uint8_t, kPrinterModeSize>;

// Orientation code of an orientation text: exact, case-sensitive comparison.
std::int16_t orientationCode(std::u16string_view orientation);

// A fresh record for the orientation text.
PrinterMode makePrinterMode(std::u16string_view orientation);

}  // namespace reportcontainer
