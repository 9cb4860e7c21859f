// A metronome mark: what it equates, how it is shown, and its per-minute value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "stavel/model/common_values.h"
#include "stavel/model/position.h"
#include "stavel/model/text_style.h"

namespace stavel_model::score {

/// One beat unit; units joined by beat-unit-tied are tied to the one before.
struct MetronomeBeatUnit {
    bool tied = false;
    music::NoteBase base = music::NoteBase::Quarter;
    std::uint8_t dots = 0;

    friend constexpr bool operator==(const MetronomeBeatUnit&, const MetronomeBeatUnit&) = default;
};

enum class MetronomeBeamKind : std::uint8_t { Begin, Continue, End, ForwardHook, BackwardHook };

struct MetronomeBeam {
    MetronomeBeamKind kind = MetronomeBeamKind::Begin;
    std::uint8_t number = 1;  ///< 1 to 8

    friend constexpr bool operator==(const MetronomeBeam&, const MetronomeBeam&) = default;
};

enum class StartStop : std::uint8_t { Start, Stop };

struct MetronomeTuplet {
    StartStop tuplet_type = StartStop::Start;
    std::uint32_t actual_notes = 1;  ///< at least 1
    std::uint32_t normal_notes = 1;  ///< at least 1
    std::optional<music::NoteBase> normal_type;
    std::uint8_t normal_dots = 0;
    std::optional<bool> bracket;
    std::optional<std::string> show_number;  ///< the attribute as written, not checked

    friend bool operator==(const MetronomeTuplet&, const MetronomeTuplet&) = default;
};

/// One note of a metric-modulation mark.
struct MetronomeNote {
    music::NoteBase note_type = music::NoteBase::Quarter;
    std::uint8_t dots = 0;
    std::vector<MetronomeBeam> beams;  ///< document order
    std::optional<StartStop> tied;
    std::optional<MetronomeTuplet> tuplet;

    friend bool operator==(const MetronomeNote&, const MetronomeNote&) = default;
};

namespace metronome {
/// Beat units at a number per minute; the number's text is the mark's display text.
struct PerMinute {
    std::vector<MetronomeBeatUnit> beat;  ///< never empty

    friend bool operator==(const PerMinute&, const PerMinute&) = default;
};
/// A beat unit that equals another.
struct BeatEquation {
    std::vector<MetronomeBeatUnit> left;
    std::vector<MetronomeBeatUnit> right;

    friend bool operator==(const BeatEquation&, const BeatEquation&) = default;
};
/// Metronome notes on either side of a relation.
struct Notes {
    std::vector<MetronomeNote> left;
    std::optional<std::string> relation;  ///< as written
    std::vector<MetronomeNote> right;
    bool arrows = false;

    friend bool operator==(const Notes&, const Notes&) = default;
};
}  // namespace metronome

using MetronomeContent = std::variant<metronome::PerMinute, metronome::BeatEquation, metronome::Notes>;

struct MetronomeMark {
    MetronomeContent content;
    /// The per-minute text with its style; for the other contents an empty text carrying the mark's style.
    notation::StyledText display;
    notation::TextStyleResolution style;                   ///< the metronome element's own style
    std::optional<double> per_minute_value;                ///< present only when finite and greater than 0
    music::NoteBase beat_base = music::NoteBase::Quarter;  ///< of the first beat unit or note
    std::uint8_t beat_dots = 0;
    bool parentheses = false;
    std::optional<bool> parentheses_attr;  ///< as written
    bool print_object = true;
    notation::Placement placement = notation::Placement::Above;
    notation::ManualPosition position;
    std::optional<std::string> id;

    friend bool operator==(const MetronomeMark&, const MetronomeMark&) = default;
};

}  // namespace stavel_model::score
