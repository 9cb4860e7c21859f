// Where a problem in a source lies and how it is reported: spans, severities, references and diagnostics.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik_core::diagnostic {

/// A byte range into the source text, `start` inclusive and `end` exclusive; an empty span marks a position.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;

    [[nodiscard]] constexpr bool empty() const { return start == end; }
    [[nodiscard]] constexpr std::size_t length() const { return end - start; }
    bool operator==(const Span&) const = default;
};

/// How serious a problem is. Only `Error` stops a compile; `Warning` means something was dropped, repaired or
/// ignored; `Info` reports a decision the musician may want to know about.
enum class Severity : std::uint8_t { Error = 0, Warning = 1, Info = 2 };

/// The section of a published standard that a diagnostic's rule comes from.
struct SpecReference {
    std::string title;
    /// The standard's web page: one of the library's link constants, which outlive every diagnostic, so that a
    /// source with a warning for nearly every byte does not hold the same link once for each.
    std::optional<std::string_view> url;

    explicit SpecReference(std::string title_text) : title(std::move(title_text)) {}
    /// `link` must be a constant of the library (`abc_standard_url`, the MusicXML reference's link).
    [[nodiscard]] SpecReference with_url(std::string_view link) &&;
    bool operator==(const SpecReference&) const = default;
};

/// The web page of the published ABC 2.1 standard, which every ABC diagnostic links to.
inline constexpr std::string_view abc_standard_url = "https://abcnotation.com/wiki/abc:standard:v2.1";

/// A reference titled `title` that links to the ABC 2.1 standard's page.
[[nodiscard]] SpecReference abc_reference(std::string title);

/// A problem found in a source. `code` is a stable dotted constant of the library ("abc.file.empty").
struct Diagnostic {
    std::string_view code;
    Severity severity = Severity::Warning;
    std::string message;
    Span span;
    std::optional<SpecReference> spec_reference;
    std::optional<std::string> note;

    [[nodiscard]] static Diagnostic error(std::string_view code, std::string message, Span span);
    [[nodiscard]] static Diagnostic warning(std::string_view code, std::string message, Span span);
    [[nodiscard]] static Diagnostic info(std::string_view code, std::string message, Span span);

    [[nodiscard]] Diagnostic with_spec_reference(SpecReference reference) &&;
    [[nodiscard]] Diagnostic with_note(std::string note_text) &&;
    bool operator==(const Diagnostic&) const = default;
};

/// Appends `more` to `list`, in order, and leaves `more` empty. An empty `list` takes `more` whole, so that a source
/// with a warning for nearly every byte does not move each of them once more at every step that gathers them.
void append_diagnostics(std::vector<Diagnostic>& list, std::vector<Diagnostic>&& more);

}  // namespace orvik_core::diagnostic
