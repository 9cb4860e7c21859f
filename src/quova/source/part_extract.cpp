/*
 * Describes a notation score as a row of playback lanes and, separately, writes a copy without the
 * page header as MusicXML. orvik::part_partitions decides which voice ids form a lane; lanes_of
 * numbers those partitions and hands each to a callback, which fills a LaneSpec or a LaneProgram
 * through the lane_ functions. These take only the score and the voice ids and keep no state, so
 * they can be called in any order. The MusicXML job works on its own copy and reads its
 * cancellation test between steps.
 */
#include "quova/source/part_extract.h"

#include "base/unicode.h"
#include "orvik/musicxml/write/part_list.h"
#include "orvik/musicxml/write/write_musicxml.h"
#include "quova/source/general_midi_names.h"
#include "quova/source/notation_voices.h"
#include "quova/source/orvik.h"

namespace quova_source::part_extract {

namespace {

namespace om = orvik_core::model;
using notation_voices::contains_id;
using notation_voices::matching_part;

// Channels are counted from 1 here, as valid_channel shows, so the General MIDI drum channel is 10
// and not 9.
constexpr std::uint8_t percussion_channel = 10;

bool valid_channel(std::uint8_t channel) {
    return channel >= 1 && channel <= 16;
}

/// The first value `pick` finds on the matching part's instruments, else on the lane's voices in score order.
template <class Pick>
auto first_midi_value(const om::Score& score, const std::vector<std::string>& voice_ids, Pick pick)
    -> std::optional<std::uint8_t> {
    if (const om::Part* part = matching_part(score, voice_ids)) {
        for (const om::MusicXmlPartInstrumentModel& instrument : part->instruments) {
            if (instrument.midi) {
                // An empty answer from `pick` does not end the search: an instrument with MIDI
                // data but no program leaves the question to the next one.
                if (auto value = pick(*instrument.midi)) {
                    return value;
                }
            }
        }
    }
    // Reached when no instrument of a matching part gave a value. The walk follows the score, not
    // `voice_ids`: for the ids LH, RH with RH written first in the score, RH's value wins.
    for (const om::Part& part : score.parts) {
        for (const om::Voice& voice : part.voices) {
            if (voice.midi && contains_id(voice_ids, voice.id.text)) {
                if (auto value = pick(*voice.midi)) {
                    return value;
                }
            }
        }
    }
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids) {
        if (!text.empty()) {
            text += ' ';
        }
        text += id;
    }
    return text;
}

template <class Make>
auto lanes_of(const om::Score& score, Make make) {
    const std::vector<orvik::Partition> partitions = orvik::part_partitions(score);
    // decltype does not evaluate its operand, so `partitions.front()` is not called here and an
    // empty partition list simply gives no lanes.
    std::vector<decltype(make(std::string(), partitions.front()))> lanes;
    lanes.reserve(partitions.size());
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        lanes.push_back(make(lane_id(i), partitions[i]));
    }
    return lanes;
}

}  // namespace

// Position 0 is "P1". quova_score_from_orvik numbers its parts from 1 over the same partitions, so
// lane "P2" belongs to the part with id 2.
std::string lane_id(std::size_t position) {
    return "P" + std::to_string(position + 1);
}

std::string lane_name(const om::Score& score, const std::vector<std::string>& voice_ids) {
    if (const om::Part* part = matching_part(score, voice_ids);
        part && part->name && !base::is_blank(part->name->value)) {
        return part->name->value;
    }
    // A blank part name counts as no name and ends up here too. A lone id that finds no voice is
    // shown as it stands.
    if (voice_ids.size() == 1) {
        const notation_voices::FoundVoice found = notation_voices::find_voice(score, voice_ids.front());
        return found.voice ? notation_voices::voice_label(*found.voice) : voice_ids.front();
    }
    // A lane without voices and without a usable part name has nothing to be called by.
    return voice_ids.empty() ? std::string() : std::string("Piano");
}

std::optional<std::uint8_t> lane_program(const om::Score& score, const std::vector<std::string>& voice_ids) {
    return first_midi_value(score, voice_ids, [](const om::MidiInstrumentModel& midi) { return midi.program; });
}

std::optional<std::uint8_t> lane_score_channel(const om::Score& score, const std::vector<std::string>& voice_ids) {
    return first_midi_value(score, voice_ids, [](const om::MidiInstrumentModel& midi) {
        // A channel outside 1 to 16 is reported as absent, which sends first_midi_value on to the
        // next instrument or voice: channels 0 and then 3 give 3.
        return midi.channel && valid_channel(*midi.channel) ? midi.channel : std::nullopt;
    });
}

bool lane_is_percussion(const om::Score& score, const std::vector<std::string>& voice_ids) {
    const om::Part* part = matching_part(score, voice_ids);
    // The first channel found decides, the part's instruments before the voices.
    std::optional<std::uint8_t> channel;
    if (part) {
        for (const om::MusicXmlPartInstrumentModel& instrument : part->instruments) {
            if (instrument.midi && instrument.midi->channel) {
                channel = instrument.midi->channel;
                break;
            }
        }
    }
    for (const om::Part& any : score.parts) {
        for (const om::Voice& voice : any.voices) {
            // `!channel` lets only the first find count and keeps an instrument's channel ahead of
            // a voice's: 3 on the instrument and 10 on the voice leaves 3.
            if (!channel && voice.midi && voice.midi->channel && contains_id(voice_ids, voice.id.text)) {
                channel = voice.midi->channel;
            }
        }
    }
    if (channel == percussion_channel) {
        return true;
    }
    // The unpitched mark counts whatever channel was found, so a lane on channel 3 with one
    // unpitched instrument is still percussion.
    if (part && std::ranges::any_of(part->instruments, [](const om::MusicXmlPartInstrumentModel& instrument) {
            return instrument.midi && instrument.midi->unpitched;
        })) {
        return true;
    }
    for (const om::Part& any : score.parts) {
        for (const om::Voice& voice : any.voices) {
            if (voice.midi && voice.midi->unpitched && contains_id(voice_ids, voice.id.text)) {
                return true;
            }
        }
    }
    return false;
}

std::optional<std::string> lane_instrument(const om::Score& score, const std::vector<std::string>& voice_ids) {
    if (const om::Part* part = matching_part(score, voice_ids)) {
        for (const om::MusicXmlPartInstrumentModel& instrument : part->instruments) {
            if (instrument.name && !base::is_blank(*instrument.name)) {
                return instrument.name;
            }
        }
    }
    if (const std::optional<std::uint8_t> program = lane_program(score, voice_ids)) {
        return std::string(general_midi::program_name(*program));
    }
    return std::nullopt;
}

std::vector<LaneSpec> lane_specs_from_score(const om::Score& score) {
    return lanes_of(score, [&](std::string id, const orvik::Partition& voice_ids) {
        const om::Part* part = matching_part(score, voice_ids);
        // Without a matching part each voice counts as one staff, which is how
        // synthesized_part_from_voices lays them out. The lower bound of 1 below covers a part
        // that lists no staves.
        const std::uint64_t staves = part ? part->staves.size() : voice_ids.size();
        return LaneSpec{std::move(id),
                        lane_name(score, voice_ids),
                        joined(voice_ids),
                        lane_instrument(score, voice_ids),
                        std::max<std::uint64_t>(staves, 1),
                        lane_score_channel(score, voice_ids)};
    });
}

std::vector<LaneSpec> lane_specs(const model::CompiledSource& compiled) {
    return compiled.orvik_score ? lane_specs_from_score(*compiled.orvik_score) : std::vector<LaneSpec>{};
}

std::vector<LaneProgram> lane_programs(const model::CompiledSource& compiled) {
    if (!compiled.orvik_score) {
        return {};
    }
    const om::Score& score = *compiled.orvik_score;
    return lanes_of(score, [&](std::string id, const orvik::Partition& voice_ids) {
        return LaneProgram{std::move(id),
                           lane_name(score, voice_ids),
                           voice_ids,
                           lane_program(score, voice_ids),
                           lane_score_channel(score, voice_ids),
                           lane_is_percussion(score, voice_ids)};
    });
}

// The test is read before and after the copy, and before and after the writing. A write once begun
// runs to its end, and its text is dropped if the work became obsolete meanwhile.
std::optional<std::string> bare_full_musicxml_from_score_cancellable(const om::Score& score,
                                                                     const CancellationTest& cancelled) {
    if (cancelled()) {
        return std::nullopt;
    }
    om::Score bare = score;
    if (cancelled()) {
        return std::nullopt;
    }
    // A part named only by the title keeps its name hidden as on the page, which the writer could no longer tell
    // once the title is gone.
    for (om::Part& part : bare.parts) {
        // `score` is asked, not `bare`, so the answer rests on the full header whatever has been
        // cleared from the copy.
        if (!orvik_core::musicxml::score::part_name_is_printed(part, score)) {
            part.name.reset();
        }
    }
    bare.metadata.title.reset();
    bare.metadata.composers.clear();
    bare.metadata.words.clear();
    if (cancelled()) {
        return std::nullopt;
    }
    std::string text = orvik_core::write_musicxml_with_options(bare, orvik_core::musicxml::WriterOptions{}).text;
    if (cancelled()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace quova_source::part_extract
