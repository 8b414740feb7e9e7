/*
 * Encodes an orientation text into the fixed-size mode record, byte by byte.
 */
#include "reportcontainer/core/printer_mode.h"

namespace reportcontainer {

std::int16_t orientationCode(std::u16string_view orientation) {
    if (orientation == u"Portrait") return 1;
    if (orientation == u"Landscape") return 2;
    return 0;
}

PrinterMode makePrinterMode(std::u16string_view orientation) {
    PrinterMode mode{};
    for (int i = 0; i < 4; ++i) {
        // Shifting fixes the byte order whatever the host's: a mask of 1 becomes 01 00 00 00.
        mode[4 + i] = static_cast<std::uint8_t>(kOrientationFieldBit >> (8 * i));
    }
    const auto code = static_cast<std::uint16_t>(orientationCode(orientation));
    // Low byte first: Landscape, code 2, is stored as 02 00.
    mode[8] = static_cast<std::uint8_t>(code & 0xFF);
    mode[9] = static_cast<std::uint8_t>(code >> 8);
    return mode;
}

}  // namespace reportcontainer
