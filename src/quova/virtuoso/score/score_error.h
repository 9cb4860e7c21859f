// The error of reading a score for the pianist: the text is not MusicXML, or it asks for what the pianist cannot play.
#pragma once

#include <string>

namespace quova_virtuoso::score {

enum class ScoreErrorKind {
    Malformed,    // the text is not well-formed XML
    Unsupported,  // well-formed, but outside what the pianist reads
};

struct ScoreError {
    ScoreErrorKind kind = ScoreErrorKind::Unsupported;
    std::string text;

    /// "malformed MusicXML: ..." or "unsupported MusicXML: ...".
    [[nodiscard]] std::string message() const;

    friend bool operator==(const ScoreError&, const ScoreError&) = default;
};

[[nodiscard]] inline ScoreError unsupported(std::string text) {
    return ScoreError{ScoreErrorKind::Unsupported, std::move(text)};
}

}  // namespace quova_virtuoso::score
