// Everything a session document holds, as the writer takes it and the reader gives it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quova/app/session_file/rack_rows.h"
#include "quova/audio/fx.h"

namespace quova_app_session_file {

/// A part's own instrument, stored in its track row when the racks are all plain dedicated instruments.
struct PartInstrumentRow {
    std::string uid;
    std::string path;
    std::string state_b64;  // canonical base64
    friend bool operator==(const PartInstrumentRow&, const PartInstrumentRow&) = default;
};

/// What a part's frozen audio was rendered from and how it is stored.
struct FreezeRow {
    std::uint64_t source_revision = 0;
    std::string midi_engine_revision;
    std::string uid;
    std::string path;
    std::uint64_t state_hash = 0;
    std::uint64_t effects_hash = 0;
    std::string style;
    std::uint8_t swing_percent = 100;
    std::uint8_t expression_percent = 100;
    std::string layers;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    float peak_scale = 0.0f;
    std::uint64_t pcm_hash = 0;
    friend bool operator==(const FreezeRow&, const FreezeRow&) = default;
};

struct TrackRow {
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
    std::optional<PartInstrumentRow> instrument;
    std::optional<FreezeRow> freeze;
    friend bool operator==(const TrackRow&, const TrackRow&) = default;
};

struct SourceRevisionRow {
    std::int64_t rev = 0;
    std::int64_t ts = 0;
    std::string origin;
    std::string text;
    friend bool operator==(const SourceRevisionRow&, const SourceRevisionRow&) = default;
};

struct ChatRow {
    std::int64_t ts = 0;
    std::string role;  // "system", "user" or "assistant"
    std::string text;
    friend bool operator==(const ChatRow&, const ChatRow&) = default;
};

struct VovidarConversationRow {
    std::uint64_t id = 0;  // never 0
    std::string title;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::vector<ChatRow> chat;
    friend bool operator==(const VovidarConversationRow&, const VovidarConversationRow&) = default;
};

struct SessionSnapshot {
    std::string source;
    std::string title;
    std::string source_format;
    std::vector<SourceRevisionRow> history;
    std::vector<TrackRow> tracks;
    std::vector<InstrumentRackRow> parked_banks;
    std::vector<std::string> parked_banks_unreadable;
    quova_audio::fx::EffectGraphConfig effects;
    std::string style;
    std::string interpretation;
    std::vector<VovidarConversationRow> conversations;
    std::optional<std::vector<InstrumentRackRow>> instrument_racks;
    std::optional<std::string> layout;
    std::optional<std::uint32_t> playback_tempo_override_bpm;
    double playhead_beats = 0.0;
    std::uint64_t active_vovidar_conversation = 0;
    float master_volume = 1.0f;
    float metronome_level = 0.7f;
    bool reverb = false;
    bool loop_enabled = false;
    bool metronome_enabled = false;
    std::uint8_t swing_percent = 100;
    std::uint8_t expression_percent = 100;
    friend bool operator==(const SessionSnapshot&, const SessionSnapshot&) = default;
};

/// Swing or expression away from 100 anywhere: in the snapshot, a frozen track or a rack's freeze manifest.
[[nodiscard]] bool snapshot_uses_performance_schema(const SessionSnapshot& snapshot);

}  // namespace quova_app_session_file
