// Helpers for tests that enter through the ABC parser with a few bars of text.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvik/parse/document.h"

namespace orvik_test {

using orvik_core::parse::AbcDocument;
using orvik_core::parse::ParseReport;

/// The options of the application's compile step: carriers accepted, ABC 2.2 not assumed, no ABC 2.0 legacy.
inline orvik_core::options::DiagnosticOptions compile_options() {
    orvik_core::options::DiagnosticOptions options;
    options.accept_orvik_carriers = true;
    options.legacy_default = false;
    return options;
}

inline ParseReport<AbcDocument> parse(std::string_view text,
                                      orvik_core::options::DiagnosticOptions options = compile_options()) {
    return orvik_core::parse::parse_document(text, options);
}

/// The codes of the diagnostics, in order.
inline std::vector<std::string> codes(const ParseReport<AbcDocument>& report) {
    std::vector<std::string> result;
    for (const auto& diagnostic : report.diagnostics) {
        result.emplace_back(diagnostic.code);
    }
    return result;
}

/// The text of the source under a span.
inline std::string text_of(const ParseReport<AbcDocument>& report, orvik_core::diagnostic::Span span) {
    return std::string(report.value.source.view(span));
}

/// A tune around one music line: "X:1", "K:C", the line.
struct MusicLineReport {
    ParseReport<AbcDocument> report;
    const orvik_core::syntax::music::MusicLine& line() const {
        return report.value.music.tunes.at(0).music_lines.at(0);
    }
    const std::vector<orvik_core::syntax::music::MusicItem>& items() const { return line().items; }
    std::string text(orvik_core::diagnostic::Span span) const { return text_of(report, span); }
    std::vector<std::string> codes() const { return orvik_test::codes(report); }
};

inline MusicLineReport parse_music(std::string_view music, std::string_view header = "") {
    std::string text = "X:1\n";
    text += header;
    text += "K:C\n";
    text += music;
    text += "\n";
    return MusicLineReport{parse(text)};
}

/// The variant numbers of the items of a line, which is the order the lowering switches on.
inline std::vector<std::size_t> kinds(const std::vector<orvik_core::syntax::music::MusicItem>& items) {
    std::vector<std::size_t> result;
    for (const auto& item : items) {
        result.push_back(item.index());
    }
    return result;
}

/// Item variant numbers by name, for readable expectations.
namespace item {
inline constexpr std::size_t Note = 0, Rest = 1, MultiMeasureRest = 2, Spacer = 3, Chord = 4, GraceGroup = 5,
                             ChordSymbol = 6, Annotation = 7, Decoration = 8, Tuplet = 9, Slur = 10, Tie = 11,
                             BrokenRhythm = 12, Overlay = 13, VariantEnding = 14, Barline = 15, InlineField = 16,
                             Reserved = 17, Malformed = 18;
}

}  // namespace orvik_test
