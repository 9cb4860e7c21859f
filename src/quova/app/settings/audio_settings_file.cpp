/*
 * Turns the chosen output into a small JSON text and back, and converts it to and from the
 * backend's selection types. Loading goes through a size-limited read, a UTF-8 check and parse,
 * which hands "output" to read_output and its "buffer" to read_buffer; one refused value there
 * makes parse give none, and load_from then uses the defaults. Saving runs through to_text, a
 * temporary sibling and a rename. The read and write helpers must agree on key names and mode
 * words, or a saved file would load as the defaults.
 */
#include "quova/app/settings/audio_settings_file.h"

#include <cstddef>
#include <fstream>
#include <optional>
#include <system_error>

#include "base/json.h"
#include "base/read_file.h"
#include "base/utf8.h"
#include "quova/app/support/config_paths.h"

namespace quova_app_settings {

namespace backend = quova_audio::backend;

namespace {

/// The file holds one small object; anything longer is not ours.
constexpr std::size_t kMaxFileBytes = std::size_t{64} * 1024;

using Object = base::JsonObject;

/// An unsigned integer no larger than `max`; none for any other value (negative, fractional, a float, text).
std::optional<std::uint64_t> read_unsigned(const base::JsonValue& value, std::uint64_t max) {
    // Matches only a number the parser stored as unsigned, so nothing is converted or rounded on
    // the way in.
    const auto* n = std::get_if<std::uint64_t>(&value.storage());
    if (!n || *n > max) {
        return std::nullopt;
    }
    return *n;
}

// A "frames" value that is present and not null must be a valid count even in default mode, where
// it is then ignored: mode "default" with 256 frames gives the default request, with "256" as text
// it gives none. Mode "fixed" with frames absent or null also gives none.
std::optional<PersistedBufferRequest> read_buffer(const base::JsonValue& value) {
    const Object* object = value.if_object();
    if (!object) {
        return std::nullopt;
    }
    const auto* mode_value = object->find("mode");
    const auto* mode = mode_value ? mode_value->if_string() : nullptr;
    if (!mode) {
        return std::nullopt;
    }
    const auto* frames_value = object->find("frames");
    std::optional<std::uint64_t> frames;
    if (frames_value && !frames_value->is_null()) {
        frames = read_unsigned(*frames_value, 0xFFFF'FFFFu);
        if (!frames) {
            return std::nullopt;
        }
    }
    if (*mode == "default") {
        return DefaultBufferRequest{};
    }
    if (*mode == "fixed" && frames) {
        return FixedBufferRequest{static_cast<std::uint32_t>(*frames)};
    }
    return std::nullopt;
}

// One bad field refuses the whole selection, so a half-read device never reaches the caller.
// Automatic mode returns before the other keys are looked at, so leftovers from an explicit
// selection do no harm there.
std::optional<PersistedOutputSelection> read_output(const base::JsonValue& value) {
    const Object* object = value.if_object();
    if (!object) {
        return std::nullopt;
    }
    const auto* mode_value = object->find("mode");
    const auto* mode = mode_value ? mode_value->if_string() : nullptr;
    if (!mode) {
        return std::nullopt;
    }
    if (*mode == "automatic") {
        return PersistedOutputSelection{};
    }
    if (*mode != "explicit") {
        return std::nullopt;
    }
    const auto* id = object->find("device_id");
    const auto* rate = object->find("sample_rate");
    const auto* channels = object->find("channels");
    if (!id || !id->if_string() || !rate || !channels) {
        return std::nullopt;
    }
    ExplicitSelection out;
    out.device_id = *id->if_string();
    // The limits are the widths of the target fields, so the casts below lose nothing. A channel
    // count of 70000 is refused here instead of wrapping to 4464.
    const auto rate_value = read_unsigned(*rate, 0xFFFF'FFFFu);
    const auto channel_value = read_unsigned(*channels, 0xFFFF);
    if (!rate_value || !channel_value) {
        return std::nullopt;
    }
    out.sample_rate = static_cast<std::uint32_t>(*rate_value);
    out.channels = static_cast<std::uint16_t>(*channel_value);
    // An absent "buffer" keeps the default request that ExplicitSelection starts with; one that is
    // present but malformed refuses the selection.
    if (const auto* buffer = object->find("buffer")) {
        auto request = read_buffer(*buffer);
        if (!request) {
            return std::nullopt;
        }
        out.buffer = *request;
    }
    return PersistedOutputSelection{std::move(out)};
}

// Leaves "frames" out for the default request, which read_buffer accepts as absent.
base::JsonValue write_buffer(const PersistedBufferRequest& buffer) {
    Object object;
    if (const auto* fixed = std::get_if<FixedBufferRequest>(&buffer)) {
        object.set("mode", "fixed");
        object.set("frames", fixed->frames);
    } else {
        object.set("mode", "default");
    }
    return object;
}

// Writes the keys and mode words that read_output looks for; change the two together.
base::JsonValue write_output(const PersistedOutputSelection& output) {
    Object object;
    if (const auto* chosen = output.if_explicit()) {
        object.set("mode", "explicit");
        object.set("device_id", chosen->device_id);
        object.set("sample_rate", chosen->sample_rate);
        object.set("channels", static_cast<unsigned>(chosen->channels));
        object.set("buffer", write_buffer(chosen->buffer));
    } else {
        object.set("mode", "automatic");
    }
    return object;
}

/// The sibling whose extension "json" becomes `extension` ("json.bak", "json.tmp").
std::filesystem::path sibling(const std::filesystem::path& path, std::string_view extension) {
    std::filesystem::path out = path;
    // The dot is added here, so callers pass the extension without it: audio.json with "json.tmp"
    // gives audio.json.tmp.
    out.replace_extension(std::string(".") + std::string(extension));
    return out;
}

// Folds an unreadable file, one over the size limit, invalid UTF-8 and refused content into the
// same empty result; callers cannot tell them apart.
std::optional<AudioSettings> read_settings_file(const std::filesystem::path& path) {
    const auto text = base::read_file(path, kMaxFileBytes);
    if (!text || !base::is_valid_utf8(*text)) {
        return std::nullopt;
    }
    return AudioSettings::parse(*text);
}

AudioSettingsSaveError io_error(const std::error_code& error) {
    return AudioSettingsSaveError{AudioSettingsSaveError::Kind::Io, error.message()};
}

}  // namespace

backend::OutputSelection PersistedOutputSelection::to_backend() const {
    const auto* chosen = if_explicit();
    if (!chosen) {
        return backend::AutomaticOutput{};
    }
    backend::ExplicitOutput out;
    out.device_id = chosen->device_id;
    out.sample_rate = chosen->sample_rate;
    out.channels = chosen->channels;
    if (const auto* fixed = std::get_if<FixedBufferRequest>(&chosen->buffer)) {
        out.buffer = backend::FixedBuffer{fixed->frames};
    } else {
        out.buffer = backend::DefaultBuffer{};
    }
    return out;
}

// Anything but an explicit backend output becomes automatic, and anything but a fixed buffer keeps
// the default request.
PersistedOutputSelection PersistedOutputSelection::from_backend(const backend::OutputSelection& selection) {
    const auto* chosen = std::get_if<backend::ExplicitOutput>(&selection);
    if (!chosen) {
        return {};
    }
    ExplicitSelection out;
    out.device_id = chosen->device_id;
    out.sample_rate = chosen->sample_rate;
    out.channels = chosen->channels;
    if (const auto* fixed = std::get_if<backend::FixedBuffer>(&chosen->buffer)) {
        out.buffer = FixedBufferRequest{fixed->frames};
    }
    return PersistedOutputSelection{std::move(out)};
}

std::optional<AudioSettings> AudioSettings::parse(std::string_view text) {
    // The parser already refuses a key given twice, trailing text and numbers a float cannot hold.
    const auto parsed = base::parse_json(text);
    if (!parsed || !parsed->if_object()) {
        return std::nullopt;
    }
    // Starts from the defaults, so an object without "output", such as {}, is valid and means
    // automatic output.
    AudioSettings settings;
    if (const auto* output = parsed->if_object()->find("output")) {
        auto selection = read_output(*output);
        if (!selection) {
            return std::nullopt;
        }
        settings.output = std::move(*selection);
    }
    return settings;
}

AudioSettings AudioSettings::load_from(const std::filesystem::path& path) {
    // The error code keeps status from throwing; the decision rests on the file type alone, so
    // other status failures go on to the normal read.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        // Only a missing file consults the backup, which nothing ever writes or copies back.
        return read_settings_file(sibling(path, "json.bak")).value_or(AudioSettings{});
    }
    // A file that exists but is refused gives the defaults without a look at the backup.
    return read_settings_file(path).value_or(AudioSettings{});
}

std::string AudioSettings::to_text() const {
    Object object;
    object.set("output", write_output(output));
    return base::write_json_pretty(base::JsonValue(std::move(object)));
}

base::Result<void, AudioSettingsSaveError> AudioSettings::save_to(const std::filesystem::path& path) const {
    // A bare file name such as "audio.json" has no parent and is refused before anything on disk
    // is touched.
    if (!path.has_parent_path()) {
        return base::fail(
            AudioSettingsSaveError{AudioSettingsSaveError::Kind::InvalidInput, "audio settings path has no parent"});
    }
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        return base::fail(io_error(error));
    }
    const std::string text = to_text();
    const auto temporary = sibling(path, "json.tmp");
    {
        // Opened in its own block so that the stream is closed before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return base::fail(io_error(std::error_code(errno, std::generic_category())));
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes the buffered text, so a write that fails late, as on a full disk, shows
        // in the stream state tested next.
        out.close();
        if (!out) {
            // Taken before the removal, which may change errno.
            const std::error_code write_error(errno, std::generic_category());
            std::filesystem::remove(temporary, error);
            return base::fail(io_error(write_error));
        }
    }
    // The temporary file lies in the same folder as the target, so the rename replaces the old
    // file in one step without copying between folders.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        // A separate code for the cleanup, because the rename's error is still to be returned.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return base::fail(io_error(error));
    }
    return {};
}

// Without a settings folder saving is an error, whereas load_audio_settings quietly gives the
// defaults.
base::Result<void, AudioSettingsSaveError> AudioSettings::save() const {
    const auto path = audio_settings_path();
    if (!path) {
        return base::fail(
            AudioSettingsSaveError{AudioSettingsSaveError::Kind::NotFound, "platform has no configuration directory"});
    }
    return save_to(*path);
}

std::optional<std::filesystem::path> audio_settings_path() {
    return quova_app_support::config_paths::quova_config_file("audio.json");
}

AudioSettings load_audio_settings() {
    const auto path = audio_settings_path();
    return path ? AudioSettings::load_from(*path) : AudioSettings{};
}

}  // namespace quova_app_settings
