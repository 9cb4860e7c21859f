// How a run of text is drawn with the engraver's text font: which of its cuts, and how far it leans.
#pragma once

#include <cstdint>

namespace stavel_layout::metrics {

/// The cuts of the text font: its regular and its bold face, both upright.
enum class TextFace : std::uint8_t { Regular = 0, Bold = 1 };

/// How far an italic or oblique text leans: each point moves right by this much of its height above the baseline
/// (about 11 degrees). The text font has no italic cut, so its upright faces are slanted.
inline constexpr double kObliqueSlant = 0.2;

/// The face and slant of a run of text; the default is upright regular text.
struct TextLook {
    TextFace face = TextFace::Regular;
    double slant = 0.0;  ///< x moved right per unit of height above the baseline

    friend bool operator==(const TextLook&, const TextLook&) = default;
};

}  // namespace stavel_layout::metrics
