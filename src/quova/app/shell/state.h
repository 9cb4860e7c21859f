// The UI-side model of the open document that every pane reads and edits during a frame: part rows and their
// mix, the transport and playhead, the source panel, the document's playback settings, the view state of the
// panes, meters, and the generation counters through which the audio side notices what changed. Operations
// compare before they write; a visible or saved change raises `changed`, a change other parts act on moves a
// generation counter. The operations are in the topic headers beside this one.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quova/app/catalog/plugin_catalog.h"
#include "quova/app/presets/rack_preset.h"
#include "quova/app/racks/instrument_identity.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/shell/panes.h"
#include "quova/app/shell/source_panel.h"
#include "quova/app/shell/studio_view.h"
#include "quova/app/shell/transport.h"
#include "quova/audio/fx.h"
#include "quova/score/selection.h"
#include "quova/ui/widgets/meter.h"

namespace quova_app_shell {

struct StaffLane {
    std::string name;
    std::uint64_t value = 0;
    bool operator==(const StaffLane&) const = default;
};

/// One part of the score as the studio projection gives it.
struct PartRow {
    std::string name;
    /// The score's number of the part; rows resized by hand keep their height under it.
    std::uint64_t id = 0;
    std::vector<StaffLane> lanes;
    std::optional<std::string> secondary_label;
    /// The stable name by which per-part state finds the part again after the part list changed.
    std::optional<std::string> voice_key;
    /// The instrument the score names for the part, its General MIDI program name and the part's own MIDI
    /// channel there (1 to 16).
    std::optional<std::string> instrument_name;
    std::optional<std::string> program_name;
    std::optional<std::uint8_t> score_channel;
    std::uint32_t color = 0;
    std::uint32_t lane_weight = 0;
    std::array<std::uint8_t, 2> flags{};
    bool operator==(const PartRow&) const = default;
};

struct TrackControls {
    bool mute = false;
    bool solo = false;
    bool operator==(const TrackControls&) const = default;
};
struct TrackControlEntry {
    std::size_t part = 0;
    TrackControls controls;
    bool operator==(const TrackControlEntry&) const = default;
};

struct PartMix {
    float gain = 1;
    float pan = 0;
    bool operator==(const PartMix&) const = default;
};

/// The settings of a part that left the score, waiting for its voice to come back.
struct ParkedPartState {
    std::string voice_key;
    quova_audio::fx::EffectChain chain;
    float gain = 1;
    float pan = 0;
    bool mute = false;
    bool solo = false;
    bool operator==(const ParkedPartState&) const = default;
};
constexpr std::size_t kMaxParkedParts = 64;

/// What the Effects window shows: the master chain or one part's chain.
struct EffectTarget {
    enum class Kind : std::uint8_t { Master, Part };
    Kind kind = Kind::Master;
    std::size_t part = 0;
    bool operator==(const EffectTarget&) const = default;
};

/// The Effects window's state: which chain it edits (none while it is closed), its search and category, and what
/// the application reports of the chain: the slots that faulted in the running graph, the last failure, and
/// whether a change of the chain is being applied.
struct EffectsUi {
    std::optional<EffectTarget> target;
    std::string query;
    std::vector<std::uint64_t> faulted;
    std::optional<std::string> notice;
    bool busy = false;
    /// None shows every category.
    std::optional<quova_app_catalog::EffectCategory> category;
    bool operator==(const EffectsUi&) const = default;
};

/// Transport states; others are paused states the transport bar defines.
enum class Transport : std::uint8_t { Stopped = 0, Playing = 1, Paused = 2 };

using RackList = std::vector<quova_app_racks::InstrumentRack>;
using SharedRacks = std::shared_ptr<const RackList>;
using PartInstruments = std::vector<std::optional<quova_app_racks::PartInstrument>>;
using RackIdentities = std::map<quova_app_racks::RackId, quova_app_racks::RackInstrumentIdentity>;
using RackPresets = std::map<quova_app_racks::RackId, quova_app_presets::RackPreset>;

using MeterChannel = quova_ui::widgets::meter::MeterChannel;
/// A meter at rest: level and peak at -60 dB, the peak long released.
constexpr MeterChannel kRestingMeter{-60, -60, 1.5f};

/// The meters of one rack return, stamped with the meter pass that last saw it.
struct RackReturnMeterEntry {
    MeterChannel left = kRestingMeter;
    MeterChannel right = kRestingMeter;
    std::uint64_t epoch = 0;
};

struct ShellState {
    // ---- parts
    std::vector<PartRow> parts;
    /// The revision of the projection the rows were built from.
    std::uint64_t projection_revision = 0;
    std::vector<PartMix> part_mix;
    std::vector<TrackControlEntry> track_controls;
    std::vector<ParkedPartState> parked_parts;
    /// For each part before the last projection change, its index after it (none: the part left).
    std::vector<std::optional<std::size_t>> part_remap;
    std::vector<bool> part_frozen;
    std::vector<std::optional<std::uint8_t>> routed_part_channels;

    // ---- instruments: every part plays through the first rack that routes it; the lists are shared with the
    // audio side and saves, and replaced whole
    SharedRacks racks = std::make_shared<const RackList>();
    /// Racks whose voices left the score, oldest first, waiting for a voice with their key to come back.
    SharedRacks parked_racks = std::make_shared<const RackList>();
    std::shared_ptr<const PartInstruments> part_instruments = std::make_shared<const PartInstruments>();
    /// The lifecycle generation of each rack's running worker, set by the rack manager.
    std::map<quova_app_racks::RackId, std::uint64_t> rack_lifecycle_generations;
    std::shared_ptr<const RackIdentities> rack_identities = std::make_shared<const RackIdentities>();
    std::shared_ptr<const RackPresets> rack_presets = std::make_shared<const RackPresets>();
    /// Notices about racks for the musician, taken by the application as file notices.
    std::vector<std::string> rack_notices;
    /// The next rack and return identities; 0 when exhausted. Identities are never reused.
    quova_app_racks::RackId next_rack_id = 1;
    quova_app_racks::RackReturnId next_return_id = 1;
    /// The rack being frozen right now; the application sets it every frame.
    std::optional<quova_app_racks::RackId> freeze_lock;

    // ---- meters
    std::array<MeterChannel, 2> master_meter{kRestingMeter, kRestingMeter};
    std::vector<MeterChannel> part_meters;
    /// Left and right of each rack return, by rack and return.
    std::map<std::pair<quova_app_racks::RackId, quova_app_racks::RackReturnId>, RackReturnMeterEntry>
        rack_return_meters;
    /// Counts the meter passes; an entry that a pass did not reach belongs to a return that is gone.
    std::uint64_t meter_epoch = 0;

    // ---- transport and playhead
    Transport transport = Transport::Stopped;
    std::optional<std::uint64_t> natural_end_stop;
    std::vector<ElementIdentity> cursor_highlights;
    std::uint64_t cursor_tick = 0;
    double cursor_beats = 0;
    double playhead_beats = 0;
    std::optional<std::string> cached_transport_text;
    bool studio_follow_suspended = false;
    /// Show the playback cursor once while stopped (after a seek); the canvas and the timeline clear it.
    bool reveal_cursor_once = false;

    // ---- views
    panels::CenterView center_view = panels::CenterView::Page;
    StudioViewState studio_view;
    /// One-based; 0 when none is chosen. Set through `set_current_page`.
    std::uint32_t current_page = 1;
    /// The score page's pan offsets in points; `page_pan_y` is its vertical scroll, 0 at the top.
    float page_pan_x = 0;
    float page_pan_y = 0;
    /// The page was picked by hand (scrolled, dragged or navigated to): it neither turns with playback nor keeps
    /// the cursor in view until playback starts again, the playhead is rewound or another score is installed.
    bool page_user_scrolled = false;
    bool page_view_changed = false;

    // ---- source
    SourcePanelState source_panel;
    std::vector<SourceHistoryEntry> source_history;
    std::optional<HistoryNotice> history_notice;
    /// The document's source is MusicXML: its ABC view is derived and read-only.
    bool source_read_only = false;
    SourceTab source_tab = SourceTab::Editor;
    SourceView source_view = SourceView::Abc;
    /// The MusicXML text of the compiled document, shared with the score views; its revision changes whenever
    /// the text is replaced.
    std::shared_ptr<const std::string> musicxml_text = std::make_shared<const std::string>();
    std::uint64_t musicxml_revision = 1;
    /// The previous MusicXML text could not be retired yet; the replacement waits for a later sync.
    bool musicxml_retirement_pending = false;
    std::uint8_t meter_numerator = 4;
    std::uint8_t meter_denominator = 4;
    /// The effect chains play as configured: a play request need not wait for a preparation.
    bool effects_ready = true;
    /// Play was asked for while the effect chains were being prepared: it happens once their graph is installed.
    bool play_after_effects = false;
    /// Play was asked for while the score's sound was still being made: it starts once the sound is ready, or the
    /// status bar says why it cannot.
    bool play_when_ready = false;

    // ---- effects
    /// The Effects window.
    EffectsUi effects_ui;
    /// The current score selection; the shell keeps it for the assistant and never looks inside it.
    std::optional<quova_score::selection::Selection> selection;
    /// The document's effect chains, shared with the audio side and saves; replaced whole, never edited in place.
    std::shared_ptr<const quova_audio::fx::EffectGraphConfig> effects =
        std::make_shared<const quova_audio::fx::EffectGraphConfig>();
    /// The next slot identity; identities are never reused, and the largest value is never handed out.
    std::uint64_t next_effect_id = 1;

    // ---- document settings
    std::optional<std::uint32_t> tempo_override_bpm;
    std::uint32_t score_tempo_bpm = 120;
    float metronome_level = 0.7f;
    float master_volume = 0.32f;
    std::uint8_t swing_percent = 100;
    std::uint8_t expression_percent = 100;
    bool loop_enabled = false;
    bool metronome_enabled = false;
    bool reverb = false;
    std::array<bool, 9> interpretation{true, true, true, true, true, true, true, true, true};
    std::string playback_style = "Default";

    // ---- counters
    std::uint64_t transport_generation = 0;
    std::uint64_t playhead_generation = 0;
    std::uint64_t part_remap_generation = 0;
    std::uint64_t routed_channels_generation = 0;
    std::uint64_t frozen_generation = 0;
    /// Moves when a freeze or unfreeze the musician asked for completes and so changes what a save stores; a freeze
    /// restored on open, dropped by an edit, failed or cancelled leaves it.
    std::uint64_t freeze_edit_generation = 0;
    std::uint64_t tempo_generation = 0;
    std::uint64_t metronome_generation = 0;
    std::uint64_t effects_generation = 0;
    /// Moves whenever the racks or parked racks are replaced.
    std::uint64_t rack_generation = 0;
    /// Moves when a rack's plug-in, members or returns change, not its mix.
    std::uint64_t routing_generation = 0;
    /// Moves when a part that had an instrument has none any more.
    std::uint64_t instrument_loss_generation = 0;

    /// Raised by every change that is visible or saved; the application reads and clears it.
    bool changed = false;
};

}  // namespace quova_app_shell
