// The digests that key the measured audio profiles: of the plug-in worker executable, of this machine, of its
// power mode, of the musical workload, and of every plug-in instance with its state. All are 64-bit FNV-1a;
// a value that cannot be determined becomes 0, which never satisfies admission.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quova/app/racks/audio_profile.h"

namespace quova_app_racks {

/// The environment variables that stand in for the machine identity and the power mode.
inline constexpr const char* kMachineIdVariable = "QUOVA_AUDIO_MACHINE_ID";
inline constexpr const char* kPowerModeVariable = "QUOVA_AUDIO_POWER_MODE";

struct FileFingerprint {
    std::uint64_t length = 0;  // saturating
    std::uint64_t digest = 0;
    friend bool operator==(const FileFingerprint&, const FileFingerprint&) = default;
};

/// The file's bytes, read in 64 KiB chunks; the error names the path and the system's reason.
[[nodiscard]] base::Result<FileFingerprint, std::string> fingerprint_file(const std::filesystem::path& path);
/// Appends the regular files under the folder in listing order; symbolic links and special files are skipped,
/// never followed.
[[nodiscard]] base::Result<void, std::string> collect_regular_files(const std::filesystem::path& folder,
                                                                    std::vector<std::filesystem::path>& files);
/// A plug-in file, or a bundle folder: its files sorted by relative path, each path and fingerprint fed in turn.
[[nodiscard]] base::Result<FileFingerprint, std::string> fingerprint_plugin_binary(const std::filesystem::path& path);

/// The system programs that report the machine identity and the power mode. They exist only on macOS; where they
/// are missing the fallbacks apply: no machine material unless QUOVA_AUDIO_MACHINE_ID is set, and a power-mode
/// text that begins "unknown-source".
struct SystemCommands {
    std::filesystem::path platform_registry = "/usr/sbin/ioreg";
    std::filesystem::path power_settings = "/usr/bin/pmset";
};

/// Runs the program (an absolute path) with the arguments and an empty standard input, and waits for it; its
/// standard output when it ran and exited with status 0, otherwise none. Standard error is dropped.
[[nodiscard]] std::optional<std::string> command_output(const std::filesystem::path& program,
                                                        std::span<const std::string> arguments);

/// The machine's identity material: QUOVA_AUDIO_MACHINE_ID when set (empty: none), else the platform UUID that
/// the registry program prints, exactly as written.
[[nodiscard]] std::optional<std::string> ioplatform_uuid_material(const SystemCommands& commands = {});

/// The power-mode text: QUOVA_AUDIO_POWER_MODE when set, else the battery report's first line ("unknown-source"
/// without one) followed by every power setting line that names a low- or high-power mode.
[[nodiscard]] std::string power_mode_text(const SystemCommands& commands = {});
[[nodiscard]] std::uint64_t current_power_mode_digest(const SystemCommands& commands = {});

/// The four values of a profile identity that the application measures at start-up.
struct RuntimeFingerprint {
    std::uint64_t worker_executable_len = 0;
    std::uint64_t worker_executable_digest = 0;
    std::uint64_t machine_digest = 0;
    std::uint64_t power_mode_digest = 0;
    friend bool operator==(const RuntimeFingerprint&, const RuntimeFingerprint&) = default;

    /// Without a worker executable, or when it cannot be read, its two values are 0.
    [[nodiscard]] static RuntimeFingerprint for_executable(const std::optional<std::filesystem::path>& worker,
                                                           const SystemCommands& commands = {});
};

/// This build's identity for the running output stream and the current workload.
[[nodiscard]] ProfileIdentity current_profile_identity(std::string device_identity, std::uint32_t sample_rate,
                                                       std::uint16_t channels, std::uint32_t callback_frames,
                                                       const RuntimeFingerprint& runtime,
                                                       std::uint64_t musical_workload_digest);

/// FNV-1a over the items, each preceded by its byte count.
[[nodiscard]] std::uint64_t workload_digest(std::span<const std::string_view> items);

/// How a plug-in binary is fingerprinted for a workload entry; none when it cannot be read. The application
/// passes one that remembers each bundle's digest, so an unchanged bundle is not read again.
using BinaryFingerprinter = std::function<std::optional<FileFingerprint>(const std::filesystem::path&)>;
/// Reads the binary every time.
[[nodiscard]] std::optional<FileFingerprint> read_binary_fingerprint(const std::filesystem::path& plugin);

/// A shared rack's entry: its state digest also covers the rack's route signature, so a routing change makes
/// it a new entry.
[[nodiscard]] PluginFingerprint shared_rack_fingerprint(std::uint64_t part_index, std::string uid,
                                                        const std::filesystem::path& plugin,
                                                        std::span<const std::uint8_t> state,
                                                        std::uint64_t route_signature,
                                                        const BinaryFingerprinter& binary = read_binary_fingerprint);
/// The entry of a part that plays its own plug-in instance: the state digest covers the state bytes alone.
[[nodiscard]] PluginFingerprint dedicated_fingerprint(std::uint64_t part_index, std::string uid,
                                                      const std::filesystem::path& plugin,
                                                      std::span<const std::uint8_t> state,
                                                      const BinaryFingerprinter& binary = read_binary_fingerprint);

}  // namespace quova_app_racks
