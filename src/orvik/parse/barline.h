// Barline spellings and their kinds, and the diagnostics of measure boundaries and variant endings.
#pragma once

#include <string_view>

#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/music.h"

namespace orvik_core::parse::barline {

/// The kind of a spelling (without a leading "."); spellings the standard does not define are `Liberal`.
[[nodiscard]] syntax::music::BarlineKind barline_kind(std::string_view spelling, bool dotted);

[[nodiscard]] diagnostic::Diagnostic liberal_barline_warning(diagnostic::Span span, std::string_view spelling);
[[nodiscard]] diagnostic::Diagnostic barline_syntax_policy_info(diagnostic::Span span, syntax::music::BarlineKind kind);
[[nodiscard]] diagnostic::Diagnostic invalid_repeat_ending_warning(diagnostic::Span span);
[[nodiscard]] diagnostic::Diagnostic line_leading_colon_repeat_warning(diagnostic::Span span);

}  // namespace orvik_core::parse::barline
