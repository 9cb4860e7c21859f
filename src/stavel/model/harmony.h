// Chord symbols: what was written (root, quality, degrees, Roman numeral, bass) and the display text the reader
// composed from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stavel/model/common_values.h"
#include "stavel/model/position.h"
#include "stavel/model/ratio.h"
#include "stavel/model/text_style.h"

namespace stavel_model::score {

/// A root or bass.
struct HarmonyPitch {
    music::Step step = music::Step::C;
    ratio::Ratio alter;  ///< semitones, exact; 0 when not written

    friend constexpr bool operator==(const HarmonyPitch&, const HarmonyPitch&) = default;
};

/// The chord quality as written.
struct HarmonyKind {
    std::string value = "other";      ///< trimmed, such as "major" or "Tristan"; "other" when missing or empty
    std::optional<std::string> text;  ///< the text attribute; an empty one suppresses the default symbol

    friend bool operator==(const HarmonyKind&, const HarmonyKind&) = default;
};

enum class DegreeType : std::uint8_t { Add, Alter, Subtract };

struct HarmonyDegree {
    std::uint16_t value = 1;  ///< at least 1
    ratio::Ratio alter;       ///< semitones, exact; may be 0
    DegreeType degree_type = DegreeType::Add;

    friend constexpr bool operator==(const HarmonyDegree&, const HarmonyDegree&) = default;
};

/// Which side of the numeral its alteration sign stands on.
enum class NumeralAlterLocation : std::uint8_t { Left, Right };

/// The key a Roman numeral refers to.
struct NumeralKey {
    std::int16_t fifths = 0;
    std::string mode;  ///< as written, not checked against a list
    bool print_object = true;

    friend bool operator==(const NumeralKey&, const NumeralKey&) = default;
};

/// The Roman-numeral form of a chord symbol.
struct HarmonyNumeral {
    std::uint8_t root = 1;                 ///< scale degree, 1 to 7
    std::optional<std::string> root_text;  ///< the written numeral, such as "V"
    ratio::Ratio alter;                    ///< semitones; 0 when not written
    bool alter_print_object = true;
    NumeralAlterLocation alter_location = NumeralAlterLocation::Left;
    std::optional<NumeralKey> key;

    friend bool operator==(const HarmonyNumeral&, const HarmonyNumeral&) = default;
};

/// One chord symbol.
struct HarmonyMark {
    std::optional<HarmonyPitch> root;  ///< absent when missing or its step is not a letter
    std::optional<HarmonyNumeral> numeral;
    HarmonyKind kind;
    std::vector<HarmonyDegree> degrees;  ///< document order
    std::optional<std::uint8_t> inversion;
    std::optional<HarmonyPitch> bass;  ///< of a slash chord
    notation::StyledText text;         ///< the display text of the whole symbol, role Harmony; may be empty
    std::optional<notation::Placement> placement;
    bool print_object = true;
    notation::ManualPosition position;
    std::optional<std::string> id;

    friend bool operator==(const HarmonyMark&, const HarmonyMark&) = default;
};

}  // namespace stavel_model::score
