// The pages of the settings window, in the order of its page rail.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quova_app_shell {

/// Stored as a byte where one is needed; 255 stands for no page.
enum class SettingsPage : std::uint8_t { General = 0, Audio = 1, Plugins = 2, Vovidar = 3, AddOns = 4 };

struct SettingsPageTexts {
    SettingsPage page;
    /// The rail's label and the page's title.
    std::string_view title;
    std::string_view subtitle;
    /// Space between the header and the body, in points.
    float gap_after_header;
    /// Salts the scroll area of the page's body.
    std::string_view body_key;
};

inline constexpr std::array<SettingsPageTexts, 5> kSettingsPages{{
    {SettingsPage::General, "General", "Appearance, language and the status bar", 4, "general_settings_body"},
    {SettingsPage::Audio, "Audio", "Output device, buffering and timing", 0, "audio_settings_body"},
    {SettingsPage::Plugins, "Plug-ins",
     "Installed instruments and effects. Detection alone does not prove a plug-in makes sound.", 6,
     "vst3_plugin_manager_list"},
    {SettingsPage::Vovidar, "Vovidar", "Model backend, sampling and spend limit", 4, "vovidar_settings_body"},
    {SettingsPage::AddOns, "Add-ons", "Optional third-party components, downloaded on request", 4,
     "addons_settings_body"},
}};

[[nodiscard]] constexpr const SettingsPageTexts& settings_page_texts(SettingsPage page) {
    return kSettingsPages[static_cast<std::size_t>(page)];
}

}  // namespace quova_app_shell
