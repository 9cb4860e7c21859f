// What the user sees of the assistant's optional capabilities, web search and image input: the chip of their
// glyphs in the assistant pane's header, the "Allow" row of the settings page with its two switches, the numbered
// web sources under a reply, and the short texts that stand for a provider's own tool runs in the transcript.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/color.h"
#include "gui/ui.h"
#include "quova/llm/chat/events.h"
#include "quova/llm/config/config.h"
#include "quova/ui/icons.h"
#include "quova/ui/theme.h"

namespace quova_app_views_settings::vovidar_capabilities {

struct CapabilityGlyph {
    std::string label;
    gui::Color color;
    quova_ui::icons::IconKind icon;
    std::string tooltip;
};

/// The glyphs of the capabilities in effect, web search first; none that is off. Texts are translated.
[[nodiscard]] std::vector<CapabilityGlyph> active_glyphs(bool web_search, bool image_input);
/// The pill of glyphs; nothing when both are off.
void capability_chips(gui::Ui& ui, bool web_search, bool image_input);

/// The "Allow" row: the web-search and image-input switches, disabled with the reason where unsupported.
void capability_row(gui::Ui& ui, const quova_ui::theme::Theme& t, quova_llm::config::VovidarConfig& config);
/// One switch of that row; an unsupported one is shown off without touching the stored value.
void capability_check(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view label, bool& value,
                      std::optional<std::string_view> unsupported, std::string_view tooltip);

/// "Sources" and a numbered link for each web source a reply cited.
void sources_row(gui::Ui& ui, std::span<const quova_llm::chat::WebSource> sources);
/// The title a source's link shows: trimmed, and cut to 47 characters and "…" when longer than 48.
[[nodiscard]] std::string source_title(std::string_view title);

/// The name shown for a provider-side tool run.
[[nodiscard]] std::string tool_display_name(std::string_view tool);
/// The outcome shown for a provider-side tool run, from its summary text.
[[nodiscard]] std::string tool_display_summary(std::string_view summary);

}  // namespace quova_app_views_settings::vovidar_capabilities
