// The lowering entry: the first tune of a parsed ABC document becomes a notation score, together with every
// problem lowering found. Only a blank source, a document without tunes, a tune without K: and a tune without
// notes or rests withhold the score.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "orvik/lower/multi_voice.h"
#include "orvik/model/score.h"
#include "orvik/parse/document.h"

namespace orvik_core {

/// Lowers the first tune of the document; the diagnostics are lowering's only, the parser reports its own.
[[nodiscard]] parse::ParseReport<std::optional<model::Score>> lower_score(const parse::AbcDocument& document);

}  // namespace orvik_core

namespace orvik_core::parse {

/// The lowering of the first of `tunes`, its diagnostics appended to `diagnostics`.
[[nodiscard]] ParseReport<std::optional<model::Score>> parse_tune_report_with_fields(
    const AbcDocument& document, const std::vector<syntax::tune::TuneLines>& tunes,
    const field::ParsedAbcFields& fields, const std::vector<syntax::music::ParsedTuneMusic>& music,
    std::vector<diagnostic::Diagnostic> diagnostics);

}  // namespace orvik_core::parse

namespace orvik_core::lower {

/// What the body lowering of one tune produced.
struct LoweredMusic {
    bool has_body_music = false;  ///< some note or rest was lowered
    std::vector<model::VoiceTimeline> timelines;
    std::vector<model::ScoreDirectiveModel> score_directives;
    std::vector<model::PreservedDirective> preserved_directives;
    std::vector<model::TextLine> text_lines;
    std::uint32_t divisions = 8;  ///< MusicXML divisions per quarter note
    std::vector<diagnostic::Diagnostic> diagnostics;
};

[[nodiscard]] LoweredMusic lower_tune_music(const syntax::music::ParsedTuneMusic& music,
                                            const parse::field::FieldState& header_state);

}  // namespace orvik_core::lower
