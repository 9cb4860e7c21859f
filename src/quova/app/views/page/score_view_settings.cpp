/*
 * Reads and writes the score view settings as a small JSON object and turns them into engraving
 * options. Loading runs from the path through the file's text to parse, and a failure at any of
 * these steps ends in the default settings, so a caller needs no error path. Saving goes the other
 * way through to_text. The two name tables serve both directions, so after a name is changed
 * there, a file that holds the old name reads as the defaults.
 */
#include "quova/app/views/page/score_view_settings.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/read_file.h"
#include "quova/app/support/config_paths.h"

namespace quova_app_views_page {
namespace {

constexpr std::size_t kMaxSettingsBytes = std::size_t{64} * 1024;

struct PaperRow {
    PagePreset preset;
    std::string_view name;
    std::uint32_t width;   ///< tenths of a millimetre
    std::uint32_t height;  ///< tenths of a millimetre
};
constexpr std::array<PaperRow, 4> kPapers{{
    {PagePreset::A4Portrait, "A4Portrait", 2100, 2970},
    {PagePreset::A4Landscape, "A4Landscape", 2970, 2100},
    {PagePreset::LetterPortrait, "LetterPortrait", 2159, 2794},
    {PagePreset::LetterLandscape, "LetterLandscape", 2794, 2159},
}};

constexpr std::array<std::pair<PageFitMode, std::string_view>, 3> kFits{{
    {PageFitMode::Manual, "Manual"},
    {PageFitMode::FitWidth, "FitWidth"},
    {PageFitMode::FitPage, "FitPage"},
}};

const PaperRow& paper(PagePreset preset) {
    return kPapers[static_cast<std::size_t>(preset)];
}

// Takes only a number held as an unsigned 64-bit integer that also fits 32 bits: 4294967295 passes
// and 4294967296 gives nothing, where the bare cast would wrap it to 0.
std::optional<std::uint32_t> as_u32(const base::JsonValue& value) {
    const auto* n = std::get_if<std::uint64_t>(&value.storage());
    if (!n || *n > 0xFFFF'FFFFu) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*n);
}

}  // namespace

std::string default_breaks() {
    return "auto";
}

ScoreViewSettings ScoreViewSettings::parse(std::string_view text) {
    const auto parsed = base::parse_json(text);
    if (!parsed || !parsed->if_object()) {
        return {};
    }
    // A key the object lacks keeps its default, but one bad value rejects the whole text,
    // including the fields already read.
    ScoreViewSettings settings;
    const auto& object = *parsed->if_object();
    if (const auto* page = object.find("page")) {
        const auto* name = page->if_string();
        // A page that is not a string leaves name null, which matches no row and so is rejected
        // like an unknown name.
        const auto row =
            std::find_if(kPapers.begin(), kPapers.end(), [&](const PaperRow& r) { return name && r.name == *name; });
        if (row == kPapers.end()) {
            return {};
        }
        settings.page = row->preset;
    }
    // Both percents are kept as read, so 100000 survives here and is cut only in
    // engraving_options.
    for (auto [key, field] : {std::pair{"scale", &settings.scale}, std::pair{"layout_scale", &settings.layout_scale}}) {
        if (const auto* value = object.find(key)) {
            const auto number = as_u32(*value);
            if (!number) {
                return {};
            }
            *field = *number;
        }
    }
    if (const auto* breaks = object.find("breaks")) {
        if (!breaks->if_string()) {
            return {};
        }
        settings.breaks = *breaks->if_string();
    }
    if (const auto* fit = object.find("fit")) {
        const auto* name = fit->if_string();
        const auto row =
            std::find_if(kFits.begin(), kFits.end(), [&](const auto& r) { return name && r.second == *name; });
        if (row == kFits.end()) {
            return {};
        }
        settings.fit = row->first;
    }
    return settings;
}

ScoreViewSettings ScoreViewSettings::load_from(const std::filesystem::path& path) {
    const auto text = base::read_file(path, kMaxSettingsBytes);
    return text ? parse(*text) : ScoreViewSettings{};
}

ScoreViewSettings ScoreViewSettings::load() {
    const auto path = score_view_settings_path();
    return path ? load_from(*path) : ScoreViewSettings{};
}

std::string ScoreViewSettings::to_text() const {
    // The result is dereferenced below, so each PageFitMode needs a row in kFits.
    const auto fit_name = std::find_if(kFits.begin(), kFits.end(), [&](const auto& r) { return r.first == fit; });
    base::JsonObject object;
    object.set("page", base::JsonValue(paper(page).name));
    object.set("scale", base::JsonValue(scale));
    object.set("layout_scale", base::JsonValue(layout_scale));
    object.set("breaks", base::JsonValue(breaks));
    object.set("fit", base::JsonValue(fit_name->second));
    auto text = base::write_json_pretty(base::JsonValue(std::move(object)));
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// A path without a folder part, such as a bare file name, is not written at all.
void ScoreViewSettings::save_to(const std::filesystem::path& path) const {
    if (!path.has_parent_path()) {
        return;
    }
    base::AtomicWriteOptions options;
    options.create_folders = true;
    (void)base::write_file_atomically(path, to_text(), options);  // the settings stay in memory for the next save
}

// Clamps copies only, so the stored values, and what the next save writes, stay as they were.
quova_render::EngravingOptions ScoreViewSettings::engraving_options() const {
    return quova_render::EngravingOptions{
        paper(page).width,
        paper(page).height,
        std::clamp(layout_scale, quova_render::kMinLayoutScale, quova_render::kMaxLayoutScale),
        std::clamp(scale, quova_render::kMinRenderScale, quova_render::kMaxRenderScale),
        quova_render::page_break_mode_from_persisted(breaks),
    };
}

std::optional<std::filesystem::path> score_view_settings_path() {
    return quova_app_support::config_paths::quova_config_file("score_view.json");
}

}  // namespace quova_app_views_page
