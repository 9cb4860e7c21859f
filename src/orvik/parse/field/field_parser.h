// Reads every information field of an ABC file into typed records and keeps the running header states of the file
// and of each tune, with a log of every change made to them.
#pragma once

#include <cstddef>
#include <vector>

#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/fields.h"
#include "orvik/syntax/options.h"
#include "orvik/syntax/source_text.h"
#include "orvik/syntax/tune.h"

namespace orvik_core::parse::field {

struct FieldParseResult {
    ParsedAbcFields fields;
    std::vector<diagnostic::Diagnostic> diagnostics;
};

/// Every field, version and "+:" line of the file, in source order, with the file header's and each tune's states.
[[nodiscard]] FieldParseResult parse_fields(const source::SourceText& source, const syntax::tune::LineMap& line_map,
                                            const options::DiagnosticOptions& options);

/// The trimmed span of each "+:" line that continues `line`, following the field continuation edges.
[[nodiscard]] std::vector<diagnostic::Span> continuation_spans(const syntax::tune::LineMap& line_map, std::size_t line);

/// The value of each "+:" line that continues `line`: after its label, cut at its comment, trimmed.
[[nodiscard]] std::vector<diagnostic::Span> continuation_value_spans(const source::SourceText& source,
                                                                     const syntax::tune::LineMap& line_map,
                                                                     std::size_t line);

}  // namespace orvik_core::parse::field
