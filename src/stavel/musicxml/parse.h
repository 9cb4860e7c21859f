// The one way into the engraving score model: MusicXML text in, a validated score and its ordered reader notes
// out, or the reason the text gives no score.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "stavel/model/score.h"
#include "stavel/musicxml/error.h"

namespace stavel_musicxml {

struct ParsedScore {
    stavel_model::score::Score score;
    /// Layout hints dropped, playback features reduced and values repaired, in the order the readers met them,
    /// followed by the score's own validation findings.
    std::vector<error::ParseWarning> warnings;
};

/// Reads a whole MusicXML document. Only text that is not well-formed XML, a document without a part-list and one
/// without any part fail; everything else is skipped, defaulted or repaired and reported. Pure: the same text
/// always gives the same score and the same notes.
[[nodiscard]] base::Result<ParsedScore, error::ParseError> parse_str(std::string_view text);

}  // namespace stavel_musicxml
