// The audio output the user chose, kept in audio.json in the settings folder: the system's default output, or
// one device with a sample rate, a channel count and a buffer request. The file holds nothing else. It is read
// once at start and written only when a different output is applied.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "quova/audio/output_selection.h"

namespace quova_app_settings {

/// The device's own buffer size.
struct DefaultBufferRequest {
    friend bool operator==(const DefaultBufferRequest&, const DefaultBufferRequest&) = default;
};
/// Exactly this many frames per callback.
struct FixedBufferRequest {
    std::uint32_t frames = 0;
    friend bool operator==(const FixedBufferRequest&, const FixedBufferRequest&) = default;
};
using PersistedBufferRequest = std::variant<DefaultBufferRequest, FixedBufferRequest>;

/// The system's default output in the configuration the backend picks.
struct AutomaticSelection {
    friend bool operator==(const AutomaticSelection&, const AutomaticSelection&) = default;
};
/// One device by the backend's identifier, in one configuration.
struct ExplicitSelection {
    std::string device_id;
    std::uint32_t sample_rate = 0;  ///< Hz
    std::uint16_t channels = 0;
    PersistedBufferRequest buffer = DefaultBufferRequest{};
    friend bool operator==(const ExplicitSelection&, const ExplicitSelection&) = default;
};

/// Equal when both are automatic, or both explicit with the same device bytes, rate, width and buffer.
struct PersistedOutputSelection {
    std::variant<AutomaticSelection, ExplicitSelection> choice = AutomaticSelection{};

    [[nodiscard]] bool is_automatic() const { return std::holds_alternative<AutomaticSelection>(choice); }
    [[nodiscard]] const ExplicitSelection* if_explicit() const { return std::get_if<ExplicitSelection>(&choice); }

    /// Field for field; nothing is lost in either direction.
    [[nodiscard]] quova_audio::backend::OutputSelection to_backend() const;
    [[nodiscard]] static PersistedOutputSelection from_backend(const quova_audio::backend::OutputSelection& selection);

    friend bool operator==(const PersistedOutputSelection&, const PersistedOutputSelection&) = default;
};

/// Why audio.json could not be saved; the text is shown to the user as it stands.
struct AudioSettingsSaveError {
    enum class Kind : std::uint8_t { NotFound, InvalidInput, Other, Io };
    Kind kind = Kind::Io;
    std::string text;
    [[nodiscard]] const std::string& message() const { return text; }
    friend bool operator==(const AudioSettingsSaveError&, const AudioSettingsSaveError&) = default;
};

struct AudioSettings {
    PersistedOutputSelection output;

    friend bool operator==(const AudioSettings&, const AudioSettings&) = default;

    /// The file's settings. A missing file falls back to the "json.bak" sibling; a file that cannot be read or
    /// is not exactly right gives the defaults. Reports, logs and writes nothing.
    [[nodiscard]] static AudioSettings load_from(const std::filesystem::path& path);
    /// The settings a text holds, or none when the text breaks the file's rules.
    [[nodiscard]] static std::optional<AudioSettings> parse(std::string_view text);
    /// The file's pretty-printed text, without a final line break.
    [[nodiscard]] std::string to_text() const;
    /// Writes through the "json.tmp" sibling and a rename; the previous file is untouched on every failure.
    [[nodiscard]] base::Result<void, AudioSettingsSaveError> save_to(const std::filesystem::path& path) const;
    /// `save_to` on audio.json in the settings folder.
    [[nodiscard]] base::Result<void, AudioSettingsSaveError> save() const;
};

/// audio.json in the settings folder; none when the platform has no settings folder.
[[nodiscard]] std::optional<std::filesystem::path> audio_settings_path();
/// The settings of audio.json, or the defaults without a settings folder.
[[nodiscard]] AudioSettings load_audio_settings();

}  // namespace quova_app_settings
