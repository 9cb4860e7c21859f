// Classifies every line of an ABC file once: its kind, the part of the file it belongs to, the tunes, the
// continuations and the coarse tokens of syntax colouring.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "orvik/syntax/source_text.h"
#include "orvik/syntax/tune.h"

namespace orvik_core::parse {

/// The line map of the whole text, in one pass over the line table.
[[nodiscard]] syntax::tune::LineMap classify_lines(const source::SourceText& source);

/// The tokens of syntax colouring, from the line map.
[[nodiscard]] std::vector<syntax::tune::SurfaceToken> tokenize_surface(const source::SourceText& source,
                                                                       const syntax::tune::LineMap& line_map);

/// The name of a "%%" line: what follows "%%" up to the first white space, possibly empty; absent when the text does
/// not start with "%%" after leading white space.
[[nodiscard]] std::optional<std::string_view> directive_name(std::string_view line_text);

/// Offset of the first "%" in `text` that is not escaped by an odd run of backslashes, or `text.size()`.
[[nodiscard]] std::size_t find_unescaped_percent(std::string_view text);

}  // namespace orvik_core::parse
