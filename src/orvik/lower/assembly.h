// The last step of lowering a tune: voices become parts and staves as %%score groups them, each voice timeline
// becomes a score voice with measures and events, and the header facts become the score's metadata.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvik/model/score.h"
#include "orvik/syntax/fields.h"

namespace orvik_core::lower {

/// What the tune driver gathered for one tune.
struct ScoreInputs {
    parse::field::SpannedText reference;
    std::vector<model::TextLine> composers;
    std::optional<parse::field::SpannedText> title;
    std::vector<model::TextLine> subtitles;
    std::optional<parse::field::SpannedText> tempo_text;
    std::optional<std::string> time_symbol;
    const parse::field::FieldState* header_state = nullptr;  ///< read only; never null
    std::vector<model::VoiceTimeline> timelines;
    std::vector<model::ScoreDirectiveModel> score_directives;
    std::vector<model::PreservedDirective> preserved_directives;
    std::vector<model::TextLine> text_lines;
    std::vector<diagnostic::Diagnostic> diagnostics;
    diagnostic::Span span;
    std::uint32_t divisions = 8;
};

[[nodiscard]] model::Score build_score_model(ScoreInputs inputs);

/// A brace group is one part when every voice of its staves shares the text before "#" of the first voice's id.
[[nodiscard]] bool brace_is_one_part(const std::vector<std::vector<std::size_t>>& staves,
                                     const std::vector<model::VoiceTimeline>& timelines);

[[nodiscard]] model::KeySignatureModel key_signature_model(const parse::field::KeySignature& key,
                                                           diagnostic::Span span);

/// The part instruments of the given voices, the first of each id winning.
[[nodiscard]] std::vector<model::MusicXmlPartInstrumentModel> part_musicxml_instruments(
    const std::vector<model::VoiceTimeline>& timelines, const std::vector<std::size_t>& voices);

}  // namespace orvik_core::lower

namespace orvik_core::lower::semantic {

[[nodiscard]] model::Voice semantic_voice_from_timeline(const model::VoiceTimeline& timeline, model::StaffRef staff,
                                                        const parse::field::FieldState& header_state);
/// The same, using the timeline up.
[[nodiscard]] model::Voice semantic_voice_from_timeline(model::VoiceTimeline&& timeline, model::StaffRef staff,
                                                        const parse::field::FieldState& header_state);

[[nodiscard]] model::Measure semantic_measure_from_timeline(const model::VoiceMeasureTimeline& measure,
                                                            std::uint32_t index, std::uint32_t number,
                                                            std::optional<model::Fraction> expected);

[[nodiscard]] std::vector<model::TimedEvent> semantic_events_for_measure(const model::VoiceMeasureTimeline& measure,
                                                                         std::uint32_t index, std::uint32_t number);

}  // namespace orvik_core::lower::semantic
