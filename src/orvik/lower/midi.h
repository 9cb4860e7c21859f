// The MIDI settings of each voice (%%MIDI lines and inline MIDI instructions) and its MusicXML part instruments
// (the instrument carrier directive), stored on the voice timelines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "orvik/model/timeline.h"
#include "orvik/syntax/fields.h"
#include "orvik/syntax/music_document.h"

namespace orvik_core::lower {

void project_voice_midi(const syntax::music::ParsedTuneMusic& music,
                        const std::vector<parse::field::Spanned<parse::field::VoiceDefinition>>& header_voices,
                        std::vector<model::VoiceTimeline>& timelines);

/// The leading ASCII digits of a token as a byte: "12abc" gives 12; "300" and "x1" give none.
[[nodiscard]] std::optional<std::uint8_t> leading_u8(std::string_view token);

}  // namespace orvik_core::lower
