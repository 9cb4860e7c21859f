// The score view settings: paper, render sharpness, notation size, system breaking and how the page fits the
// pane. They belong to the user, not to the document, and live in score_view.json in the settings folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quova/app/views/page/page_canvas.h"
#include "quova/render/engraving_options.h"

namespace quova_app_views_page {

enum class PagePreset : std::uint8_t { A4Portrait, A4Landscape, LetterPortrait, LetterLandscape };

/// The persisted break mode when nothing else was chosen.
[[nodiscard]] std::string default_breaks();

struct ScoreViewSettings {
    PagePreset page = PagePreset::A4Portrait;
    std::uint32_t scale = 100;         ///< render sharpness, percent; stored unclamped
    std::uint32_t layout_scale = 100;  ///< notation size, percent; stored unclamped
    std::string breaks = default_breaks();
    PageFitMode fit = PageFitMode::FitPage;

    friend bool operator==(const ScoreViewSettings&, const ScoreViewSettings&) = default;

    /// The settings file's contents, or the defaults when it is missing or not exactly right.
    [[nodiscard]] static ScoreViewSettings load();
    [[nodiscard]] static ScoreViewSettings load_from(const std::filesystem::path& path);
    [[nodiscard]] static ScoreViewSettings parse(std::string_view text);
    /// Writes the file; a failure leaves the previous file and is not reported.
    void save_to(const std::filesystem::path& path) const;
    [[nodiscard]] std::string to_text() const;

    /// The engraving options these settings give, the sizes clamped to what engraving takes.
    [[nodiscard]] quova_render::EngravingOptions engraving_options() const;
};

/// Where the settings file lives; none when the platform gives no settings folder.
[[nodiscard]] std::optional<std::filesystem::path> score_view_settings_path();

}  // namespace quova_app_views_page
