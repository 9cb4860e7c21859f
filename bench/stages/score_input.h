// What the stages that go past MusicXML start from: a score file as MusicXML text (an ABC file through the notation
// score and its MusicXML, the road the "musicxml" stage times) and that text read into the engraving score.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "stavel/musicxml/parse.h"

namespace quova_bench::score_input {

/// The MusicXML of the score at the path; for ABC, the first error the notation score reports when it gives none.
[[nodiscard]] base::Result<std::string, std::string> musicxml_text(const std::filesystem::path& score);

/// The score at the path read into the engraving score.
[[nodiscard]] base::Result<stavel_musicxml::ParsedScore, std::string> parsed_score(const std::filesystem::path& score);

}  // namespace quova_bench::score_input
