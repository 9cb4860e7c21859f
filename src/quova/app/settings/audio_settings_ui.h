// The Audio settings page's state and the rules behind its controls: the output configurations on offer, built
// from the devices the backend reports; which device, rate, width and buffer the four rows show and how a pick
// changes them; and when Apply may be pressed. The page draws the rows; everything they decide is here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quova/app/settings/audio_settings_file.h"
#include "quova/audio/output_selection.h"

namespace quova_app_settings {

/// The label of the automatic choice; it also names the first device entry (translated when shown).
inline constexpr std::string_view kAutomaticChoiceLabel = "Automatic (system default)";

/// One output configuration on offer. Labels are never shown as they stand: they fix the order of the choices
/// and carry the device names.
struct OutputChoice {
    std::string label;
    PersistedOutputSelection selection;
    friend bool operator==(const OutputChoice&, const OutputChoice&) = default;
};

/// The automatic choice first, then every configuration the devices' ranges offer, in byte-wise label order
/// with repeats removed.
[[nodiscard]] std::vector<OutputChoice> output_choices(
    std::span<const quova_audio::backend::OutputDeviceDescriptor> devices);

/// An entry of the device row: none for the automatic entry.
struct DeviceEntry {
    std::optional<std::string> device_id;
    std::string name;
    friend bool operator==(const DeviceEntry&, const DeviceEntry&) = default;
};
/// The automatic entry (its name untranslated), then each device in the order its first choice stands.
[[nodiscard]] std::vector<DeviceEntry> device_entries(std::span<const OutputChoice> choices);

/// A rate, width and buffer one device offers.
struct OutputConfiguration {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    PersistedBufferRequest buffer = DefaultBufferRequest{};
    friend bool operator==(const OutputConfiguration&, const OutputConfiguration&) = default;
};

/// The four rows of the page, in order.
enum class OutputRow : std::uint8_t { Device, SampleRate, Channels, Buffer };

/// One row as the page draws it: its labels, the one shown, and the one that is really current (none when the
/// shown label stands in for a value the list lacks, so that picking it still counts).
struct RowChoices {
    OutputRow row;
    std::vector<std::string> labels;
    std::size_t shown = 0;
    std::optional<std::size_t> current;
};
/// Draws one row and answers the index the user picked in this frame, if any.
using RowPicker = std::function<std::optional<std::size_t>(const RowChoices&)>;

/// "{} frames · {} ms" with two decimals of milliseconds at the rate, or "{} frames" at a rate of 0.
[[nodiscard]] std::string frames_text(std::uint64_t frames, std::uint32_t sample_rate);
/// "1 (Mono)", "2 (Stereo)", "6".
[[nodiscard]] std::string channels_text(std::uint16_t channels);

struct AudioSettingsUi {
    /// Every configuration on offer; the first is always the automatic choice.
    std::vector<OutputChoice> choices;
    /// What the controls show; it becomes the output only through Apply.
    PersistedOutputSelection selection;
    /// The backend's error when the device list could not be read.
    std::optional<std::string> inventory_error;
    /// The last refusal or failure of an Apply.
    std::optional<std::string> apply_notice;
    /// Frozen parts of the open document; written by the frame loop every frame.
    std::uint64_t frozen_part_count = 0;
    bool open = false;
    /// The user allows Apply to remove frozen audio.
    bool allow_frozen_removal = false;

    /// The state at start: the loaded selection and only the automatic choice. QUOVA_OPEN_AUDIO_SETTINGS opens
    /// the page (reading the devices); in a screenshot run QUOVA_SCREENSHOT_AUDIO_EXPLICIT then shows the first
    /// 48 kHz stereo choice with the device's buffer.
    [[nodiscard]] static AudioSettingsUi from_settings(const AudioSettings& settings);
    /// Opens the page on the saved output, with the devices read again.
    void open_and_refresh(const PersistedOutputSelection& saved);
    /// Reads the devices again; the selection stays.
    void refresh_inventory();
    /// Runs the four rows of one frame through `pick`, updating the selection as the user picks.
    void configuration_controls(const RowPicker& pick);
    /// The selection is on offer (or automatic while an automatic choice is).
    [[nodiscard]] bool apply_enabled() const;
};

}  // namespace quova_app_settings
