#include "quova/app/control/document/session_open.h"

#include <algorithm>
#include <cmath>

#include "quova/app/control/document/edit.h"
#include "quova/app/control/document/open.h"
#include "quova/app/control/document/save.h"
#include "quova/app/session_file/rack_conversion.h"
#include "quova/app/session_file/reader.h"
#include "quova/app/session_file/session_rows.h"
#include "quova/app/shell/effect_slots.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/rack_presets.h"
#include "quova/app/shell/track_controls.h"
#include "quova/performer/style.h"

namespace quova_app_control::document {

namespace {

float clamp_unit(float value, float current) {
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : current;
}

bool differs(float a, float b) {
    return std::fabs(a - b) > 1.1920929e-7f;  // 2^-23
}

void restore_tracks(quova_app_shell::ShellState& shell, const std::vector<quova_app_session_file::TrackRow>& rows) {
    for (std::size_t i = 0; i < rows.size() && i < shell.parts.size(); ++i) {
        quova_app_shell::set_part_gain(shell, i, rows[i].gain);
        quova_app_shell::set_part_pan(shell, i, rows[i].pan);
        auto it = std::find_if(shell.track_controls.begin(), shell.track_controls.end(),
                               [i](const auto& e) { return e.part == i; });
        if (it == shell.track_controls.end())
            it = shell.track_controls.insert(shell.track_controls.end(), quova_app_shell::TrackControlEntry{i, {}});
        it->controls = {rows[i].mute, rows[i].solo};
        shell.changed = true;
    }
}

void restore_meta(quova_app_shell::ShellState& shell, const quova_app_session_file::SessionSnapshot& s) {
    float volume = clamp_unit(s.master_volume, shell.master_volume);
    if (differs(volume, shell.master_volume)) {
        shell.master_volume = volume;
        shell.changed = true;
    }
    if (shell.reverb != s.reverb || shell.loop_enabled != s.loop_enabled) {
        shell.reverb = s.reverb;
        shell.loop_enabled = s.loop_enabled;
        shell.changed = true;
    }
    std::optional<std::uint32_t> tempo;
    if (s.playback_tempo_override_bpm)
        tempo = std::clamp<std::uint32_t>(*s.playback_tempo_override_bpm, 20, 300);
    if (tempo != shell.tempo_override_bpm) {
        shell.tempo_override_bpm = tempo;
        ++shell.tempo_generation;
        shell.changed = true;
    }
    float level = clamp_unit(s.metronome_level, shell.metronome_level);
    if (shell.metronome_enabled != s.metronome_enabled || differs(level, shell.metronome_level)) {
        shell.metronome_enabled = s.metronome_enabled;
        shell.metronome_level = level;
        ++shell.metronome_generation;
        shell.changed = true;
    }
    if (auto style = playback_style_from_name(s.style); style && shell.playback_style != kPlaybackStyleNames[*style]) {
        shell.playback_style = std::string(kPlaybackStyleNames[*style]);
        shell.changed = true;
    }
    auto swing = std::min<std::uint8_t>(s.swing_percent, 100);
    auto expression = std::min<std::uint8_t>(s.expression_percent, 100);
    if (shell.swing_percent != swing || shell.expression_percent != expression) {
        shell.swing_percent = swing;
        shell.expression_percent = expression;
        shell.changed = true;
    }
    std::array<bool, 9> flags;
    flags.fill(true);
    bool well_formed = s.interpretation.size() == 9 && std::all_of(s.interpretation.begin(), s.interpretation.end(),
                                                                   [](char c) { return c == '0' || c == '1'; });
    if (well_formed)
        for (std::size_t i = 0; i < 9; ++i)
            flags[i] = s.interpretation[i] == '1';
    if (shell.interpretation != flags) {
        shell.interpretation = flags;
        shell.changed = true;
    }
}

template <class T>
std::shared_ptr<const T> shared(T value) {
    return std::make_shared<const T>(std::move(value));
}

// The racks and parked banks rebuilt from the rows, with the identities and presets the rows carry.
quova_app_session_file::SessionResult<SessionRacks> prepare_session_racks(
    const quova_app_session_file::SessionSnapshot& snapshot, const std::shared_ptr<const std::atomic<bool>>& cancel) {
    namespace sf = quova_app_session_file;
    auto racks = TRY(sf::prepare_snapshot_instrument_racks(snapshot, cancel));
    auto parked = TRY(sf::prepare_snapshot_parked_banks(snapshot, cancel));
    auto extras = sf::session_rack_extras(snapshot);
    std::map<quova_app_racks::RackId, base::JsonValue> identities;
    std::map<quova_app_racks::RackId, quova_app_presets::RackPreset> presets;
    auto keep = [&](auto& identity_list, auto& preset_list) {
        for (auto& [id, identity] : identity_list)
            identities.emplace(id, std::move(identity));
        for (auto& [id, row] : preset_list)
            if (auto preset = sf::preset_from_row(row))
                presets.emplace(id, std::move(*preset));
    };
    keep(extras.identities, extras.presets);
    keep(parked.identities, parked.presets);
    SessionRacks out;
    out.racks = shared(std::move(racks));
    out.parked = shared(std::move(parked.racks));
    out.unreadable_parked = shared(std::move(parked.unreadable));
    out.effects = shared(snapshot.effects);
    out.identities = shared(std::move(identities));
    out.presets = shared(std::move(presets));
    std::map<std::size_t, sf::FreezeRow> part_freezes;
    for (std::size_t i = 0; i < snapshot.tracks.size(); ++i)
        if (snapshot.tracks[i].freeze)
            part_freezes.emplace(i, *snapshot.tracks[i].freeze);
    out.part_freezes = shared(std::move(part_freezes));
    std::map<quova_app_racks::RackId, sf::RackFreezeManifestRow> rack_freezes;
    for (auto& [id, manifest] : extras.freezes)
        rack_freezes.emplace(id, std::move(manifest));
    out.rack_freezes = shared(std::move(rack_freezes));
    return out;
}

}  // namespace

std::optional<std::size_t> playback_style_from_name(std::string_view name) {
    // The shell's style index is the style's stored byte.
    auto style = quova_performer::style::from_name(name);
    if (!style) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*style);
}

SessionOpenWorkerOutcome prepare_session_open(const std::filesystem::path& path,
                                              const std::shared_ptr<const std::atomic<bool>>& cancel) {
    auto loaded = quova_app_session_file::load_qsn_cancellable_with_limits(path, cancel, {});
    if (!loaded) {
        if (loaded.error().kind == quova_app_session_file::SessionErrorKind::Cancelled)
            return {SessionOpenWorkerOutcome::Cancelled{}};
        return {SessionOpenWorkerOutcome::Failed{loaded.error().message()}};
    }
    if (cancel->load(std::memory_order_relaxed))
        return {SessionOpenWorkerOutcome::Cancelled{}};
    auto kind = loaded->source_format == "musicxml" ? model::SourceKind::MusicXml : model::SourceKind::Abc;
    // The first revision row only when the file keeps no history of its own.
    std::optional<std::string_view> origin;
    if (loaded->history.empty())
        origin = "import";
    PreparedRackFreezeRows freeze_rows;
    freeze_rows.source_hash = quova_app_session_file::source_hash(loaded->source);
    freeze_rows.manifests = quova_app_session_file::session_rack_extras(*loaded).freezes;
    auto document = PreparedDocument::from_source(model::SourceDocument{loaded->source, 1, kind}, origin);
    if (cancel->load(std::memory_order_relaxed))
        return {SessionOpenWorkerOutcome::Cancelled{}};
    auto racks = prepare_session_racks(*loaded, cancel);
    if (!racks) {
        if (racks.error().kind == quova_app_session_file::SessionErrorKind::Cancelled)
            return {SessionOpenWorkerOutcome::Cancelled{}};
        return {SessionOpenWorkerOutcome::Failed{racks.error().message()}};
    }
    if (cancel->load(std::memory_order_relaxed))
        return {SessionOpenWorkerOutcome::Cancelled{}};
    return {SessionOpenWorkerOutcome::Prepared{std::make_unique<PreparedOpen>(PreparedOpen{
        PreparedSession{std::move(document), std::move(*loaded), std::move(*racks), std::move(freeze_rows)}})}};
}

namespace {

// The shell takes over the racks, parked banks, presets and effects the session held; from here on they are
// edited there and saved from there.
void install_session_instruments(quova_app_shell::ShellState& shell, const SessionRacks& racks) {
    quova_app_shell::install_session_racks(shell, racks.racks ? *racks.racks : quova_app_shell::RackList{},
                                           racks.parked ? *racks.parked : quova_app_shell::RackList{});
    if (racks.presets) {
        const std::vector<std::pair<quova_app_racks::RackId, quova_app_presets::RackPreset>> presets(
            racks.presets->begin(), racks.presets->end());
        quova_app_shell::install_persisted_rack_presets(shell, presets);
    }
    // A graph the session file held was checked when it was read.
    if (racks.effects)
        (void)quova_app_shell::install_effects(shell, *racks.effects);
}

}  // namespace

void apply_prepared_session_snapshot(Documents& d, DocumentHost& host, PreparedSession session,
                                     std::optional<std::filesystem::path> path) {
    auto snapshot = std::move(session.snapshot);
    install_prepared_document(d, host, std::move(session.document), path);
    d.racks = std::move(session.racks);
    auto& shell = host.shell();
    install_session_instruments(shell, d.racks);
    restore_tracks(shell, snapshot.tracks);
    restore_meta(shell, snapshot);
    if (snapshot.layout)
        host.install_layout_json(*snapshot.layout);
    if (!snapshot.conversations.empty()) {
        d.conversations = std::move(snapshot.conversations);
        d.active_conversation = snapshot.active_vovidar_conversation;
    }
    if (!snapshot.history.empty()) {
        auto rows = std::make_shared<HistoryRows>();
        for (auto& row : snapshot.history)
            rows->push_back({static_cast<std::uint64_t>(std::max<std::int64_t>(row.rev, 0)), row.ts,
                             std::move(row.origin), std::move(row.text)});
        // The old list is the install's: it holds at most the one first row, small enough to drop here.
        d.history = std::move(rows);
    }
    sync_history_to_shell(d, host);
    d.document.path = path;
    take_clean_baseline(d, shell);
    if (path && d.racks.part_freezes)
        host.session_freezes_opened(*path, *d.racks.part_freezes);
    host.request_redraw();
}

}  // namespace quova_app_control::document
