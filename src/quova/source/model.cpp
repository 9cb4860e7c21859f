/*
 * Guards edits of the source text by revision and assembles the result of a compile. A patch
 * yields a new document one revision higher or an error that says why not. A compiled source
 * starts in `make` and gains its other parts through the chained `with_` calls, which move it
 * along.
 */
#include "quova/source/model.h"

#include "base/overloaded.h"
#include "base/utf8.h"

namespace quova_source::model {

// The visitor needs a case for each reason; a new one in the variant does not compile until it has
// its text here.
std::string SourcePatchError::message() const {
    return std::visit(base::overloaded{
                          [](const RevisionChanged& changed) {
                              return "the source changed while this suggestion was open (expected revision " +
                                     std::to_string(changed.expected) + ", now " + std::to_string(changed.current) +
                                     ") \u2014 re-run the request against the current source";
                          },
                          [](const RangeNoLongerFits& range) {
                              return "the suggested edit range (" + std::to_string(range.start) + ".." +
                                     std::to_string(range.end) + " bytes) no longer fits the source";
                          },
                      },
                      reason);
}

base::Result<SourceDocument, SourcePatchError> SourceDocument::apply_patch(const SourcePatch& patch) const {
    // Checked first, because byte offsets mean something only in the text they were made for. Of
    // two patches against revision 4, the first gives revision 5 and the second then fails on that
    // document.
    if (patch.base_revision != revision) {
        return base::fail(SourcePatchError{RevisionChanged{patch.base_revision, revision}});
    }
    if (!patch.range) {
        return SourceDocument{patch.text, patch.base_revision + 1, kind};
    }
    // Offsets are bytes, end exclusive. In a text of just "é", two bytes long, 0..2 fits but 0..1
    // would cut the character.
    const auto [start, end] = *patch.range;
    // An empty range would be an insertion, which a suggestion never proposes: the text it was made against has
    // moved on.
    const bool fits =
        start < end && end <= text.size() && base::is_char_boundary(text, start) && base::is_char_boundary(text, end);
    if (!fits) {
        return base::fail(SourcePatchError{RangeNoLongerFits{start, end}});
    }
    std::string edited;
    edited.reserve(text.size() - (end - start) + patch.text.size());
    // In the first append `start` is a count, in the last `end` is a position. Replacing 2..5 of
    // 10 bytes by 4 bytes gives 2 + 4 + 5 = 11.
    edited.append(text, 0, start).append(patch.text).append(text, end);
    return SourceDocument{std::move(edited), patch.base_revision + 1, kind};
}

std::string_view severity_name(SourceDiagnosticSeverity severity) {
    switch (severity) {
        case SourceDiagnosticSeverity::Error:
            return "Error";
        case SourceDiagnosticSeverity::Warning:
            return "Warning";
        case SourceDiagnosticSeverity::Info:
            return "Info";
    }
    // Reached only by a value outside the enumeration.
    return "Error";
}

// The ABC text, diagnostics and notation score stay empty until set; without the score, lanes have
// no voice ids.
CompiledSource CompiledSource::make(std::uint64_t revision, quova_score::document::ScoreDocument document,
                                    std::string musicxml) {
    CompiledSource compiled;
    compiled.document = std::move(document);
    compiled.musicxml = std::make_shared<const std::string>(std::move(musicxml));
    compiled.revision = revision;
    return compiled;
}

// Callable only on an rvalue: a named object needs std::move and is left moved from.
CompiledSource CompiledSource::with_abc(std::string_view text) && {
    abc = std::string(text);
    return std::move(*this);
}

CompiledSource CompiledSource::with_orvik_score(std::shared_ptr<const orvik_core::model::Score> score) && {
    orvik_score = std::move(score);
    return std::move(*this);
}

CompiledSource CompiledSource::with_diagnostics(DiagnosticList list) && {
    diagnostics = std::move(list);
    return std::move(*this);
}

// The pointer leads into this result, so it must not outlive it or a change of `outcome`.
const CompiledSource* SourceCompileResult::compiled() const {
    const auto* compiled = std::get_if<Compiled>(&outcome);
    return compiled ? &compiled->source : nullptr;
}

}  // namespace quova_source::model
