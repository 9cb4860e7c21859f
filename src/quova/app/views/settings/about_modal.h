// The About window: the brand lockup, the version, the rights line, the product's web page and the credits,
// with keys to the licence agreement and the third-party notices, each shown with Back, Copy and Close. Lines
// only the owner can supply (the rights line, the web address, the licence agreement) are build settings and are
// left out while empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "gui/context.h"
#include "gui/ui.h"
#include "quova/ui/theme.h"

namespace quova_app_views_settings {

enum class AboutPage : std::uint8_t { Eula = 0, Notices = 1, Summary = 2 };

/// QUOVA_OPEN_ABOUT's choice of the first page in a screenshot run: exactly "eula" or "notices", else the summary.
[[nodiscard]] AboutPage about_page_from_text(std::optional<std::string_view> text);

/// What the summary page shows besides the version; empty texts are left out.
struct AboutTexts {
    std::string_view rights;
    std::string_view website;
    /// Whether the build carries a licence agreement.
    bool has_license_agreement = false;
};
/// The build's texts.
[[nodiscard]] AboutTexts build_about_texts();

/// Draws the window while `open` is set and clears it when the window closes; forgets the page while closed.
void about_modal(gui::Context& ctx, bool& open);
/// The same with the summary's texts given.
void about_modal(gui::Context& ctx, bool& open, const AboutTexts& texts);

}  // namespace quova_app_views_settings
