/*
 * Turns the two capability flags, the cited sources and a provider's tool records into widgets and
 * short translated texts. capability_chips asks active_glyphs what to draw and lays it out in a
 * pill. capability_row asks capability_support about the selected backend and hands each answer to
 * capability_check, which edits the config in place or shows a disabled switch. The transcript
 * helpers look names, sentences and error codes up in fixed tables and fall back to the raw text,
 * so an unlisted value still shows something.
 */
#include "quova/app/views/settings/vovidar_capabilities.h"

#include <array>
#include <cstdint>

#include "base/unicode.h"
#include "base/utf8.h"
#include "gui/widgets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/links.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/settings/vovidar_form.h"
#include "quova/llm/capabilities/capability_support.h"
#include "quova/llm/capabilities/server_tool_summary.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/field.h"

namespace quova_app_views_settings::vovidar_capabilities {

namespace {

namespace config = quova_llm::config;
namespace caps = quova_llm::capabilities;
namespace i18n = quova_app_support::i18n;
namespace palettes = quova_app_support::theme;
namespace field = quova_ui::widgets::field;
using Theme = quova_ui::theme::Theme;

constexpr float kGlyphSize = 14;
// Measured from one glyph's left edge to the next, so the 14-point glyphs stand 5 points apart.
constexpr float kGlyphStep = 19;
constexpr float kChipPadding = 6;
constexpr float kChipHeight = 20;
constexpr float kChipRadius = 10;
// Grows each hover area to 18 points; with a step of 19, neighbouring areas still do not overlap.
constexpr float kGlyphSense = 2;
constexpr float kCapabilityGap = 12;
constexpr float kCapabilityLift = 6;
constexpr float kSourcesGap = 12;
constexpr float kSourcesAfter = 6;
constexpr float kCaptionSize = 11;
constexpr float kLinkSize = 11.5F;
constexpr std::size_t kTitleLimit = 48;

/// Provider tool names and the name the transcript gives them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kToolNames{{
    {"web_search", "Web search"},
    {"code_execution", "Filtering results"},
    {"bash_code_execution", "Filtering results"},
    {"text_editor_code_execution", "Filtering results"},
}};

/// Why a provider-side tool did not run, as the assistant records it.
constexpr std::array<std::string_view, 4> kNotRunSentences{{
    "not run — the reply hit the output-token cap",
    "not run — the reply ended before the call completed",
    "not run — the provider's content filter stopped the reply",
    "not run — the provider cut the reply because the model started repeating itself",
}};

// The texts are English keys, translated only when shown. A code missing here is displayed with
// its underscores turned into spaces.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSearchErrors{{
    {"unavailable", "Search unavailable"},
    {"query_too_long", "Search query too long"},
    {"max_uses_exceeded", "Search limit reached for this reply"},
    {"too_many_requests", "Search rate limit — try again shortly"},
    {"request_too_large", "Search request too large"},
    {"invalid_tool_input", "Invalid search query"},
}};

using quova_ui::fonts::ui_font;

}  // namespace

std::vector<CapabilityGlyph> active_glyphs(bool web_search, bool image_input) {
    const auto& p = palettes::active_palette();
    std::vector<CapabilityGlyph> glyphs;
    if (web_search) {
        glyphs.push_back({std::string(i18n::tr("Web search")), palettes::color(p.cyan),
                          quova_ui::icons::IconKind::Globe,
                          std::string(i18n::tr("Web search is on — Vovidar may search the web (billed per search)"))});
    }
    if (image_input) {
        glyphs.push_back({std::string(i18n::tr("Image input")), palettes::color(p.violet),
                          quova_ui::icons::IconKind::Image,
                          std::string(i18n::tr("Image input is on — attach, paste or drop PNG/JPEG images"))});
    }
    return glyphs;
}

void capability_chips(gui::Ui& ui, bool web_search, bool image_input) {
    const auto glyphs = active_glyphs(web_search, image_input);
    // Returning before the allocation leaves neither an empty pill nor a gap.
    if (glyphs.empty()) {
        return;
    }
    const float n = float(glyphs.size());
    // One glyph gives 14 + 12 = 26 points. Two give 28 + 12 + 5 = 45: the second starts at 6 + 19
    // = 25 and ends at 39, which leaves the same 6 points of padding at the right.
    const float width = n * kGlyphSize + 2 * kChipPadding + (n - 1) * (kGlyphStep - kGlyphSize);
    gui::Rect chip;
    ui.allocate_exact_size({width, kChipHeight}, gui::Sense::hover(), &chip);
    const auto& p = palettes::active_palette();
    // Only the painting depends on visibility; the space is already allocated, so the layout stays
    // the same.
    if (ui.is_rect_visible(chip)) {
        ui.painter().rect_filled(chip, gui::CornerRadius::same(kChipRadius), palettes::color(p.chip_fill));
        ui.painter().rect_stroke(chip, gui::CornerRadius::same(kChipRadius), {1, palettes::color(p.outline)});
    }
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const gui::Rect square = gui::Rect::from_min_size(
            {chip.left() + kChipPadding + kGlyphStep * float(i), chip.center().y - kGlyphSize / 2},
            {kGlyphSize, kGlyphSize});
        if (ui.is_rect_visible(square)) {
            quova_ui::icons::paint_icon(ui.painter(), square, glyphs[i].icon, glyphs[i].color);
        }
        // The index is part of the id so that the two hover areas are told apart.
        auto area =
            ui.interact(square.expand(kGlyphSense),
                        ui.id().with(std::pair{std::string_view("vovidar_capability_glyph"), i}), gui::Sense::hover());
        // The icon is only painted, so its name has to be reported separately as a label.
        area.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Label, true, glyphs[i].label));
        area.on_hover_text(glyphs[i].label + "\n" + glyphs[i].tooltip);
    }
}

void capability_check(gui::Ui& ui, const Theme& t, std::string_view label, bool& value,
                      std::optional<std::string_view> unsupported, std::string_view tooltip) {
    if (unsupported) {
        // led_check needs a bool it may write to. This local one is off on each draw, so the
        // user's stored choice survives and shows again once the capability is supported.
        bool shown_off = false;
        ui.scope_builder(gui::UiBuilder{}.with_disabled(), [&](gui::Ui& off) {
              // The check's response is handed out of the scope so that the reason can be attached
              // as the disabled widget's hover text.
              return field::led_check(off, t, shown_off, label);
          }).inner.on_disabled_hover_text(i18n::tr(*unsupported));
        return;
    }
    field::led_check(ui, t, value, label).on_hover_text(tooltip);
}

void capability_row(gui::Ui& ui, const Theme& t, config::VovidarConfig& c) {
    // An empty optional means supported; otherwise it holds the reason, still to be translated.
    // Both are worked out anew on each draw, so the switches follow a change of backend.
    const auto web = caps::capability_support(c, c.backend, caps::Capability::WebSearch);
    const auto images = caps::capability_support(c, c.backend, caps::Capability::ImageInput);
    std::string web_tooltip(
        i18n::tr("When on, Vovidar may search the web for current facts and lists the pages it cited under its reply. "
                 "Each search is billed by the provider (about $0.01) on top of tokens; at most 5 searches per "
                 "request."));
    // Both tests are needed: the preset belongs to the OpenAi settings and has no bearing while
    // another backend is selected.
    if (c.backend == config::BackendKind::OpenAi && c.openai.preset == config::ProviderPreset::Mimo) {
        web_tooltip += "\n\n" + std::string(i18n::tr("MiMo: first enable the Web Search plugin in the MiMo console "
                                                     "(Plugin Management). Rounds that offer the search run without "
                                                     "deep thinking."));
    }
    // Negative space pulls the row closer to the one above.
    ui.add_space(-kCapabilityLift);
    vovidar_form::row(ui, t, i18n::tr("Allow"), [&](gui::Ui& r) {
        capability_check(r, t, i18n::tr("Web search"), c.capabilities.web_search, web, web_tooltip);
        r.add_space(kCapabilityGap);
        capability_check(r, t, i18n::tr("Image input"), c.capabilities.image_input, images,
                         i18n::tr("When on, the prompt row gets an image button; you can also paste (⌘V) or drop "
                                  "PNG/JPEG files onto Vovidar. Images are downscaled to 1568 px and are not saved "
                                  "in the session file."));
    });
}

std::string source_title(std::string_view title) {
    const std::string_view trimmed = base::trim(title);
    std::size_t count = 0;
    std::size_t cut = trimmed.size();
    base::CodePoints points(trimmed);
    for (auto it = points.begin(); it != points.end(); ++it) {
        // With 47 characters counted, this offset is where the 48th starts, so the part before it
        // holds exactly 47. Offsets fall on code points, so the cut cannot split a multi-byte
        // UTF-8 character.
        if (count == kTitleLimit - 1) {
            cut = it.offset();
        }
        ++count;
    }
    // Exactly 48 characters are returned whole and the recorded cut is ignored; 49 become 47 plus
    // the ellipsis, 48 again.
    if (count <= kTitleLimit) {
        return std::string(trimmed);
    }
    return std::string(trimmed.substr(0, cut)) + "…";
}

// The caption and the space after it are drawn even for an empty span, so a caller that wants
// nothing shown has to leave the call out.
void sources_row(gui::Ui& ui, std::span<const quova_llm::chat::WebSource> sources) {
    const auto& p = palettes::active_palette();
    ui.horizontal_wrapped([&](gui::Ui& row) {
        row.add_space(kSourcesGap);
        row.spacing_mut().item_spacing = {10, 2};
        row.add(gui::Label(i18n::tr("Sources")).font(ui_font(kCaptionSize)).color(palettes::color(p.text_muted)));
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const std::string text = std::to_string(k + 1) + ". " + source_title(sources[k].title);
            auto link = row.add(
                gui::Label(text).font(ui_font(kLinkSize)).color(palettes::color(p.cyan)).sense(gui::Sense::click()));
            link.on_hover_cursor(gui::CursorIcon::PointingHand).on_hover_text(sources[k].url);
            // A click on an address that openable_link refuses does nothing, though the link and
            // its hover text are still shown.
            if (link.clicked() && quova_app_support::openable_link(sources[k].url)) {
                row.ctx().open_url(sources[k].url);
            }
        }
    });
    ui.add_space(kSourcesAfter);
}

// Several tools share one shown name: `code_execution` and `bash_code_execution` both give
// "Filtering results". An unlisted tool comes back unchanged and untranslated.
std::string tool_display_name(std::string_view tool) {
    for (const auto& [name, shown] : kToolNames) {
        if (name == tool) {
            return std::string(i18n::tr(shown));
        }
    }
    return std::string(tool);
}

std::string tool_display_summary(std::string_view summary) {
    // A summary is either a JSON object or plain text. Only one that begins with a brace is
    // parsed, and if that fails it is treated as plain text.
    const auto parsed = summary.starts_with("{") ? caps::ServerToolSummary::parse(summary) : std::nullopt;
    if (!parsed) {
        // The match is exact, dash included: a sentence reworded where it is recorded would still
        // appear, but untranslated.
        for (std::string_view sentence : kNotRunSentences) {
            if (sentence == summary) {
                return std::string(i18n::tr(sentence));
            }
        }
        return std::string(summary);
    }
    // An error takes precedence: a query or count in the same summary is not shown.
    if (parsed->error) {
        for (const auto& [code, text] : kSearchErrors) {
            if (code == *parsed->error) {
                return std::string(i18n::tr(text));
            }
        }
        // For example, `some_new_code` becomes "some new code".
        std::string shown = *parsed->error;
        for (char& ch : shown) {
            if (ch == '_') {
                ch = ' ';
            }
        }
        return shown;
    }
    std::optional<std::string> count;
    if (parsed->results) {
        // Only 1 has its own text; 0 takes the plural and gives "0 results".
        count = *parsed->results == 1 ? std::string(i18n::tr("1 result"))
                                      : i18n::tr_fmt("{} results", {std::to_string(*parsed->results)});
    }
    // The query rust with 5 results gives “rust” · 5 results; without a count only the quoted
    // query remains.
    if (parsed->query && count) {
        return i18n::tr_fmt("“{}” · {}", {*parsed->query, *count});
    }
    if (parsed->query) {
        return i18n::tr_fmt("“{}”", {*parsed->query});
    }
    // The count alone, or an empty text when the summary held no error, query or count.
    return count.value_or("");
}

}  // namespace quova_app_views_settings::vovidar_capabilities
