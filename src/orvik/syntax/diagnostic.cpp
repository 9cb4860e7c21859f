/*
 * Builds diagnostics and gathers them into lists. The three severity factories share `make`, and
 * the rvalue-only `with_` methods then fill in the optional parts, moving the object along the
 * chain. `BoundedDiagnostics` limits what is kept as diagnostics are pushed, and `take` closes
 * that list; `append_diagnostics` joins lists without copying their records.
 */
#include "orvik/syntax/diagnostic.h"

#include <iterator>
#include <string>
#include <utility>

namespace orvik_core::diagnostic {

SpecReference SpecReference::with_url(std::string_view link) && {
    url = link;
    // `*this` is an lvalue even in an rvalue-qualified method, so without the move the returned
    // reference would copy its title.
    return std::move(*this);
}

SpecReference abc_reference(std::string_view title) {
    return SpecReference(DiagnosticText::constant(title)).with_url(abc_standard_url);
}

namespace {

Diagnostic make(Severity severity, std::string_view code, std::string message, Span span) {
    Diagnostic diagnostic;
    diagnostic.code = code;
    diagnostic.severity = severity;
    diagnostic.message = std::move(message);
    diagnostic.span = span;
    return diagnostic;
}

}  // namespace

Diagnostic Diagnostic::error(std::string_view code, std::string message, Span span) {
    return make(Severity::Error, code, std::move(message), span);
}

Diagnostic Diagnostic::warning(std::string_view code, std::string message, Span span) {
    return make(Severity::Warning, code, std::move(message), span);
}

Diagnostic Diagnostic::info(std::string_view code, std::string message, Span span) {
    return make(Severity::Info, code, std::move(message), span);
}

Diagnostic Diagnostic::with_spec_reference(SpecReference reference) && {
    spec_reference = std::move(reference);
    return std::move(*this);
}

Diagnostic Diagnostic::with_note(std::string note_text) && {
    note = DiagnosticText(std::move(note_text));
    return std::move(*this);
}

Diagnostic Diagnostic::with_constant_note(std::string_view note_text) && {
    note = DiagnosticText::constant(note_text);
    return std::move(*this);
}

void BoundedDiagnostics::push_back(Diagnostic diagnostic) {
    // An error stops the compile, so it is never left out however many warnings came before it.
    if (kept_.size() < diagnostic_limit || diagnostic.severity == Severity::Error) {
        kept_.push_back(std::move(diagnostic));
        return;
    }
    // Reached only by non-errors once the list is full. After 4096 warnings, a further warning, an
    // error and a warning leave 4097 kept and a count of 2.
    if (left_out_ == 0) {
        first_left_out_ = diagnostic.span;
    }
    ++left_out_;
}

std::vector<Diagnostic> BoundedDiagnostics::take() && {
    if (left_out_ > 0) {
        const char* const were = left_out_ == 1 ? " more message here was" : " more messages from here on were";
        // Added to `kept_` directly, because the list is already full and `push_back` would count
        // this warning instead of keeping it.
        kept_.push_back(Diagnostic::warning("abc.diagnostic.limit",
                                            std::to_string(left_out_) + were + " not listed; only the first " +
                                                std::to_string(diagnostic_limit) + " are listed",
                                            first_left_out_)
                            .with_constant_note("Mend what is listed to see the rest."));
        left_out_ = 0;
    }
    return std::move(kept_);
}

void append_diagnostics(std::vector<Diagnostic>& list, std::vector<Diagnostic>&& more) {
    if (list.empty()) {
        list.swap(more);
    } else {
        list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    // After the insert, `more` still holds its moved-from records, so they are dropped here; after
    // the swap it is already empty.
    more.clear();
}

}  // namespace orvik_core::diagnostic
