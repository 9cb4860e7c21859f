// Measured audio profiles: what the audio callback did on this machine, with this build and this musical
// workload, while the first plug-in parts of the workload played live. A separate measuring tool writes the
// file; the application only reads it, once, at start-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quova_app_racks {

/// The only format and admission-policy revision this build reads.
inline constexpr std::uint32_t kAudioProfileRevision = 1;
inline constexpr const char* kAudioProfilesFileName = "audio-profiles.json";

/// The build, machine, device and workload a profile was measured on. Digests are 64-bit FNV-1a; 0 stands for
/// a value that could not be determined.
struct ProfileIdentity {
    std::uint32_t schema_revision = 0;
    std::uint32_t policy_revision = 0;
    std::string app_version;
    std::string kavlo_revision;
    std::string os;
    std::string architecture;
    std::uint64_t worker_executable_len = 0;
    std::uint64_t worker_executable_digest = 0;
    std::uint64_t machine_digest = 0;
    std::uint64_t power_mode_digest = 0;
    std::uint64_t musical_workload_digest = 0;
    std::string output_device_identity;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint32_t callback_frames = 0;
    bool release_build = false;
    friend bool operator==(const ProfileIdentity&, const ProfileIdentity&) = default;
};

/// One entry of the workload: a part that plays its own plug-in instance, or a shared rack.
struct PluginFingerprint {
    std::uint64_t part_index = 0;  // for a shared rack: its lowest member part
    std::string plugin_uid;        // the class id text; empty when there is none
    std::uint64_t plugin_binary_len = 0;
    std::uint64_t plugin_binary_digest = 0;
    std::uint64_t state_len = 0;
    std::uint64_t state_digest = 0;
    friend bool operator==(const PluginFingerprint&, const PluginFingerprint&) = default;
};

/// What the audio callback did over one measured run; times in nanoseconds.
struct CallbackEvidence {
    std::uint64_t callback_samples = 0;
    std::uint64_t p95_ns = 0;
    std::uint64_t p99_ns = 0;
    std::uint64_t max_ns = 0;
    std::uint64_t host_deadline_failures = 0;
    std::optional<std::uint64_t> device_xruns;  // none when the device does not tell
    std::uint64_t stream_errors = 0;
    std::uint64_t worker_missed_reads = 0;
    std::uint64_t worker_late_reads = 0;
    std::uint64_t worker_faults = 0;
    std::uint64_t refused_swaps = 0;
    bool observed_nonzero_output = false;
    friend bool operator==(const CallbackEvidence&, const CallbackEvidence&) = default;
};

/// The first N entries of the measured workload and what the callback did while they played live.
struct AdmissionProfileRow {
    std::vector<PluginFingerprint> workload_prefix;
    CallbackEvidence evidence;
};

struct AdmissionProfile {
    ProfileIdentity identity;
    std::vector<AdmissionProfileRow> rows;
};

struct LoadedAudioProfiles;

struct AudioProfileStore {
    std::uint32_t schema_revision = 0;
    std::uint32_t policy_revision = 0;
    std::vector<AdmissionProfile> profiles;

    /// Reads the file, or its ".bak" sibling when the file does not exist. Nothing is shown or logged.
    [[nodiscard]] static LoadedAudioProfiles load_from(const std::filesystem::path& path);
};

enum class ProfileLoadState : std::uint8_t {
    Loaded,               // read, and both revisions are supported
    Missing,              // neither the file nor its backup exists, or the settings folder is unknown
    Unreadable,           // a file exists but could not be read or parsed
    UnsupportedRevision,  // parsed, but measured under another revision
};

/// What the application keeps for the whole run; the store holds profiles only when `Loaded`.
struct LoadedAudioProfiles {
    AudioProfileStore store;
    ProfileLoadState state = ProfileLoadState::Missing;
};

}  // namespace quova_app_racks
