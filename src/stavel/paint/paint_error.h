// Why the painter could not be built or could not draw; `message()` is a sentence for the musician.
#pragma once

#include <cstdint>
#include <string>

namespace stavel_paint {

struct PaintError {
    enum class Kind : std::uint8_t {
        EmbeddedFont,  ///< an embedded font file did not parse; `detail` names the font-table row
        Metadata,      ///< the SMuFL metadata or the glyph-name registry did not parse; `detail` is the reader's text
    };
    Kind kind = Kind::EmbeddedFont;
    std::string detail;

    [[nodiscard]] std::string message() const {
        switch (kind) {
            case Kind::EmbeddedFont:
                return "embedded font failed to parse: " + detail;
            case Kind::Metadata:
                return "SMuFL metadata failed to parse: " + detail;
        }
        return detail;
    }
};

}  // namespace stavel_paint
