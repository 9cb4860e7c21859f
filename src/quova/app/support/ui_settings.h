// The interface choices that outlive a run: the palette, the language, reduced motion and the status bar's engine
// diagnostics. They live as process-wide values while the program runs and in ui.json between runs; the file is
// read once at start and written whole after every change.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

namespace quova_app_support::ui_settings {

/// Animated elements change at once instead of fading or pulsing. Written on the UI thread only.
extern std::atomic<bool> REDUCED_MOTION;
/// The status bar shows its engine diagnostics. Written on the UI thread only.
extern std::atomic<bool> SHOW_DIAGNOSTICS;

/// The persisted form of the four values; used only while reading and writing the file.
struct UiSettings {
    std::string theme = "Studio Dark";  ///< a palette's name
    std::string language = "en";        ///< "en" or "es"
    bool reduced_motion = false;
    bool show_diagnostics = false;

    friend bool operator==(const UiSettings&, const UiSettings&) = default;

    /// The record of ui.json in the settings folder; the defaults without a settings folder.
    [[nodiscard]] static UiSettings load();
    /// The record the file holds; the defaults when it cannot be read or is not exactly right.
    [[nodiscard]] static UiSettings load_from(const std::filesystem::path& path);
    /// The record a text holds, by the file's reading rules; the defaults on any fault.
    [[nodiscard]] static UiSettings parse(std::string_view text);
    /// The file's text: an object of the four keys in their order, two-space indented, no final line break.
    [[nodiscard]] std::string to_text() const;
    /// Writes the file through "ui.json.tmp" and a rename; a failure is dropped.
    void save_to(const std::filesystem::path& path) const;
    /// Saves the process-wide values to ui.json; nothing without a settings folder.
    static void save_active();

    /// Makes the record's values the process-wide ones: an unknown palette name gives the first palette, any
    /// language but "es" gives English.
    void make_active() const;
    /// The record of the process-wide values.
    [[nodiscard]] static UiSettings from_active();
};

}  // namespace quova_app_support::ui_settings
