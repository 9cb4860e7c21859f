/*
 * Turns a compiled score into one merged event list for a rack, or into just the fingerprints of
 * the parts the rack plays. Both score entry points get the playing stems and the tempo from
 * score_stems, then look up each member's stem by its part index. The rendering path also frames
 * each stem at the sample rate and merges the lists once all members have been read. Failures come
 * back as text, never with a partial result.
 */
#include "quova/app/playback/rack_render_midi.h"

#include <algorithm>

#include "base/fnv1a.h"
#include "quova/app/playback/stem_routing.h"

namespace quova_app_playback {

namespace {

constexpr std::string_view kNoPlayableMidi = "the compiled score has no playable MIDI";

// Part indices count from zero and the message from one, so part index 0 reads as rack member 1.
// The number comes from the part index, not from the member's position in the rack.
std::string no_stem_for_member(std::size_t part) {
    return "the compiled score has no MIDI stem for rack member " + std::to_string(part + 1);
}

std::optional<std::uint8_t> explicit_channel(const quova_app_racks::RackMidiRoute& route) {
    if (const auto* fixed = std::get_if<quova_app_racks::RackMidiRoute::Explicit>(&route.value)) {
        return fixed->channel;
    }
    return std::nullopt;
}

struct ScoreStems {
    std::vector<std::vector<std::uint8_t>> stems;
    TempoContext tempo;
};

base::Result<ScoreStems, std::string> score_stems(std::string_view musicxml, const Humanization& humanization) {
    auto midis = prepare_stem_midis(musicxml, humanization);
    if (!midis) {
        return base::fail(std::string(kNoPlayableMidi));
    }
    // Copied out first, because the next line moves the whole preparation into playing_stems.
    TempoContext tempo = midis->tempo;
    return ScoreStems{playing_stems(std::move(*midis)), std::move(tempo)};
}

}  // namespace

std::uint64_t part_signature(std::span<const std::uint8_t> stem) {
    return base::fnv1a64(stem);
}

base::Result<PreparedRackRenderMidi, std::string> prepare_rack_events_from_stems(
    std::span<const std::vector<std::uint8_t>> stems, const TempoContext& tempo,
    std::span<const quova_app_racks::RackMemberRoute> members, std::uint32_t sample_rate,
    std::span<const std::size_t> silenced) {
    PreparedRackRenderMidi prepared;
    std::vector<quova_audio::rack_worker::RackMemberEvents> merged;
    merged.reserve(members.size());
    for (const quova_app_racks::RackMemberRoute& member : members) {
        if (member.part_index >= stems.size()) {
            return base::fail(no_stem_for_member(member.part_index));
        }
        const std::vector<std::uint8_t>& stem = stems[member.part_index];
        FramedStem framed = TRY(framed_stem_events(stem, sample_rate));
        if (std::ranges::find(silenced, member.part_index) != silenced.end()) {
            // Cleared only after framing, so a silenced member still counts towards
            // longest_frames: if its stem has 96000 frames and the others fewer, the result is
            // still 96000. Its signature stays that of the full stem.
            framed.events = {};
        }
        prepared.signatures.emplace_back(member.part_index, part_signature(stem));
        prepared.longest_frames = std::max(prepared.longest_frames, framed.frames);
        merged.push_back({std::move(framed.events), member.part_index, explicit_channel(member.midi)});
    }
    auto events = quova_audio::rack_worker::PreparedRackEvents::prepare_offline(merged);
    if (!events) {
        return base::fail(events.error().message());
    }
    prepared.events = std::move(*events);
    prepared.tempo = tempo;
    return prepared;
}

base::Result<PreparedRackRenderMidi, std::string> rack_events_for_render(std::string_view musicxml,
                                                                         const Humanization& humanization,
                                                                         const quova_app_racks::InstrumentRack& rack,
                                                                         std::uint32_t sample_rate) {
    ScoreStems score = TRY(score_stems(musicxml, humanization));
    return prepare_rack_events_from_stems(score.stems, score.tempo, rack.members, sample_rate, {});
}

// Skips framing and merging, so it needs no sample rate and can succeed for a stem that would fail
// to frame. For the same stems the values equal those in PreparedRackRenderMidi, since both hash
// the unframed bytes.
base::Result<std::vector<PartSignature>, std::string> rack_midi_signatures_for_render(
    std::string_view musicxml, const Humanization& humanization, const quova_app_racks::InstrumentRack& rack) {
    ScoreStems score = TRY(score_stems(musicxml, humanization));
    std::vector<PartSignature> signatures;
    for (const quova_app_racks::RackMemberRoute& member : rack.members) {
        if (member.part_index >= score.stems.size()) {
            return base::fail(no_stem_for_member(member.part_index));
        }
        signatures.emplace_back(member.part_index, part_signature(score.stems[member.part_index]));
    }
    return signatures;
}

}  // namespace quova_app_playback
