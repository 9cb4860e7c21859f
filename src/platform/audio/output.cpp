/*
 * Holds the process's current audio host and turns sample formats and device identifiers into
 * text. default_host() and install_default_host() share one slot behind one mutex, and a request
 * that finds the slot empty fills it with the SDL host. format_device_id() does not check its
 * input; its text parses back when the host is non-empty and made of lower-case letters, digits,
 * '-' and '_'.
 */
#include "platform/audio/output.h"

#include <array>
#include <mutex>

namespace platform_audio {

namespace {

struct FormatName {
    SampleFormat format;
    std::string_view name;
};

constexpr std::array<FormatName, 14> kFormatNames{{
    {SampleFormat::I8, "I8"},
    {SampleFormat::I16, "I16"},
    {SampleFormat::I24, "I24"},
    {SampleFormat::I32, "I32"},
    {SampleFormat::I64, "I64"},
    {SampleFormat::U8, "U8"},
    {SampleFormat::U16, "U16"},
    {SampleFormat::U24, "U24"},
    {SampleFormat::U32, "U32"},
    {SampleFormat::U64, "U64"},
    {SampleFormat::F32, "F32"},
    {SampleFormat::F64, "F64"},
    {SampleFormat::DsdU8, "DsdU8"},
    {SampleFormat::DsdU16, "DsdU16"},
}};

std::mutex& host_lock() {
    static std::mutex lock;
    return lock;
}
std::shared_ptr<AudioHost>& installed_host() {
    static std::shared_ptr<AudioHost> host;
    return host;
}

}  // namespace

std::string_view short_name(SampleFormat format) {
    for (const FormatName& row : kFormatNames) {
        if (row.format == format) {
            return row.name;
        }
    }
    return "unknown";
}

std::string format_device_id(const DeviceId& id) {
    return id.host + ":" + id.name;
}

std::optional<DeviceId> parse_device_id(std::string_view text) {
    // The first colon splits, so a name may contain more of them: "sdl:USB: Front" gives host
    // "sdl" and name "USB: Front".
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    std::string_view host = text.substr(0, colon);
    for (char c : host) {
        bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!word) {
            return std::nullopt;
        }
    }
    return DeviceId{std::string(host), std::string(text.substr(colon + 1))};
}

std::shared_ptr<AudioHost> default_host() {
    std::lock_guard lock(host_lock());
    if (!installed_host()) {
        installed_host() = sdl_host();
    }
    return installed_host();
}

std::shared_ptr<AudioHost> install_default_host(std::shared_ptr<AudioHost> host) {
    std::lock_guard lock(host_lock());
    // The returned host is null if the slot was still empty. Installing null empties it, and the
    // next default_host() creates an SDL host.
    std::swap(installed_host(), host);
    return host;
}

}  // namespace platform_audio
