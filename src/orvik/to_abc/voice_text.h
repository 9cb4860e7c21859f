// The parts of the ABC writer that turn one voice into text: its music line with barlines, inline fields,
// tuplets and overlays, its lyric and symbol lines, and the pairing of slurs that run from one voice into another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "orvik/model/score.h"
#include "orvik/to_abc/text_forms.h"

namespace orvik_core::to_abc {

/// One end of a slur written as a cross-voice carrier.
struct XvoiceSlurEmit {
    std::size_t slur_index = 0;  ///< in the event's slur list
    std::uint32_t pair = 0;      ///< from 1 over the whole score
    model::SlurRole role = model::SlurRole::Start;
};

/// (voice index over all parts, event index) to the carriers written before that event.
using XvoiceEmits = std::map<std::pair<std::size_t, std::size_t>, std::vector<XvoiceSlurEmit>>;

/// Slurs that "(" and ")" cannot write, as carrier pairs: those that open in one voice and close in another, in the
/// order of `voices`, those that open on the note where another slur of their voice closes, and those that close
/// while a later slur of their voice is still open.
[[nodiscard]] XvoiceEmits detect_cross_voice_slurs(std::span<const model::Voice* const> voices);

/// The voice's music line, from `lead` (the inline fields that open it) on, then its lyric and symbol lines, each
/// ending with a line feed. A voice with nothing to write has no music line. `score_meter` is the header's M:, in
/// force where the voice has no meter of its own.
[[nodiscard]] std::string write_voice(const model::Voice& voice, UnitLength unit,
                                      const std::optional<model::MeterModel>& score_meter, std::size_t voice_index,
                                      const XvoiceEmits& emits, std::string lead);

// ---- Shared by the music line and overlays ----

/// The factor a tuplet puts on the written lengths of its notes: none, p/q, or too large to write.
struct TupletScale {
    enum class State : std::uint8_t { None, Scaled, Invalid };
    State state = State::None;
    model::Fraction ratio{1, 1};

    void multiply(std::uint32_t actual, std::uint32_t normal);
};

/// The "(p:q:r" openings and the length factor of each event, from the events' tuplet attachments.
struct TupletPlan {
    std::vector<std::string> prefixes;
    std::vector<TupletScale> scales;
};

/// One event as the tuplet analysis sees it.
struct TupletInput {
    const std::vector<model::TupletAttachment>* tuplets = nullptr;
    std::uint32_t notes = 0;  ///< the notes and rests it counts for r
};

/// With `only_started`, a tuplet is written only when one of its attachments starts it.
[[nodiscard]] TupletPlan plan_tuplets(const std::vector<TupletInput>& events, bool only_started);

/// The length multiplier of a note, rest or chord member of this duration, relative to the unit.
[[nodiscard]] std::string length_text(model::Fraction duration, const TupletScale& scale, UnitLength unit);

/// A written octave: the stored one minus the voice's octave shift.
[[nodiscard]] int written_octave(std::int8_t octave, int shift);

/// The text of a barline kind: "|", "||", "|]", ":|", ...
[[nodiscard]] std::string_view barline_str(model::BarlineKind kind);

/// An overlay segment of a measure, from "& " on.
[[nodiscard]] std::string overlay_str(const model::OverlaySegment& segment, UnitLength unit, int octave_shift);

/// The w: and s: lines of the voice, without line feeds.
[[nodiscard]] std::vector<std::string> lyric_and_symbol_lines(const model::Voice& voice);

}  // namespace orvik_core::to_abc
