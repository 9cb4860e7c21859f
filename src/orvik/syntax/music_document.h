// The music of every tune of a document, gathered line by line for the lowering.
#pragma once

#include <vector>

#include "orvik/syntax/field_lines.h"
#include "orvik/syntax/lyric.h"
#include "orvik/syntax/music.h"

namespace orvik_core::syntax::music {

struct ParsedTuneMusic {
    std::size_t tune = 0;
    Span body_span;  ///< empty when the tune has no body
    std::vector<MusicLine> music_lines;
    std::vector<field::MusicFieldLine> field_lines;  ///< body fields of every kind, and header W: lines
    std::vector<lyric::LyricLineSyntax> lyric_lines;
    std::vector<lyric::SymbolLineSyntax> symbol_lines;
    std::vector<field::ScoreDirectiveSyntax> score_directives;
    std::vector<field::PreservedDirectiveSyntax> preserved_directives;
    bool operator==(const ParsedTuneMusic&) const = default;
};

/// One entry per tune of the line map, in tune order, tunes without music included.
struct ParsedMusicDocument {
    std::vector<ParsedTuneMusic> tunes;
    bool operator==(const ParsedMusicDocument&) const = default;
};

}  // namespace orvik_core::syntax::music
