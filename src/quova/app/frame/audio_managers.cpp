/*
 * Drives the plug-in workers from the UI thread and carries their results back into the shell.
 * Each tick shows the shell to the voice manager, writes the instrument identities it learned into
 * the shell, then lets the rack manager work on the updated shell and finally brings the channel
 * contexts in line with the installed racks. The managers are optional: without them the functions
 * that take the application return early. The real-time coordinator is found by casting the
 * application's audio to AppAudio, which may yield null.
 */
#include "quova/app/frame/audio_managers.h"

#include <set>
#include <utility>

#include "quova/app/catalog/catalog_cache.h"
#include "quova/app/control/document/documents.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/playback/app_audio.h"
#include "quova/app/racks/voices/combined_worker_opener.h"
#include "quova/app/racks/voices/rack_frame_tick.h"
#include "quova/app/shell/rack_identities.h"
#include "quova/app/support/config_paths.h"
#include "quova/audio/rack_install.h"

namespace quova_app_frame {

namespace voices = quova_app_racks_voices;
namespace manager = quova_app_racks_manager;
namespace shell_ns = quova_app_shell;

namespace {

// The reason a program read failed when the worker gave a text instead of an error code.
constexpr std::uint8_t kProgramReadFailed = 0;

// Turns the rack manager's result into the form the shell takes. Snapshots pass through; any other
// alternative becomes the one failure code, and its details are lost.
shell_ns::ProgramReadResult program_read(const manager::RackIdentityResult& result) {
    if (const auto* snapshots = std::get_if<std::vector<kavlo::program_identity::ProgramIdentitySnapshot>>(&result)) {
        return *snapshots;
    }
    return base::fail(kProgramReadFailed);
}

/// The shell as the voice manager reads it this frame; it borrows from `rows` and `frozen`.
voices::VoiceShellView voice_shell_view(const shell_ns::ShellState& shell, std::vector<voices::PartRow>& rows,
                                        std::set<std::size_t>& frozen) {
    // Emptied first because a tick fills the same buffers twice. Refilling them also changes what
    // an earlier view of them shows, so only the latest view may be used.
    rows.clear();
    rows.reserve(shell.parts.size());
    for (const auto& part : shell.parts) {
        rows.push_back({part.name, part.color});
    }
    frozen.clear();
    // Flags become part indices: false, true, true gives the set 1 and 2.
    for (std::size_t part = 0; part < shell.part_frozen.size(); ++part) {
        if (shell.part_frozen[part]) {
            frozen.insert(part);
        }
    }
    return voices::VoiceShellView{*shell.racks, *shell.part_instruments, rows, &frozen, shell.routing_generation};
}

/// The installed rack workers with their worker generations, for the channel contexts.
std::vector<std::pair<quova_app_racks::RackId, std::uint64_t>> installed_racks(const manager::RackManager& racks) {
    std::vector<std::pair<quova_app_racks::RackId, std::uint64_t>> installed;
    for (const auto& [id, phase] : racks.phases()) {
        // A rack in another phase has no installed worker to name, so it is left out.
        if (phase.kind == manager::RackPhaseKind::Installed) {
            installed.emplace_back(id, phase.generation);
        }
    }
    return installed;
}

}  // namespace

std::vector<quova_app_catalog::InstrumentInfo> read_instrument_catalog(
    const std::optional<std::filesystem::path>& file) {
    std::vector<quova_app_catalog::InstrumentInfo> instruments;
    if (!file) {
        return instruments;
    }
    const auto catalog = quova_app_catalog::InstrumentCatalog::load_from(*file);
    // A bundle can hold several records, and each becomes an instrument of its own: bundles with
    // one, none and two records give three instruments.
    for (const auto& [bundle, entry] : catalog.entries) {
        for (const auto& record : entry.records) {
            instruments.push_back(record.to_info());
        }
    }
    return instruments;
}

// The callbacks capture the shell by reference, so the document must not outlive it; the tick
// builds a new one each time and uses it only for that call.
manager::RackDocument rack_document(shell_ns::ShellState& shell, const AudioManagers& managers) {
    manager::RackDocument document;
    document.racks = *shell.racks;
    document.set_rack_lifecycle_generation = [&shell](quova_app_racks::RackId rack, std::uint64_t generation) {
        shell_ns::set_rack_lifecycle_generation(shell, rack, generation);
    };
    document.apply_rack_instrument_identity_result = [&shell](quova_app_racks::RackId rack, std::uint64_t generation,
                                                              std::uint64_t state_hash,
                                                              const manager::RackIdentityResult& result) {
        (void)shell_ns::apply_rack_instrument_identity_result(shell, rack, generation, state_hash,
                                                              program_read(result));
    };
    document.catalog_file = managers.catalog_file;
    return document;
}

std::unique_ptr<AudioManagers> make_audio_managers() {
    auto managers = std::make_unique<AudioManagers>();
    managers->voices = std::make_unique<voices::VoiceManager>(
        voices::WorkerOpeners{voices::combined_worker_opener(), &quova_audio::realtime_stems::build_rack_worker});
    // The path is stored before the catalog is read from it, and is kept because rack_document
    // passes it to the rack manager.
    managers->catalog_file = quova_app_catalog::catalog_file_path();
    managers->catalog = read_instrument_catalog(managers->catalog_file);
    managers->admission = quova_app_control_plugins::make_admission_state(
        quova_app_support::config_paths::quova_config_file(quova_app_racks::kAudioProfilesFileName));
    return managers;
}

void open_live_voice(NativeApp& app, std::size_t part) {
    if (!app.managers) {
        return;
    }
    // The view borrows these two locals, so it is valid only during the call below.
    std::vector<voices::PartRow> rows;
    std::set<std::size_t> frozen;
    app.managers->voices->open_from_routing(part, voice_shell_view(app.view->shell, rows, frozen));
}

void refresh_voice_admission(NativeApp& app) {
    if (!app.managers) {
        return;
    }
    auto& managers = *app.managers;
    // Null when the application's audio is not an AppAudio; it is passed on as it is, so the
    // refresh also takes place without a coordinator.
    const auto* coordinator = dynamic_cast<const quova_app_playback::AppAudio*>(app.audio.get());
    quova_app_control_plugins::refresh_voice_admission(
        managers.admission, {app.view->shell, coordinator, *managers.voices, managers.racks,
                             app.documents->document_generation, quova_app_control_plugins::Clock::now()});
}

// Needs both the coordinator and the managers and otherwise does nothing. The order of the steps
// matters, since later ones read what earlier ones left in the shell and the managers.
void tick_audio_managers(NativeApp& app) {
    auto* coordinator = dynamic_cast<quova_app_playback::AppAudio*>(app.audio.get());
    if (coordinator == nullptr || !app.managers) {
        return;
    }
    auto& managers = *app.managers;
    auto& shell = app.view->shell;
    // Checked at every tick instead of once at start, so a coordinator that has no sink yet gets
    // one before the voices are ticked.
    if (!coordinator->has_rack_retirement()) {
        coordinator->set_rack_retirement(
            std::make_shared<voices::CoordinatorRetirementSink>(managers.voices->rack_retirement_sink()));
    }
    std::vector<voices::PartRow> rows;
    std::set<std::size_t> frozen;
    managers.voices->tick(*coordinator, voice_shell_view(shell, rows, frozen));
    // Taken after the tick, so identities that became known in this frame reach the shell in the
    // same frame.
    for (const auto& update : managers.voices->take_identity_updates()) {
        // The editor's part keeps the identity its editor reports; the worker that read this one has let go.
        if (managers.editor->held_part() == update.part ||
            (managers.editor_voice && managers.editor_voice->part == update.part)) {
            continue;
        }
        (void)shell_ns::apply_dedicated_instrument_identity_result(shell, update.part, update.generation,
                                                                   update.state_hash, program_read(update.programs));
    }
    const voices::RackTickSession session{coordinator->voice_session(), coordinator->rack_dispatch_session()};
    // The document is built only now, so it reflects the identities just written to the shell.
    voices::tick_with_catalog(managers.racks, *coordinator, rack_document(shell, managers), *managers.voices,
                              managers.catalog, session);
    for (auto& notice : managers.racks.take_notices()) {
        quova_app_control::document::push_file_notice(*app.documents, std::move(notice));
    }
    // The view is built again because the rack tick can change the shell through the document's
    // callbacks. The installed racks are likewise read after that tick, so a worker installed in
    // this frame is included at once.
    managers.voices->sync_channel_contexts(voice_shell_view(shell, rows, frozen), installed_racks(managers.racks));
}

void apply_catalog_updates(NativeApp& app) {
    if (!app.managers) {
        return;
    }
    auto& managers = *app.managers;
    // The racks take in the updates even without settings; only the rebuild of the enabled list
    // needs them, and it is skipped when nothing changed.
    if (managers.racks.apply_catalog_updates(managers.catalog) && app.settings) {
        managers.enabled.rebuild(managers.catalog, app.settings->plugin_preferences);
    }
}

void tick_telemetry(NativeApp& app, std::chrono::steady_clock::time_point now) {
    if (!app.managers) {
        return;
    }
    auto& managers = *app.managers;
    // The first call always samples. After a sample at 1000 ms, a call at 1249 ms returns here and
    // one at 1250 ms samples again.
    if (managers.telemetry_sampled && now - *managers.telemetry_sampled < kTelemetryInterval) {
        return;
    }
    managers.telemetry_sampled = now;
    const auto* coordinator = dynamic_cast<const quova_app_playback::AppAudio*>(app.audio.get());
    // A new snapshot replaces the pointer instead of being written into the old object, so whoever
    // still holds the previous one keeps consistent numbers.
    managers.audio_telemetry = coordinator && coordinator->backend()
                                   ? std::make_shared<const quova_audio::backend_telemetry::AudioTelemetrySnapshot>(
                                         coordinator->backend()->telemetry_snapshot())
                                   : std::make_shared<const quova_audio::backend_telemetry::AudioTelemetrySnapshot>();
    // Without a voice manager the previous voice snapshot stays in place.
    if (managers.voices) {
        managers.voice_telemetry =
            std::make_shared<const voices::VoiceTelemetrySnapshot>(managers.voices->telemetry_snapshot());
    }
}

// Does the same as open_live_voice, but also tolerates managers without a voice manager.
void reopen_live_voice(NativeApp& app, std::size_t part) {
    if (!app.managers || !app.managers->voices) {
        return;
    }
    std::vector<voices::PartRow> rows;
    std::set<std::size_t> frozen;
    app.managers->voices->open_from_routing(part, voice_shell_view(app.view->shell, rows, frozen));
}

std::optional<std::string> plugin_worker_phase_text(const AudioManagers& managers,
                                                    std::chrono::steady_clock::time_point now) {
    // The first text found wins, so a part's own worker is mentioned only when no rack has
    // anything to report.
    if (auto rack = managers.racks.first_phase_status_text(now)) {
        return rack;
    }
    return managers.voices ? managers.voices->first_opening_phase_status_text(now) : std::nullopt;
}

}  // namespace quova_app_frame
