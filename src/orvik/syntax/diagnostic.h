// Where a problem in a source lies and how it is reported: spans, severities, references and diagnostics.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

/// A text of a diagnostic: either one of the library's constant texts, held by reference since it outlives every
/// diagnostic, or a text made for this diagnostic alone. Most diagnostics name a section and a recovery from a fixed
/// set, and a source can hold a warning for nearly every byte, so that a constant is not copied into each of them.
class DiagnosticText {
  public:
    DiagnosticText() = default;
    explicit DiagnosticText(std::string made)
        : made_(std::make_unique<const std::string>(std::move(made))), view_(*made_) {}
    /// `text` must be a constant of the library: a string literal, or a view of one.
    [[nodiscard]] static DiagnosticText constant(std::string_view text) {
        DiagnosticText held;
        held.view_ = text;
        return held;
    }
    DiagnosticText(const DiagnosticText& other)
        : made_(other.made_ ? std::make_unique<const std::string>(*other.made_) : nullptr),
          view_(made_ ? std::string_view(*made_) : other.view_) {}
    /// A made text stays where it is on the heap, so the view moves with it.
    DiagnosticText(DiagnosticText&& other) noexcept
        : made_(std::move(other.made_)), view_(std::exchange(other.view_, {})) {}
    DiagnosticText& operator=(const DiagnosticText& other) {
        if (this != &other) {
            *this = DiagnosticText(other);
        }
        return *this;
    }
    DiagnosticText& operator=(DiagnosticText&& other) noexcept {
        made_ = std::move(other.made_);
        view_ = std::exchange(other.view_, {});
        return *this;
    }
    ~DiagnosticText() = default;

    [[nodiscard]] std::string_view view() const { return view_; }
    operator std::string_view() const { return view_; }  // NOLINT: reads as the text it holds

    bool operator==(const DiagnosticText& other) const { return view_ == other.view_; }
    friend bool operator==(const DiagnosticText& held, std::string_view text) { return held.view_ == text; }

  private:
    std::unique_ptr<const std::string> made_;  ///< only for a text made for this diagnostic
    std::string_view view_;
};

/// The section of a published standard that a diagnostic's rule comes from.
struct SpecReference {
    DiagnosticText title;
    /// The standard's web page: one of the library's link constants, which outlive every diagnostic, so that a
    /// source with a warning for nearly every byte does not hold the same link once for each.
    std::optional<std::string_view> url;

    /// A reference titled with a text made for it, such as one that names an element.
    explicit SpecReference(std::string title_text) : title(std::move(title_text)) {}
    explicit SpecReference(DiagnosticText title_text) : title(std::move(title_text)) {}
    /// `link` must be a constant of the library (`abc_standard_url`, the MusicXML reference's link).
    [[nodiscard]] SpecReference with_url(std::string_view link) &&;
    bool operator==(const SpecReference&) const = default;
};

/// The web page of the published ABC 2.1 standard, which every ABC diagnostic links to.
inline constexpr std::string_view abc_standard_url = "https://abcnotation.com/wiki/abc:standard:v2.1";

/// A reference titled `title`, a constant of the library, that links to the ABC 2.1 standard's page.
[[nodiscard]] SpecReference abc_reference(std::string_view title);

/// A problem found in a source. `code` is a stable dotted constant of the library ("abc.file.empty").
struct Diagnostic {
    std::string_view code;
    Severity severity = Severity::Warning;
    std::string message;
    Span span;
    std::optional<SpecReference> spec_reference;
    std::optional<DiagnosticText> note;

    [[nodiscard]] static Diagnostic error(std::string_view code, std::string message, Span span);
    [[nodiscard]] static Diagnostic warning(std::string_view code, std::string message, Span span);
    [[nodiscard]] static Diagnostic info(std::string_view code, std::string message, Span span);

    [[nodiscard]] Diagnostic with_spec_reference(SpecReference reference) &&;
    [[nodiscard]] Diagnostic with_note(std::string note_text) &&;
    /// The same with a note that is a constant of the library: a string literal, or a view of one.
    [[nodiscard]] Diagnostic with_constant_note(std::string_view note_text) &&;
    bool operator==(const Diagnostic&) const = default;
};

/// The most diagnostics one list of a compile keeps whole: far more than any real tune earns, so that a line
/// written to earn one for nearly every byte costs a bounded list, not one record a byte.
inline constexpr std::size_t diagnostic_limit = 4096;

/// A list of diagnostics that keeps the first `diagnostic_limit` whole, in the order they were made, and every
/// error, and only counts the rest; `take` ends it with one warning, placed at the first one left out, that says
/// how many more there were.
class BoundedDiagnostics {
  public:
    void push_back(Diagnostic diagnostic);
    /// The diagnostics kept, then the one that counts those left out, if any were.
    [[nodiscard]] std::vector<Diagnostic> take() &&;

  private:
    std::vector<Diagnostic> kept_;
    std::size_t left_out_ = 0;
    Span first_left_out_;
};

/// Appends `more` to `list`, in order, and leaves `more` empty. An empty `list` takes `more` whole, so that a source
/// with a warning for nearly every byte does not move each of them once more at every step that gathers them.
void append_diagnostics(std::vector<Diagnostic>& list, std::vector<Diagnostic>&& more);

}  // namespace orvik_core::diagnostic
