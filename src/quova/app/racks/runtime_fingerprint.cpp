#include "quova/app/racks/runtime_fingerprint.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <system_error>

#include "base/checked.h"
#include "base/fnv1a.h"
#include "base/utf8.h"

namespace quova_app_racks {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadChunk = 65536;
// A systemd machine id: 128 bits written as 32 lower-case hexadecimal digits.
constexpr std::size_t kMachineIdDigits = 32;
constexpr std::string_view kUnknownSource = "unknown-source";
// Power-supply kinds that feed the machine from outside; any other (a battery) runs it on its own.
constexpr std::string_view kExternalSupplies[] = {"Mains", "USB", "Wireless"};
constexpr std::string_view kDrawingFromMains = "Now drawing from 'AC Power'";
constexpr std::string_view kDrawingFromBattery = "Now drawing from 'Battery Power'";

// This build's identity; a profile measured by another build never matches.
constexpr const char* kAppVersion = "0.7.1-beta.1";
constexpr const char* kKavloRevision = "0.6.0";
constexpr const char* kOperatingSystem = "linux";
#if defined(__aarch64__)
constexpr const char* kArchitecture = "aarch64";
#elif defined(__x86_64__)
constexpr const char* kArchitecture = "x86_64";
#else
constexpr const char* kArchitecture = "unknown";
#endif

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string io_error(const fs::path& path, int error) {
    return "could not read " + path.string() + ": " + std::strerror(error);
}

// Fed length-prefixed: the byte count as eight bytes, then the bytes.
void feed_prefixed(base::Fnv1a64& digest, std::string_view bytes) {
    digest.update_u64(bytes.size());
    digest.update(bytes);
}

std::optional<std::string> first_line_of(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    return line;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool is_machine_id(std::string_view text) {
    return text.size() == kMachineIdDigits && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Path components compared one after the other, each by its bytes, so that a folder "a" and everything in it
// sorts before a file "a.b".
bool component_less(const fs::path& a, const fs::path& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

}  // namespace

base::Result<FileFingerprint, std::string> fingerprint_file(const fs::path& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return base::fail(io_error(path, errno));
    }
    base::Fnv1a64 digest;
    std::uint64_t length = 0;
    std::vector<std::uint8_t> chunk(kReadChunk);
    while (true) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        digest.update(std::span<const std::uint8_t>(chunk.data(), got));
        length = base::saturating_add<std::uint64_t>(length, got);
        if (got < chunk.size()) {
            break;
        }
    }
    if (std::ferror(file.get()) != 0) {
        return base::fail(io_error(path, errno));
    }
    return FileFingerprint{length, digest.value()};
}

base::Result<void, std::string> collect_regular_files(const fs::path& folder, std::vector<fs::path>& files) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        return base::fail("could not list " + folder.string() + ": " + error.message());
    }
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) {
            return base::fail("could not list " + folder.string() + ": " + error.message());
        }
        const fs::file_status status = entries->symlink_status(error);
        if (error) {
            return base::fail("could not inspect " + entries->path().string() + ": " + error.message());
        }
        if (fs::is_regular_file(status)) {
            files.push_back(entries->path());
        } else if (fs::is_directory(status)) {
            TRY(collect_regular_files(entries->path(), files));
        }
    }
    if (error) {
        return base::fail("could not list " + folder.string() + ": " + error.message());
    }
    return {};
}

base::Result<FileFingerprint, std::string> fingerprint_plugin_binary(const fs::path& path) {
    std::error_code error;
    if (fs::is_regular_file(fs::status(path, error))) {
        return fingerprint_file(path);
    }
    std::vector<fs::path> files;
    TRY(collect_regular_files(path, files));
    std::vector<std::pair<fs::path, fs::path>> relative;
    relative.reserve(files.size());
    for (fs::path& file : files) {
        relative.emplace_back(file.lexically_relative(path), std::move(file));
    }
    std::ranges::stable_sort(relative, component_less, &std::pair<fs::path, fs::path>::first);
    base::Fnv1a64 digest;
    std::uint64_t total = 0;
    for (const auto& [name, file] : relative) {
        feed_prefixed(digest, name.native());
        const FileFingerprint one = TRY(fingerprint_file(file));
        digest.update_u64(one.length);
        digest.update_u64(one.digest);
        total = base::saturating_add<std::uint64_t>(total, one.length);
    }
    return FileFingerprint{total, digest.value()};
}

std::optional<std::string> machine_id_material(const MachineIdSources& sources) {
    if (const char* given = std::getenv(kMachineIdVariable)) {
        if (*given == '\0') {
            return std::nullopt;
        }
        return std::string(given);
    }
    for (const fs::path& file : sources.files) {
        if (auto line = first_line_of(file)) {
            if (std::string_view id = trimmed(*line); is_machine_id(id)) {
                return std::string(id);
            }
        }
    }
    return std::nullopt;
}

std::string power_mode_text(const PowerSupplySources& sources) {
    if (const char* given = std::getenv(kPowerModeVariable)) {
        return base::utf8_lossy(given);
    }
    std::error_code error;
    std::vector<fs::path> supplies;
    for (fs::directory_iterator entries(sources.folder, error), end; !error && entries != end;
         entries.increment(error)) {
        supplies.push_back(entries->path());
    }
    std::ranges::sort(supplies);
    bool external = false;
    bool battery = false;
    for (const fs::path& supply : supplies) {
        const std::string type(trimmed(first_line_of(supply / "type").value_or("")));
        const bool online = trimmed(first_line_of(supply / "online").value_or("")) == "1";
        if (std::ranges::find(kExternalSupplies, type) != std::end(kExternalSupplies)) {
            external = external || online;
        } else if (type == "Battery") {
            battery = true;
        }
    }
    if (external) {
        return std::string(kDrawingFromMains);
    }
    return std::string(battery ? kDrawingFromBattery : kUnknownSource);
}

std::uint64_t current_power_mode_digest(const PowerSupplySources& sources) {
    return base::fnv1a64(power_mode_text(sources));
}

RuntimeFingerprint RuntimeFingerprint::for_executable(const std::optional<fs::path>& worker) {
    RuntimeFingerprint runtime;
    if (worker) {
        if (auto file = fingerprint_file(*worker)) {
            runtime.worker_executable_len = file->length;
            runtime.worker_executable_digest = file->digest;
        }
    }
    if (auto material = machine_id_material()) {
        runtime.machine_digest = base::fnv1a64(*material);
    }
    runtime.power_mode_digest = current_power_mode_digest();
    return runtime;
}

ProfileIdentity current_profile_identity(std::string device_identity, std::uint32_t sample_rate, std::uint16_t channels,
                                         std::uint32_t callback_frames, const RuntimeFingerprint& runtime,
                                         std::uint64_t musical_workload_digest) {
    ProfileIdentity id;
    id.schema_revision = kAudioProfileRevision;
    id.policy_revision = kAudioProfileRevision;
    id.app_version = kAppVersion;
    id.kavlo_revision = kKavloRevision;
    id.os = kOperatingSystem;
    id.architecture = kArchitecture;
    id.worker_executable_len = runtime.worker_executable_len;
    id.worker_executable_digest = runtime.worker_executable_digest;
    id.machine_digest = runtime.machine_digest;
    id.power_mode_digest = runtime.power_mode_digest;
    id.musical_workload_digest = musical_workload_digest;
    id.output_device_identity = std::move(device_identity);
    id.sample_rate = sample_rate;
    id.channels = channels;
    id.callback_frames = callback_frames;
    id.release_build = true;
    return id;
}

std::uint64_t workload_digest(std::span<const std::string_view> items) {
    base::Fnv1a64 digest;
    for (std::string_view item : items) {
        feed_prefixed(digest, item);
    }
    return digest.value();
}

namespace {

PluginFingerprint binary_fingerprint(std::uint64_t part_index, std::string uid, const fs::path& plugin,
                                     const BinaryFingerprinter& fingerprinter) {
    PluginFingerprint f;
    f.part_index = part_index;
    f.plugin_uid = std::move(uid);
    if (auto binary = fingerprinter(plugin)) {
        f.plugin_binary_len = binary->length;
        f.plugin_binary_digest = binary->digest;
    }
    return f;
}

}  // namespace

std::optional<FileFingerprint> read_binary_fingerprint(const fs::path& plugin) {
    auto binary = fingerprint_plugin_binary(plugin);
    if (!binary) {
        return std::nullopt;
    }
    return *binary;
}

PluginFingerprint shared_rack_fingerprint(std::uint64_t part_index, std::string uid, const fs::path& plugin,
                                          std::span<const std::uint8_t> state, std::uint64_t route_signature,
                                          const BinaryFingerprinter& binary) {
    PluginFingerprint f = binary_fingerprint(part_index, std::move(uid), plugin, binary);
    f.state_len = base::saturating_add<std::uint64_t>(state.size(), sizeof route_signature);
    base::Fnv1a64 digest;
    digest.update_u64(state.size()).update(state);
    digest.update_u64(sizeof route_signature).update_u64(route_signature);
    f.state_digest = digest.value();
    return f;
}

PluginFingerprint dedicated_fingerprint(std::uint64_t part_index, std::string uid, const fs::path& plugin,
                                        std::span<const std::uint8_t> state, const BinaryFingerprinter& binary) {
    PluginFingerprint f = binary_fingerprint(part_index, std::move(uid), plugin, binary);
    f.state_len = state.size();
    f.state_digest = base::fnv1a64(state);
    return f;
}

}  // namespace quova_app_racks
