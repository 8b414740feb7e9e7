// Windows-1252, the ANSI code page of the stand-in platform where the system offers none.
#pragma once

#include "reportcontainer/core/host.h"

namespace reportcontainer {

class Cp1252Codec final : public AnsiCodec {
public:
    // Unmappable characters become '?' (one per character, a surrogate pair included).
    std::string toAnsi(std::u16string_view text) const override;
    // Every byte maps; the five bytes 1252 leaves undefined map to the same control code.
    std::u16string fromAnsi(std::string_view bytes) const override;
};

}  // namespace reportcontainer
