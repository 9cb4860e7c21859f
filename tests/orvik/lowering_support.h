// Helpers for tests that lower a few bars of ABC into the notation model.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "abc_test_support.h"
#include "orvik/lower/lower_score.h"

namespace orvik_test {

struct Lowered {
    ParseReport<AbcDocument> parsed;
    ParseReport<std::optional<orvik_core::model::Score>> lowered;

    [[nodiscard]] const orvik_core::model::Score& score() const { return lowered.value.value(); }
    [[nodiscard]] const orvik_core::model::Voice& voice(std::size_t part = 0, std::size_t index = 0) const {
        return score().parts.at(part).voices.at(index);
    }
    [[nodiscard]] std::vector<std::string> codes() const {
        std::vector<std::string> result;
        for (const auto& diagnostic : lowered.diagnostics) {
            result.emplace_back(diagnostic.code);
        }
        return result;
    }
    [[nodiscard]] std::string text(orvik_core::diagnostic::Span span) const { return text_of(parsed, span); }
};

inline Lowered lower(std::string_view text) {
    Lowered result{parse(text), {}};
    result.lowered = orvik_core::lower_score(result.parsed.value);
    return result;
}

/// A tune of "X:1", the header lines, "K:C" (unless the header holds a K: line) and the music.
inline Lowered lower_tune(std::string_view music, std::string_view header = "L:1/8\n") {
    std::string text = "X:1\n";
    text += header;
    if (header.find("K:") == std::string_view::npos) {
        text += "K:C\n";
    }
    text += music;
    text += "\n";
    return lower(text);
}

}  // namespace orvik_test
