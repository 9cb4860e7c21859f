// The entry of the ABC front end: text in, a parsed document and its diagnostics out. Parsing never fails.
#pragma once

#include <string_view>
#include <vector>

#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/fields.h"
#include "orvik/syntax/music_document.h"
#include "orvik/syntax/options.h"
#include "orvik/syntax/source_text.h"
#include "orvik/syntax/tune.h"

namespace orvik_core::parse {

/// A parsed value with every diagnostic found on the way, in the order raised.
template <class T>
struct ParseReport {
    T value;
    std::vector<diagnostic::Diagnostic> diagnostics;
};

/// A parsed ABC file. Every span of every record is a byte offset into `source.text`.
struct AbcDocument {
    source::SourceText source;
    syntax::tune::SurfaceMap surface;
    field::ParsedAbcFields fields;
    syntax::music::ParsedMusicDocument music;
    options::DiagnosticOptions options;
};

/// Parses ABC text. The compile step passes `accept_orvik_carriers` on; syntax colouring passes all options off.
[[nodiscard]] ParseReport<AbcDocument> parse_document(std::string_view text, options::DiagnosticOptions options);

/// The same over a source text already built.
[[nodiscard]] ParseReport<AbcDocument> parse_document_source(source::SourceText source,
                                                             options::DiagnosticOptions options);

/// "abc.file.empty" or "abc.file.no_tune" when the text holds no tune content at all.
[[nodiscard]] std::vector<diagnostic::Diagnostic> source_level_diagnostics(const source::SourceText& source);

}  // namespace orvik_core::parse
