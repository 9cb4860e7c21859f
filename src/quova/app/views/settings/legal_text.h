// The two legal texts compiled into the program, the product's licence agreement and the third-party notices,
// and the view that shows one: each text is wrapped once, at its first showing, into lines of at most 92
// characters that point into the embedded text, and the view lays out only the lines in sight, so that tens of
// thousands of lines scroll as smoothly as a few.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "gui/ui.h"
#include "quova/ui/theme.h"

namespace quova_app_views_settings {

/// The column the texts are wrapped to, in characters (the view's font is monospaced).
inline constexpr std::size_t kLegalTextColumns = 92;

/// The text split at line feeds (a carriage return before one dropped, no empty last line after a final one)
/// and each line broken at its last space before `width` characters, or inside a word that has none.
[[nodiscard]] std::vector<std::string_view> wrap_lines(std::string_view text, std::size_t width);

enum class LegalText : std::uint8_t { LicenseAgreement, Notices };

/// The embedded text itself; the licence agreement is empty when the build names none.
[[nodiscard]] std::string_view legal_text(LegalText which);
/// Its display lines, wrapped on first use and kept for the rest of the run.
[[nodiscard]] std::span<const std::string_view> legal_lines(LegalText which);
/// The untranslated title that also keys the page's scroll position and copy time.
[[nodiscard]] std::string_view legal_title(LegalText which);

/// The lead-in sentence and the scrolled text of one legal text.
void legal_text_page(gui::Ui& ui, const quova_ui::theme::Theme& t, LegalText which);

}  // namespace quova_app_views_settings
