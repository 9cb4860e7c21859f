// Voice admission: which parts may play through live plug-in voices, and on what grounds. The current identity
// and workload are compared with the measured profiles, and the longest workload prefix a measurement shows
// to keep the audio callback's deadline is admitted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "quova/app/racks/audio_profile.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/racks/runtime_fingerprint.h"

namespace quova_app_racks {

enum class AdmissionBasis : std::uint8_t {
    Measured,              // a measured row covers the admitted entries
    RealtimePlayback,      // every entry plays live without a measurement that covers them all
    NoProfiles,            // the file was missing or held no profiles
    ProfilesUnreadable,    // the file could not be read or parsed
    NoProfileForBuild,     // nothing was measured with this build, or the file's revision is not supported
    NoProfileForRuntime,   // nothing was measured with this executable, machine, power mode, workload and device
    NoMeasuredWorkload,    // no matching row measured a prefix of the workload
    EvidenceInsufficient,  // rows for a prefix exist, but none of their measurements qualifies
};

struct AdmissionResolution {
    std::vector<std::uint64_t> admitted_parts;  // in workload order
    std::uint64_t admitted_count = 0;
    AdmissionBasis basis = AdmissionBasis::NoProfiles;
    friend bool operator==(const AdmissionResolution&, const AdmissionResolution&) = default;

    /// While the realtime engine plays, every workload part is admitted; the basis tells whether a measurement
    /// backs that.
    [[nodiscard]] static AdmissionResolution for_realtime_playback(AdmissionResolution answer,
                                                                   std::span<const PluginFingerprint> workload);
};

/// The measured answer for this identity and workload.
[[nodiscard]] AdmissionResolution resolve_admission(const LoadedAudioProfiles& loaded, const ProfileIdentity& current,
                                                    std::span<const PluginFingerprint> workload);

/// The parts that would need a live plug-in voice, in part order, each shared rack once under its lowest part.
/// `instruments` holds each part's plug-in instrument (none for the built-in synthesiser); frozen parts and
/// parts of invalid racks are left out.
[[nodiscard]] std::vector<PluginFingerprint> admission_workload(
    std::span<const InstrumentRack> racks, std::span<const std::optional<PartInstrument>> instruments,
    const std::set<std::size_t>& frozen_parts, const BinaryFingerprinter& binary = read_binary_fingerprint);

/// The shared racks whose lowest member part is admitted.
[[nodiscard]] std::vector<RackId> admitted_racks(std::span<const InstrumentRack> racks,
                                                 std::span<const std::uint64_t> admitted_parts);

}  // namespace quova_app_racks
