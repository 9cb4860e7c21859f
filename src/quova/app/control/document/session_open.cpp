/*
 * Opens a saved session in two stages. The worker stage loads the file, compiles its source,
 * rebuilds racks and parked banks, computes freeze signatures and reads the pane state, checking
 * the cancel flag between steps and touching no shell, so a cancelled or failed open leaves the
 * running program as it was. The apply stage moves that bundle into the documents and the host's
 * shell. Its order matters: the document goes in first, the mix, racks and settings are laid over
 * it, the history is replaced, and only then is the clean baseline taken.
 */
#include "quova/app/control/document/session_open.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quova/app/assistant/state.h"
#include "quova/app/control/document/edit.h"
#include "quova/app/control/document/open.h"
#include "quova/app/control/document/save.h"
#include "quova/app/playback/rack_render_midi.h"
#include "quova/app/session_file/rack_conversion.h"
#include "quova/app/session_file/reader.h"
#include "quova/app/session_file/session_rows.h"
#include "quova/app/shell/effect_slots.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/rack_identities.h"
#include "quova/app/shell/rack_presets.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/i18n.h"
#include "quova/performer/style.h"

namespace quova_app_control::document {

namespace {

// Values outside 0 to 1 are pulled to the nearer end, so 1.7 becomes 1.0. NaN would pass through
// std::clamp unchanged, so a value that is not finite yields the current one instead; infinity
// therefore keeps the current level too and does not become 1.0.
float clamp_unit(float value, float current) {
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : current;
}

// Neighbouring floats between 0 and 1 lie at most 2^-24 apart, so a single rounding step does not
// count as a change.
bool differs(float a, float b) {
    return std::fabs(a - b) > 1.1920929e-7f;  // 2^-23
}

// Rows and parts are paired by position and the loop ends with the shorter list. With three rows
// and five parts, parts 3 and 4 keep what the document install gave them; surplus rows are
// ignored.
void restore_tracks(quova_app_shell::ShellState& shell, const std::vector<quova_app_session_file::TrackRow>& rows) {
    for (std::size_t i = 0; i < rows.size() && i < shell.parts.size(); ++i) {
        quova_app_shell::set_part_gain(shell, i, rows[i].gain);
        quova_app_shell::set_part_pan(shell, i, rows[i].pan);
        // Controls are looked up by part number, not by index, because a part may have no entry
        // yet.
        auto it = std::find_if(shell.track_controls.begin(), shell.track_controls.end(),
                               [i](const auto& e) { return e.part == i; });
        if (it == shell.track_controls.end()) {
            // Inserting may invalidate the old iterator, so the returned one must be used for the
            // write below.
            it = shell.track_controls.insert(shell.track_controls.end(), quova_app_shell::TrackControlEntry{i, {}});
        }
        it->controls = {rows[i].mute, rows[i].solo};
        shell.changed = true;
    }
}

// Each setting is compared before it is written, so the changed flag and the generation counters
// move only when the file really differs from the shell.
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
    // A file without an override leaves this empty, which clears an override the shell still
    // holds. A stored one is held to 20 to 300, so 10 becomes 20 and 400 becomes 300.
    std::optional<std::uint32_t> tempo;
    if (s.playback_tempo_override_bpm) {
        tempo = std::clamp<std::uint32_t>(*s.playback_tempo_override_bpm, 20, 300);
    }
    if (tempo != shell.tempo_override_bpm) {
        shell.tempo_override_bpm = tempo;
        ++shell.tempo_generation;
        shell.changed = true;
    }
    // The switch and the level share one generation, so a change to both counts as a single step.
    float level = clamp_unit(s.metronome_level, shell.metronome_level);
    if (shell.metronome_enabled != s.metronome_enabled || differs(level, shell.metronome_level)) {
        shell.metronome_enabled = s.metronome_enabled;
        shell.metronome_level = level;
        ++shell.metronome_generation;
        shell.changed = true;
    }
    // An unknown style name leaves the shell's style alone. A known one is stored as the table's
    // own spelling, so a synonym in the file does not register as a different style.
    if (auto style = playback_style_from_name(s.style); style && shell.playback_style != kPlaybackStyleNames[*style]) {
        shell.playback_style = std::string(kPlaybackStyleNames[*style]);
        shell.changed = true;
    }
    // Only an upper bound is needed, since the stored percentages are unsigned.
    auto swing = std::min<std::uint8_t>(s.swing_percent, 100);
    auto expression = std::min<std::uint8_t>(s.expression_percent, 100);
    if (shell.swing_percent != swing || shell.expression_percent != expression) {
        shell.swing_percent = swing;
        shell.expression_percent = expression;
        shell.changed = true;
    }
    const auto flags = interpretation_from_text(s.interpretation);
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
    // TRY returns the error at once, cancellation included, so a caller receives either the
    // complete set of racks or none of it.
    auto racks = TRY(sf::prepare_snapshot_instrument_racks(snapshot, cancel));
    auto parked = TRY(sf::prepare_snapshot_parked_banks(snapshot, cancel));
    auto extras = sf::session_rack_extras(snapshot);
    std::map<quova_app_racks::RackId, base::JsonValue> identities;
    std::map<quova_app_racks::RackId, quova_app_presets::RackPreset> presets;
    // emplace keeps the first entry for an id. The extras are passed before the parked banks, so
    // an id found in both keeps the identity and preset from the extras.
    auto keep = [&](auto& identity_list, auto& preset_list) {
        for (auto& [id, identity] : identity_list) {
            identities.emplace(id, std::move(identity));
        }
        for (auto& [id, row] : preset_list) {
            // A preset row that cannot be converted is dropped without failing the open; its rack
            // just has no preset entry.
            if (auto preset = sf::preset_from_row(row)) {
                presets.emplace(id, std::move(*preset));
            }
        }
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
    // Keyed by track position, with entries only for frozen tracks: if tracks 0 and 2 of three are
    // frozen, the keys are 0 and 2.
    std::map<std::size_t, sf::FreezeRow> part_freezes;
    for (std::size_t i = 0; i < snapshot.tracks.size(); ++i) {
        if (snapshot.tracks[i].freeze) {
            part_freezes.emplace(i, *snapshot.tracks[i].freeze);
        }
    }
    out.part_freezes = shared(std::move(part_freezes));
    std::map<quova_app_racks::RackId, sf::RackFreezeManifestRow> rack_freezes;
    for (auto& [id, manifest] : extras.freezes) {
        rack_freezes.emplace(id, std::move(manifest));
    }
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
    // Callers index kPlaybackStyleNames with this number, so that table has to stay in the order
    // of the style enum's values.
    return static_cast<std::size_t>(*style);
}

SessionOpenWorkerOutcome prepare_session_open(const std::filesystem::path& path,
                                              const std::shared_ptr<const std::atomic<bool>>& cancel) {
    auto loaded = quova_app_session_file::load_qsn_cancellable_with_limits(path, cancel, {});
    if (!loaded) {
        // A cancelled load also arrives as an error. It is told apart here so that a cancelled
        // open is not reported as a failure with a message.
        if (loaded.error().kind == quova_app_session_file::SessionErrorKind::Cancelled) {
            return {SessionOpenWorkerOutcome::Cancelled{}};
        }
        return {SessionOpenWorkerOutcome::Failed{loaded.error().message()}};
    }
    if (cancel->load(std::memory_order_relaxed)) {
        return {SessionOpenWorkerOutcome::Cancelled{}};
    }
    // Any format text other than exactly "musicxml" is taken as ABC.
    auto kind = loaded->source_format == "musicxml" ? model::SourceKind::MusicXml : model::SourceKind::Abc;
    // The first revision row only when the file keeps no history of its own.
    std::optional<std::string_view> origin;
    if (loaded->history.empty()) {
        origin = "import";
    }
    PreparedRackFreezeRows freeze_rows;
    freeze_rows.source_hash = quova_app_session_file::source_hash(loaded->source);
    freeze_rows.manifests = quova_app_session_file::session_rack_extras(*loaded).freezes;
    // The source is copied, not moved, because the loaded snapshot is still read for the racks,
    // signatures and pane state and is itself handed over at the end. Its revision starts at 1.
    auto document = PreparedDocument::from_source(model::SourceDocument{loaded->source, 1, kind}, origin);
    if (cancel->load(std::memory_order_relaxed)) {
        return {SessionOpenWorkerOutcome::Cancelled{}};
    }
    auto racks = prepare_session_racks(*loaded, cancel);
    if (!racks) {
        if (racks.error().kind == quova_app_session_file::SessionErrorKind::Cancelled) {
            return {SessionOpenWorkerOutcome::Cancelled{}};
        }
        return {SessionOpenWorkerOutcome::Failed{racks.error().message()}};
    }
    prepare_rack_freeze_midi_signatures(freeze_rows, *loaded, document,
                                        racks->racks ? *racks->racks : quova_app_shell::RackList{}, *cancel);
    // The signature step returns early on cancellation and may leave a partial list. This check
    // has to follow it directly, so that such a list never reaches a prepared session.
    if (cancel->load(std::memory_order_relaxed)) {
        return {SessionOpenWorkerOutcome::Cancelled{}};
    }
    auto ui = prepare_session_ui(*loaded);
    if (cancel->load(std::memory_order_relaxed)) {
        return {SessionOpenWorkerOutcome::Cancelled{}};
    }
    // The snapshot is moved only here, after the last step that reads it.
    return {SessionOpenWorkerOutcome::Prepared{std::make_unique<PreparedOpen>(PreparedOpen{PreparedSession{
        std::move(document), std::move(*loaded), std::move(*racks), std::move(freeze_rows), std::move(ui)}})}};
}

// Swing, expression and the interpretation switches go through the same limits and parser as in
// restore_meta, so the signatures describe the settings the shell will hold once the session is
// applied. A style name that is not recognised falls back to the prepared document's style.
void prepare_rack_freeze_midi_signatures(PreparedRackFreezeRows& rows,
                                         const quova_app_session_file::SessionSnapshot& snapshot,
                                         const PreparedDocument& document, const quova_app_shell::RackList& racks,
                                         const std::atomic<bool>& cancel) {
    // The humanisation the file was saved with, as playback would shape the score now.
    std::string_view style = document.shell.playback_style;
    if (auto index = playback_style_from_name(snapshot.style)) {
        style = kPlaybackStyleNames[*index];
    }
    const auto layers = interpretation_from_text(snapshot.interpretation);
    const auto humanization =
        quova_app_playback::humanization_of(style, std::min<std::uint8_t>(snapshot.swing_percent, 100),
                                            std::min<std::uint8_t>(snapshot.expression_percent, 100), layers);
    const auto& musicxml = document.shell.musicxml_text;
    for (const auto& [id, manifest] : rows.manifests) {
        if (cancel.load(std::memory_order_relaxed)) {
            return;
        }
        auto rack = std::find_if(racks.begin(), racks.end(), [id](const auto& r) { return r.id == id; });
        // A manifest may name a rack that is not in the list, and a source that did not compile
        // may have no MusicXML. Either way there is nothing to render, and the test also guards
        // the dereference below.
        if (rack == racks.end() || !musicxml) {
            continue;
        }
        auto signatures = quova_app_playback::rack_midi_signatures_for_render(*musicxml, humanization, *rack);
        // An empty result is treated like a failed one: the rack gets no row, so a row that exists
        // always holds signatures.
        if (signatures && !signatures->empty()) {
            rows.signatures.emplace_back(id, std::move(*signatures));
        }
    }
}

PreparedSessionUi prepare_session_ui(const quova_app_session_file::SessionSnapshot& snapshot) {
    PreparedSessionUi ui;
    ui.conversations = quova_app_session_file::restored_conversations(snapshot.conversations);
    // Without a stored layout this field stays unset, and applying the session then leaves the
    // host's layout alone.
    if (snapshot.layout) {
        ui.layout = quova_app_shell::panels::layout_from_json(*snapshot.layout);
    }
    ui.active_vovidar_conversation = snapshot.active_vovidar_conversation;
    return ui;
}

// "110111111" turns off only the third switch. "11011" is too short and "11x111111" has a foreign
// character, so both give nine switches on; a malformed text is never applied in part.
std::array<bool, 9> interpretation_from_text(std::string_view text) {
    std::array<bool, 9> flags;
    flags.fill(true);
    bool well_formed =
        text.size() == 9 && std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '1'; });
    if (well_formed) {
        for (std::size_t i = 0; i < 9; ++i) {
            flags[i] = text[i] == '1';
        }
    }
    return flags;
}

namespace {

// Parked banks this version could not read stay in the file; new racks are numbered above every identity they
// name, so that writing them back never makes two racks one.
void keep_unreadable_parked_banks(Documents& d, quova_app_shell::ShellState& shell) {
    if (!d.racks.unreadable_parked || d.racks.unreadable_parked->empty()) {
        return;
    }
    // Stays empty when none of the unreadable texts names an id, which is different from having
    // found id 0.
    std::optional<std::uint64_t> largest;
    for (const auto& text : *d.racks.unreadable_parked) {
        for (auto id : quova_app_session_file::raw_parked_rack_ids(text)) {
            largest = std::max(largest.value_or(0), id);
        }
    }
    // With a next id of 4 and a largest stored id of 9, numbering continues at 10; a next id of 12
    // stays 12. The largest 64-bit value is excluded because adding one would wrap to 0, and a
    // next id of 0 is left as it is.
    if (largest && shell.next_rack_id != 0 && *largest != std::numeric_limits<std::uint64_t>::max()) {
        shell.next_rack_id = std::max<quova_app_racks::RackId>(shell.next_rack_id, *largest + 1);
    }
    push_file_notice(d, quova_app_support::i18n::tr_fmt("{} parked instrument(s) in this session could not be read. "
                                                        "They stay in the file unchanged, but this version cannot "
                                                        "restore them.",
                                                        {std::to_string(d.racks.unreadable_parked->size())}));
}

// The shell takes over the racks, parked banks, effects, verified identities and presets the session held; from
// here on they are edited there and saved from there.
void install_session_instruments(Documents& d, DocumentHost& host, const SessionRacks& racks) {
    auto& shell = host.shell();
    // The session's lists are shared and const, so the shell gets copies. Active and parked banks
    // are normalised together before they are installed, and the racks go in ahead of the
    // identities and presets, which refer to them by id.
    auto active = racks.racks ? *racks.racks : quova_app_shell::RackList{};
    auto parked = racks.parked ? *racks.parked : quova_app_shell::RackList{};
    (void)quova_app_racks::normalize_bank_meta(active, parked, host.bank_admission_rule());
    quova_app_shell::install_session_racks(shell, std::move(active), std::move(parked));
    surface_bank_notices(d, shell);
    if (racks.effects) {
        // Effect chains that cannot be installed cost only a notice; the rest of the session is
        // still restored.
        if (auto installed = quova_app_shell::install_effects(shell, *racks.effects); !installed) {
            push_file_notice(
                d, quova_app_support::i18n::tr_fmt("Could not restore effect chains: {}", {installed.error()}));
        }
    }
    if (racks.identities) {
        std::vector<std::pair<quova_app_racks::RackId, quova_app_racks::PersistedVerifiedInstrumentIdentity>> records;
        for (const auto& [id, evidence] : *racks.identities) {
            // An identity record that cannot be read is left out, and its rack is installed
            // without one.
            if (auto record = quova_app_racks::read_persisted_identity(evidence)) {
                records.emplace_back(id, std::move(*record));
            }
        }
        quova_app_shell::install_persisted_rack_instrument_identities(shell, std::move(records));
    }
    if (racks.presets) {
        const std::vector<std::pair<quova_app_racks::RackId, quova_app_presets::RackPreset>> presets(
            racks.presets->begin(), racks.presets->end());
        quova_app_shell::install_persisted_rack_presets(shell, presets);
    }
}

}  // namespace

void apply_prepared_session_snapshot(Documents& d, DocumentHost& host, PreparedSession session,
                                     std::optional<std::filesystem::path> path) {
    auto snapshot = std::move(session.snapshot);
    // The path is passed as a copy because it is needed again below.
    install_prepared_document(d, host, std::move(session.document), path);
    // This must come before the parked banks and instruments are handled, since both steps read
    // from d.racks.
    d.racks = std::move(session.racks);
    auto& shell = host.shell();
    host.forget_editor_part_instruments();
    // Frozen flags left from the previous document would otherwise apply to the new parts. The
    // generation moves only if something was frozen; the session's own freezes are handed to the
    // host at the end.
    if (!quova_app_shell::frozen_parts(shell).empty()) {
        std::fill(shell.part_frozen.begin(), shell.part_frozen.end(), false);
        ++shell.frozen_generation;
    }
    restore_tracks(shell, snapshot.tracks);
    keep_unreadable_parked_banks(d, shell);
    install_session_instruments(d, host, d.racks);
    restore_meta(shell, snapshot);
    // The host may have no assistant, and a session without conversations leaves the current ones
    // in place.
    if (auto* vovidar = host.vovidar(); vovidar && !session.ui.conversations.empty()) {
        vovidar->restore_conversations(std::move(session.ui.conversations), session.ui.active_vovidar_conversation);
    }
    if (session.ui.layout) {
        host.install_layout(std::move(*session.ui.layout));
    }
    // A file without history keeps the "import" row the document install made; otherwise the
    // stored rows replace it entirely.
    if (!snapshot.history.empty()) {
        auto rows = std::make_shared<HistoryRows>();
        for (auto& row : snapshot.history) {
            // Negative revisions become 0 first, as a direct cast would turn -1 into the largest
            // unsigned value.
            rows->push_back({static_cast<std::uint64_t>(std::max<std::int64_t>(row.rev, 0)), row.ts,
                             std::move(row.origin), std::move(row.text)});
        }
        // The old list is the install's: it holds at most the one first row, small enough to drop here.
        d.history = std::move(rows);
    }
    sync_history_to_shell(d, host);
    d.document.path = path;
    // Taken after the restores above, so the changes they made to the shell do not make the
    // freshly opened session look edited.
    take_clean_baseline(d, host);
    // Freezes are passed on only when the session has a path, which the host receives along with
    // the part and rack rows.
    if (path && d.racks.part_freezes) {
        host.session_freezes_opened(*path, *d.racks.part_freezes, session.freeze_rows);
    }
    host.request_redraw();
}

}  // namespace quova_app_control::document
