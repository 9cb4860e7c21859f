// What frozen audio was rendered from. A part's frozen audio still belongs to the document only while every
// ingredient of its stamp matches the live document; a rack's frozen audio carries the rack, the output and the
// grant it was rendered under.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quova/app/racks/instrument_rack.h"
#include "quova/audio/output_selection.h"
#include "quova/audio/rack_output_routes.h"
#include "quova/performer/interpretation.h"
#include "quova/performer/style.h"

namespace quova_app_freeze {

/// The engraving and notation library versions that made the performance; another version makes every stored
/// freeze stale.
inline constexpr std::string_view kMidiEngineRevision = "stavel-v0.7.1+orvik-v1.4.0";

/// Nine characters "1" or "0": dynamics, accents, articulation, pedal, ritard, phrase, micro-timing, swing,
/// jitter.
[[nodiscard]] std::string layers_text(const quova_performer::interpretation::InterpretationLayers& layers);

/// Everything a part's frozen audio depends on, as comparable values.
struct FreezeIngredients {
    std::string midi_engine_revision;
    std::string uid;
    std::string path;  // the plug-in path as text
    std::string style;
    std::string layers;
    std::uint64_t source_revision = 0;
    std::uint64_t state_hash = 0;
    std::uint64_t effects_hash = 0;  // 0: no effects
    std::size_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint8_t swing_percent = 0;
    std::uint8_t expression_percent = 0;

    /// The ingredients of the live document; the caller sets `effects_hash` to the part's effect chain hash.
    [[nodiscard]] static FreezeIngredients current(std::uint64_t source_revision,
                                                   const quova_app_racks::PartInstrument& instrument,
                                                   std::string_view style, std::uint8_t swing_percent,
                                                   std::uint8_t expression_percent, std::string_view layers,
                                                   std::uint32_t sample_rate, std::size_t channels);
    friend bool operator==(const FreezeIngredients&, const FreezeIngredients&) = default;
};

/// The stored identity of one frozen part: its ingredients, and the scale and hash of its sidecar file once
/// written.
struct FreezeStamp {
    std::string midi_engine_revision;
    std::string uid;
    std::string path;
    std::uint64_t source_revision = 0;
    std::uint64_t state_hash = 0;
    std::uint64_t effects_hash = 0;
    std::uint64_t pcm_hash = 0;  // 0 until the sidecar is written
    std::uint32_t sample_rate = 0;
    float peak_scale = 1.0f;  // 1 until the sidecar is written
    std::uint8_t swing_percent = 0;
    std::uint8_t expression_percent = 0;
    std::uint16_t channels = 0;
    quova_performer::interpretation::InterpretationLayers layers;
    quova_performer::style::PlaybackStyle style = quova_performer::style::PlaybackStyle::Default;

    /// The stamp's ingredients; the sidecar's scale and hash are not among them.
    [[nodiscard]] FreezeIngredients ingredients() const;
    friend bool operator==(const FreezeStamp&, const FreezeStamp&) = default;
};

/// The grant under which a rack may be frozen: the rack id, then three words that identify the grant.
using RackFreezeToken = std::array<std::uint64_t, 4>;

/// What a rack's frozen render was made from; equal only when every field is.
struct FrozenRackAuthority {
    quova_audio::backend::NegotiatedOutputConfig output;
    quova_app_racks::InstrumentRack rack;
    RackFreezeToken freeze_token{};
    std::uint64_t document_generation = 0;
    std::uint64_t source_revision = 0;
    std::uint64_t output_generation = 0;
    std::uint8_t swing_percent = 0;
    std::uint8_t expression_percent = 0;
    quova_performer::interpretation::InterpretationLayers layers;
    quova_performer::style::PlaybackStyle style = quova_performer::style::PlaybackStyle::Default;
    friend bool operator==(const FrozenRackAuthority&, const FrozenRackAuthority&) = default;
};

/// The identity of a rack's frozen audio, kept with it in the store and written to the session's manifest.
struct RackFreezeStamp {
    quova_app_racks::InstrumentRack rack;
    quova_audio::backend::NegotiatedOutputConfig output;
    /// Part index and the content signature of its stem MIDI, per member.
    std::vector<std::pair<std::size_t, std::uint64_t>> member_midi_signatures;
    /// Where each rendered output goes, in output order.
    std::vector<quova_audio::rack_worker::RackOutputDestination> destinations;
    RackFreezeToken freeze_token{};
    /// The generation of the rack's worker when it was frozen, as the session's manifest records it.
    std::uint64_t lifecycle_generation = 0;
    std::uint64_t document_generation = 0;
    std::uint64_t source_revision = 0;
    std::uint64_t output_generation = 0;
    std::size_t block_frames = 0;
    std::uint8_t swing_percent = 0;
    std::uint8_t expression_percent = 0;
    quova_performer::interpretation::InterpretationLayers layers;
    quova_performer::style::PlaybackStyle style = quova_performer::style::PlaybackStyle::Default;

    /// The render's authority: everything but the signatures, the destinations, the lifecycle generation and the
    /// block frames.
    [[nodiscard]] FrozenRackAuthority authority() const;
};

}  // namespace quova_app_freeze
