// Helpers for tests of the MusicXML writer: a few bars of ABC (or a score built by hand) through the writer, the
// document parsed back, and the text without its indentation for element-by-element expectations.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/xml.h"
#include "lowering_support.h"
#include "orvik/musicxml/write/write_musicxml.h"

namespace orvik_test {

struct Written {
    orvik_core::musicxml::WrittenMusicXml output;
    std::string flat;  ///< the text with line breaks and indentation removed
    base::XmlDocument document;

    [[nodiscard]] std::vector<std::string> codes() const {
        std::vector<std::string> result;
        for (const auto& diagnostic : output.diagnostics) {
            result.emplace_back(diagnostic.code);
        }
        return result;
    }
    /// Every element of this name, in document order.
    [[nodiscard]] std::vector<base::XmlNode> all(std::string_view name) const {
        std::vector<base::XmlNode> found;
        for (base::XmlNode node : document.root().descendant_elements(name)) {
            found.push_back(node);
        }
        return found;
    }
    /// The texts of every element of this name, in document order.
    [[nodiscard]] std::vector<std::string> texts(std::string_view name) const {
        std::vector<std::string> found;
        for (base::XmlNode node : all(name)) {
            found.emplace_back(node.text().value_or(""));
        }
        return found;
    }
    [[nodiscard]] bool has(std::string_view fragment) const { return flat.find(fragment) != std::string::npos; }
};

inline std::string flatten(std::string_view text) {
    std::string flat;
    bool line_start = true;
    for (const char c : text) {
        if (c == '\n') {
            line_start = true;
            continue;
        }
        if (line_start && c == ' ') {
            continue;
        }
        line_start = false;
        flat += c;
    }
    return flat;
}

inline Written write_score(const orvik_core::model::Score& score, orvik_core::musicxml::WriterOptions options = {}) {
    Written written{orvik_core::write_musicxml_with_options(score, options), {}, {}};
    written.flat = flatten(written.output.text);
    auto parsed = base::XmlDocument::parse(written.output.text);
    if (parsed) {
        written.document = std::move(*parsed);
    } else {
        ADD_FAILURE() << "the writer's document is not well-formed: " << parsed.error().display();
    }
    return written;
}

/// A tune of "X:1", the header, "K:C" unless the header has a K: line, and the music, lowered and written.
inline Written write_tune(std::string_view music, std::string_view header = "L:1/8\n",
                          orvik_core::musicxml::WriterOptions options = {}) {
    const Lowered lowered = lower_tune(music, header);
    if (!lowered.lowered.value) {
        ADD_FAILURE() << "the tune gave no score";
        return Written{};
    }
    return write_score(lowered.score(), options);
}

}  // namespace orvik_test
