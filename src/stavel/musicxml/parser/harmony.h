// Reads chord symbols and figured-bass figures, and composes the display text layout sets for them: a chord symbol
// such as C♯m7add9/G♯, a figure such as (♭6).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/xml.h"
#include "stavel/model/event.h"
#include "stavel/musicxml/parser/part_state.h"
#include "stavel/musicxml/parser/reader_notes.h"
#include "stavel/musicxml/parser/text_style.h"

namespace stavel_musicxml::parser {

/// One harmony element as a harmony event at the cursor (or at its own offset).
[[nodiscard]] stavel_model::score::Event parse_harmony(base::XmlNode element, std::string_view part,
                                                       std::string_view measure,
                                                       const stavel_model::ratio::Ratio& cursor, PartState& state,
                                                       const TextDefaults& defaults, ReaderNotes& notes);

/// One figure of a figured-bass element; none when it holds nothing to show.
[[nodiscard]] std::optional<stavel_model::score::FiguredBassFigure> parse_figure(
    base::XmlNode figure, base::XmlNode figured_bass, bool parentheses,
    std::optional<stavel_model::notation::Placement> placement, const TextDefaults& defaults, std::string_view location,
    ReaderNotes& notes);

/// "" for 0, ♯ or ♭ once or twice for ±1 and ±2, otherwise the signed shortest decimal (+0.5, -1.5, +3).
[[nodiscard]] std::string harmony_alter_text(const stavel_model::ratio::Ratio& alter);

/// The symbol a figured-bass prefix or suffix stands for.
[[nodiscard]] std::string figured_bass_token_display(std::string_view token);

}  // namespace stavel_musicxml::parser
