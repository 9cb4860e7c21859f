/*
 * Keeps the parts admitted to live plug-in voices in step with the running real-time stream. Each
 * refresh updates the power mode digest first, then looks for a real-time backend with a voice
 * session; lacking either, it clears both managers. Otherwise it builds a key from the session,
 * the revision counters and that digest, and stops if the stored key is equal. On a mismatch it
 * resolves a profile identity and a workload against the loaded profiles, gives the parts to the
 * voice manager and the matching racks to the rack manager, and stores the answer and key last.
 */
#include "quova/app/control/plugins/voice_admission_refresh.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quova/app/playback/app_audio.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/app/racks/manager/rack_manager.h"
#include "quova/app/racks/voices/voice_manager.h"
#include "quova/audio/render_stream.h"
#include "quova/performer/interpretation.h"
#include "quova/performer/style.h"

namespace quova_app_control_plugins {

namespace racks = quova_app_racks;

namespace {

// Repeated on each refresh that finds no real-time session. Dropping the key with the answer makes
// the next refresh that has a session resolve afresh, even if its key would equal the old one.
void admit_nothing(AdmissionState& state, quova_app_racks_voices::VoiceManager& voices,
                   quova_app_racks_manager::RackManager& racks_manager) {
    state.key.reset();
    state.answer.reset();
    voices.set_admitted_parts({});
    racks_manager.set_admitted_racks({});
}

// The first call reads at once because power_read_at starts empty. After a read at 10.0 s, a call
// at 10.9 s returns early and one at 11.0 s reads again, since the comparison is strict.
void refresh_power_mode(AdmissionState& state, Clock::time_point now) {
    if (state.power_read_at && now - *state.power_read_at < kPowerModeRefresh) {
        return;
    }
    state.power_read_at = now;
    const std::uint64_t digest = racks::current_power_mode_digest(state.system_commands);
    if (digest != state.power_mode_digest) {
        state.power_mode_digest = digest;
        state.key.reset();
    }
}

std::set<std::size_t> frozen_parts(const quova_app_shell::ShellState& shell) {
    std::set<std::size_t> frozen;
    for (std::size_t part = 0; part < shell.part_frozen.size(); ++part) {
        if (shell.part_frozen[part]) {
            frozen.insert(part);
        }
    }
    return frozen;
}

// The fingerprint is computed once and kept, while its power mode digest is overwritten on each
// call, so a mode change does not cost another read of the executable. The reference points into
// `state`.
const racks::RuntimeFingerprint& runtime_fingerprint(AdmissionState& state) {
    if (!state.runtime) {
        state.runtime = racks::RuntimeFingerprint::for_executable(state.worker_executable, state.system_commands);
    }
    state.runtime->power_mode_digest = state.power_mode_digest;
    return *state.runtime;
}

}  // namespace

AdmissionState make_admission_state(const std::optional<std::filesystem::path>& profiles_file) {
    AdmissionState state;
    if (profiles_file) {
        state.profiles = racks::AudioProfileStore::load_from(*profiles_file);
    }
    if (auto worker = quova_audio::vst3_render::worker_exe()) {
        state.worker_executable = std::filesystem::path(*worker);
    }
    return state;
}

// A missing score counts as empty text. The items are only views, so `layers` stays in a local
// string that outlives the digest call.
std::uint64_t musical_workload_digest(const quova_app_shell::ShellState& shell) {
    const auto humanization = quova_app_playback::humanization_of(shell.playback_style, shell.swing_percent,
                                                                  shell.expression_percent, shell.interpretation);
    const std::string_view score = shell.musicxml_text ? std::string_view(*shell.musicxml_text) : std::string_view();
    const std::string layers = quova_performer::interpretation::debug_text_of(humanization.layers);
    const std::string_view items[] = {score, quova_performer::style::label(humanization.style), layers};
    return racks::workload_digest(items);
}

void refresh_voice_admission(AdmissionState& state, const AdmissionInputs& in) {
    refresh_power_mode(state, in.now);
    const auto* backend = in.audio ? in.audio->backend() : nullptr;
    const auto session = in.audio ? in.audio->voice_session() : std::nullopt;
    if (backend == nullptr || !backend->is_realtime() || !session) {
        admit_nothing(state, in.voices, in.racks);
        return;
    }
    // Filled by position: the order must match the fields of AdmissionKey, which all have the same
    // integer type, so a swapped pair would still compile.
    const AdmissionKey key{session->identity,          in.shell.rack_generation,   session->lap.frames(),
                           in.shell.musicxml_revision, in.shell.frozen_generation, in.document_generation,
                           state.power_mode_digest};
    if (state.key == key) {
        return;
    }
    const auto& output = backend->config();
    const std::string device = output.device_id.empty() ? output.device_name : output.device_id;
    const auto identity = racks::current_profile_identity(
        device, output.sample_rate, output.channels, static_cast<std::uint32_t>(key.lap_frames),
        runtime_fingerprint(state), musical_workload_digest(in.shell));
    const auto workload = racks::admission_workload(*in.shell.racks, *in.shell.part_instruments, frozen_parts(in.shell),
                                                    state.binaries.fingerprinter());
    auto answer = racks::AdmissionResolution::for_realtime_playback(
        racks::resolve_admission(state.profiles, identity, workload), workload);
    in.voices.set_admitted_parts(std::vector<std::size_t>(answer.admitted_parts.begin(), answer.admitted_parts.end()));
    const auto admitted_racks = racks::admitted_racks(*in.shell.racks, answer.admitted_parts);
    in.racks.set_admitted_racks(admitted_racks);
    state.answer = std::move(answer);
    // Stored only after both managers have their sets: if a step above throws, the old key stays
    // and the next refresh tries again.
    state.key = key;
}

void invalidate_voice_admission(AdmissionState& state, quova_app_racks_voices::VoiceManager& voices,
                                quova_app_racks_manager::RackManager& racks_manager) {
    admit_nothing(state, voices, racks_manager);
}

}  // namespace quova_app_control_plugins
