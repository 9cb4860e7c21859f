/*
 * Compares block-wire errors and renders them as diagnostic text. The numeric slots of an error
 * change meaning with its kind, so the switch supplies the label each slot is printed under. A new
 * kind needs its own case here, or it is printed as an overflow.
 */
#include "kavlo/isolation/blockwire_error.h"

#include <bit>
#include <cstring>

#include "base/debug_text.h"

namespace kavlo_isolation::blockwire {

// Field names are compared by their characters, so equal names at different addresses match, and
// neither pointer may be null. The number is compared by its bits: a NaN equals the same NaN,
// while 0.0 and -0.0 differ.
bool operator==(const BlockWireError& a, const BlockWireError& b) {
    return a.kind == b.kind && std::strcmp(a.field, b.field) == 0 && a.first == b.first && a.second == b.second &&
           std::bit_cast<std::uint64_t>(a.number) == std::bit_cast<std::uint64_t>(b.number);
}

std::string debug_text_of(const BlockWireError& e) {
    using K = BlockWireError::Kind;
    // Labels must follow slot order, a for first and b for second: a FramesMismatch holding 512
    // and 256 prints expected 512, actual 256.
    auto two = [&](const char* name, const char* a, const char* b) {
        return base::DebugRecord(name).field(a, e.first).field(b, e.second).finish();
    };
    switch (e.kind) {
        case K::Truncated:
            return two("Truncated", "needed", "actual");
        case K::BadKind:
            return two("BadKind", "expected", "actual");
        case K::ChannelsMismatch:
            return two("ChannelsMismatch", "expected", "actual");
        case K::FramesMismatch:
            return two("FramesMismatch", "expected", "actual");
        case K::OutputTooSmall:
            return two("OutputTooSmall", "needed", "actual");
        case K::CountExceeded:
            return two("CountExceeded", "max", "actual");
        case K::InvalidDiscriminant:
            return base::DebugRecord("InvalidDiscriminant")
                .field("field", std::string_view(e.field))
                .field("value", e.first)
                .finish();
        case K::OutOfRange:
            return base::DebugRecord("OutOfRange")
                .field("field", std::string_view(e.field))
                .field("value", e.first)
                .field("maximum", e.second)
                .finish();
        case K::InvalidNormalizedValue:
            return base::DebugRecord("InvalidNormalizedValue").field("value", e.number).finish();
        case K::InvalidFiniteValue:
            return base::DebugRecord("InvalidFiniteValue")
                .field("field", std::string_view(e.field))
                .field("value", e.number)
                .finish();
        case K::Overflow:
            return "Overflow";
    }
    // Reached only by a kind value outside the cases above, so that every path returns text.
    return "Overflow";
}

}  // namespace kavlo_isolation::blockwire
