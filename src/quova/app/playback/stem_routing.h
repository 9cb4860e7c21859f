// Which instrument sounds each part of a score: a plug-in the musician assigned, the part's frozen audio, the
// built-in sampled piano for piano parts, or, with no target, the SoundFont. Also the frame-timed events of one
// part's stem, which real-time playback plays, and the stem of one part alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/app/playback/stem_midis.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/audio/realtime_events.h"
#include "quova/audio/shared_pcm.h"

namespace quova_app_playback {

/// The instrument of one part.
struct PartRenderTarget {
    std::filesystem::path plugin_path;
    std::string class_id;  // empty for the built-in piano
    std::vector<std::uint8_t> state;
    quova_app_racks::SharedComponent component;  // the exact hostable component, when the assignment has one
    std::optional<quova_audio::shared_pcm::SharedPcm> frozen_pcm;
    bool default_instrument = false;  // the built-in piano
    bool assigned = false;            // the musician chose this instrument
    bool plays_live = false;          // assigned and not frozen: a live plug-in voice plays it
};

/// One optional target a part; a part beyond the list, or without a target, sounds through the SoundFont.
struct StemVstRouting {
    std::vector<std::optional<PartRenderTarget>> targets;
    TempoContext tempo;

    [[nodiscard]] const PartRenderTarget* target(std::size_t part) const {
        return part < targets.size() && targets[part] ? &*targets[part] : nullptr;
    }
};

/// The folder of the built-in sampled piano: QUOVA_VST_BUNDLE when set, else "vst-bundle" in the settings folder
/// (beside ui.json); none when neither is known.
[[nodiscard]] std::optional<std::filesystem::path> vst_bundle_folder();

/// The targets of the parts: their assigned instruments (frozen audio with them), then the built-in piano for
/// piano parts without one when its bundle is complete. Nothing when no part gets a target.
[[nodiscard]] std::optional<StemVstRouting> resolve_stem_vst_routing(
    std::string_view musicxml, TempoContext tempo,
    std::span<const std::optional<quova_app_racks::PartInstrument>> assigned,
    std::span<const std::optional<quova_audio::shared_pcm::SharedPcm>> frozen, std::size_t part_count);

/// The trimmed text of the first element `tag`, up to the next closing tag of that name; no reference is decoded.
[[nodiscard]] std::optional<std::string> extract_tag_text(std::string_view text, std::string_view tag);

/// The frame-timed events of one stem and its length in frames at the rate, or the decoding error's text.
struct FramedStem {
    quova_audio::realtime_events::FramedPartEvents events;
    std::uint64_t frames = 0;
};
[[nodiscard]] base::Result<FramedStem, std::string> framed_stem_events(std::span<const std::uint8_t> stem,
                                                                       std::uint32_t sample_rate);

/// One part's stem with the stem tempo context; nothing when the score makes no MIDI or has no such part.
[[nodiscard]] std::optional<std::pair<std::vector<std::uint8_t>, TempoContext>> part_stem_for_render(
    std::string_view musicxml, const Humanization& humanization, std::size_t part);

}  // namespace quova_app_playback
