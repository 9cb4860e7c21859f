// The MusicXML reader's door: MusicXML 4.0 partwise text becomes the notation score, with every problem met on the
// way as a diagnostic. Reading never stops on bad input; only text that is not well-formed XML is an error.
#pragma once

#include <string_view>
#include <vector>

#include "orvik/model/score.h"
#include "orvik/syntax/diagnostic.h"

namespace orvik_core::musicxml::read {

/// The score read and the problems found, in the order the document was walked.
struct ReadScore {
    model::Score score;
    std::vector<diagnostic::Diagnostic> diagnostics;
};

/// Reads a score-partwise document. The one error is "musicxml.read.parse_error" (with an empty score); every
/// other problem is a warning and the value concerned is skipped or defaulted.
[[nodiscard]] ReadScore read_musicxml(std::string_view text);

}  // namespace orvik_core::musicxml::read
