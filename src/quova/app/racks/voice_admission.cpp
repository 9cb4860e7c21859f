/*
 * Works out which plug-in parts the measured evidence admits. admission_workload turns racks and
 * instruments into an ordered list of fingerprints, and resolve_admission admits the longest
 * measured row that matches the start of that list and whose evidence holds. for_realtime_playback
 * can widen the answer to the whole list, and admitted_racks translates admitted part indices back
 * into racks. A shared rack is identified by its lowest member part, so admission_workload and
 * admitted_racks must agree on that choice.
 */
#include "quova/app/racks/voice_admission.h"

#include <algorithm>
#include <limits>
#include <map>

#include "base/checked.h"
#include "quova/app/racks/rack_validation.h"
#include "quova/app/racks/runtime_fingerprint.h"

namespace quova_app_racks {

namespace {

// A measurement counts only over enough callbacks to show the tail.
constexpr std::uint64_t kMinCallbackSamples = 2048;
constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;

AdmissionResolution nothing(AdmissionBasis basis) {
    return {{}, 0, basis};
}

// Compared apart from the full identity so that a refusal can tell a different build from a
// different runtime.
bool same_build(const ProfileIdentity& a, const ProfileIdentity& b) {
    return a.schema_revision == b.schema_revision && a.policy_revision == b.policy_revision &&
           a.app_version == b.app_version && a.kavlo_revision == b.kavlo_revision && a.release_build == b.release_build;
}

// An entry whose plug-in could not be fingerprinted never qualifies.
bool fingerprinted(const PluginFingerprint& f) {
    return !f.plugin_uid.empty() && f.plugin_binary_len != 0 && f.plugin_binary_digest != 0 && f.state_digest != 0;
}

// Equality alone would let two undetermined values match as 0 == 0, so zeros are refused here. The
// sample rate test also keeps evidence_qualifies from dividing by zero.
bool identity_complete(const ProfileIdentity& id) {
    return id.release_build && id.worker_executable_len != 0 && id.worker_executable_digest != 0 &&
           id.machine_digest != 0 && id.power_mode_digest != 0 && id.musical_workload_digest != 0 &&
           id.sample_rate != 0 && id.callback_frames != 0;
}

// Clean over enough callbacks, audible, and with its worst case within half a callback period.
bool evidence_qualifies(const CallbackEvidence& e, const ProfileIdentity& current) {
    // The required order p95 <= p99 <= max keeps the subtraction p99 - p95 below from wrapping.
    if (e.callback_samples < kMinCallbackSamples || e.p95_ns == 0 || e.p95_ns > e.p99_ns || e.p99_ns > e.max_ns ||
        !e.observed_nonzero_output) {
        return false;
    }
    if (e.host_deadline_failures != 0 || e.stream_errors != 0 || e.worker_missed_reads != 0 ||
        e.worker_late_reads != 0 || e.worker_faults != 0 || e.refused_swaps != 0 || e.device_xruns.value_or(0) != 0) {
        return false;
    }
    // A 32-bit frame count times 10^9 fits in 64 bits.
    const std::uint64_t period_ns =
        std::uint64_t{current.callback_frames} * kNanosecondsPerSecond / current.sample_rate;
    // The tail extends p99 by its distance from p95. With 512 frames at 48000 Hz the period is
    // 10,666,666 ns and the limit 5,333,333. A p95 of 3,000,000 and p99 of 4,000,000 give a tail
    // of 5,000,000, which passes if max_ns is also within the limit; a p99 of 4,200,000 gives
    // 5,400,000 and fails.
    const std::uint64_t tail = base::saturating_add<std::uint64_t>(e.p99_ns, e.p99_ns - e.p95_ns);
    return std::max(e.max_ns, tail) <= period_ns / 2;
}

}  // namespace

AdmissionResolution resolve_admission(const LoadedAudioProfiles& loaded, const ProfileIdentity& current,
                                      std::span<const PluginFingerprint> workload) {
    switch (loaded.state) {
        case ProfileLoadState::Missing:
            return nothing(AdmissionBasis::NoProfiles);
        case ProfileLoadState::Unreadable:
            return nothing(AdmissionBasis::ProfilesUnreadable);
        case ProfileLoadState::UnsupportedRevision:
            return nothing(AdmissionBasis::NoProfileForBuild);
        case ProfileLoadState::Loaded:
            break;
    }
    const std::vector<AdmissionProfile>& profiles = loaded.store.profiles;
    if (profiles.empty()) {
        return nothing(AdmissionBasis::NoProfiles);
    }
    std::vector<const AdmissionProfile*> same_runtime;
    bool any_same_build = false;
    for (const AdmissionProfile& profile : profiles) {
        if (same_build(profile.identity, current)) {
            any_same_build = true;
            if (profile.identity == current) {
                same_runtime.push_back(&profile);
            }
        }
    }
    if (!any_same_build) {
        return nothing(AdmissionBasis::NoProfileForBuild);
    }
    if (same_runtime.empty()) {
        return nothing(AdmissionBasis::NoProfileForRuntime);
    }
    // An incomplete identity does not stop the search: matching rows are still noted, so the
    // answer becomes EvidenceInsufficient rather than NoMeasuredWorkload.
    const bool complete = identity_complete(current);
    std::size_t best = 0;
    bool row_found = false;
    for (const AdmissionProfile* profile : same_runtime) {
        for (const AdmissionProfileRow& row : profile->rows) {
            const std::size_t n = row.workload_prefix.size();
            // The size test must precede first(n), which is undefined past the end. For a workload
            // A, B, C a row A, B matches, while A, C and A, B, C, D do not.
            if (n == 0 || n > workload.size() || !std::ranges::equal(row.workload_prefix, workload.first(n)) ||
                !std::ranges::all_of(row.workload_prefix, fingerprinted)) {
                continue;
            }
            row_found = true;
            if (complete && evidence_qualifies(row.evidence, current)) {
                // Each row is judged on its own evidence, so a failing row of one entry does not
                // hold back a passing row of three.
                best = std::max(best, n);
            }
        }
    }
    if (best == 0) {
        return nothing(row_found ? AdmissionBasis::EvidenceInsufficient : AdmissionBasis::NoMeasuredWorkload);
    }
    AdmissionResolution answer{{}, best, AdmissionBasis::Measured};
    for (const PluginFingerprint& entry : workload.first(best)) {
        answer.admitted_parts.push_back(entry.part_index);
    }
    return answer;
}

AdmissionResolution AdmissionResolution::for_realtime_playback(AdmissionResolution answer,
                                                               std::span<const PluginFingerprint> workload) {
    std::vector<std::uint64_t> all;
    all.reserve(workload.size());
    for (const PluginFingerprint& entry : workload) {
        all.push_back(entry.part_index);
    }
    // An empty workload with nothing admitted also returns here, so its original basis survives.
    if (answer.admitted_parts == all && answer.admitted_count == all.size()) {
        return answer;
    }
    // The count is taken from workload because the vector has already been moved from at that
    // point.
    return {std::move(all), workload.size(), AdmissionBasis::RealtimePlayback};
}

std::vector<PluginFingerprint> admission_workload(std::span<const InstrumentRack> racks,
                                                  std::span<const std::optional<PartInstrument>> instruments,
                                                  const std::set<std::size_t>& frozen_parts,
                                                  const BinaryFingerprinter& binary) {
    const std::set<RackId> invalid = invalid_rack_ids(racks);
    std::map<std::size_t, std::size_t> first_rack_of_part;
    std::map<std::size_t, std::size_t> lowest_part_of_rack;
    for (std::size_t i = 0; i < racks.size(); ++i) {
        for (const RackMemberRoute& member : racks[i].members) {
            // The first rack that lists a part keeps it; try_emplace ignores later ones.
            first_rack_of_part.try_emplace(member.part_index, i);
            auto [at, fresh] = lowest_part_of_rack.try_emplace(i, member.part_index);
            if (!fresh) {
                at->second = std::min(at->second, member.part_index);
            }
        }
    }
    std::vector<PluginFingerprint> workload;
    std::set<std::size_t> racks_met;
    for (std::size_t part = 0; part < instruments.size(); ++part) {
        const std::optional<PartInstrument>& instrument = instruments[part];
        if (!instrument || frozen_parts.contains(part)) {
            continue;
        }
        if (auto at = first_rack_of_part.find(part); at != first_rack_of_part.end()) {
            const InstrumentRack& rack = racks[at->second];
            if (invalid.contains(rack.id)) {
                // Members of an invalid rack are left out altogether and do not fall back to their
                // own instrument.
                continue;
            }
            if (!rack.has_dedicated_shape()) {
                // The entry is added when the first playable member is met, but carries the rack's
                // lowest member. With members 2 and 5 and part 2 frozen, it is added at part 5 and
                // labelled 2.
                if (racks_met.insert(at->second).second) {
                    workload.push_back(shared_rack_fingerprint(
                        lowest_part_of_rack.at(at->second), std::string(rack.uid.text()), rack.path, rack.state.bytes(),
                        rack.lifecycle_route_signature(), binary));
                }
                continue;
            }
        }
        workload.push_back(
            dedicated_fingerprint(part, instrument->uid, instrument->path, instrument->state.bytes(), binary));
    }
    return workload;
}

std::vector<RackId> admitted_racks(std::span<const InstrumentRack> racks,
                                   std::span<const std::uint64_t> admitted_parts) {
    const std::set<RackId> invalid = invalid_rack_ids(racks);
    const std::set<std::uint64_t> admitted(admitted_parts.begin(), admitted_parts.end());
    std::vector<RackId> result;
    for (const InstrumentRack& rack : racks) {
        // Empty racks must be dropped before front() is called below.
        if (rack.has_dedicated_shape() || invalid.contains(rack.id) || rack.members.empty()) {
            continue;
        }
        std::size_t lowest = rack.members.front().part_index;
        for (const RackMemberRoute& member : rack.members) {
            lowest = std::min(lowest, member.part_index);
        }
        // The lowest member is the index admission_workload gave the rack's entry, so an admitted
        // part 2 brings in the rack with members 2 and 5, while an admitted 5 alone does not.
        if (admitted.contains(lowest)) {
            result.push_back(rack.id);
        }
    }
    return result;
}

}  // namespace quova_app_racks
