// The application's score document from a notation score: the part partitions, then each partition as a part with
// its staves, voices and tick-positioned events.
#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "base/number_text.h"
#include "base/text_case.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/score/time.h"
#include "quova/source/notation_voices.h"
#include "quova/source/orvik.h"

namespace quova_source::orvik {

namespace {

namespace om = orvik_core::model;
namespace doc = quova_score::document;
namespace ids = quova_score::ids;
namespace ev = quova_score::event;

// Every note and chord gets this one velocity; no loudness is read from the notation events.
constexpr std::uint8_t compiled_velocity = 90;
constexpr std::uint16_t default_tempo = 120;

using notation_voices::contains_id;
using notation_voices::find_voice;
using notation_voices::FoundVoice;
using notation_voices::matching_part;
using notation_voices::voice_label;

// ---- The merge group ----

/// Splits `text` at Unicode white space; the pieces are trimmed and empty ones dropped.
std::vector<std::string> white_space_pieces(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t piece_start = 0;
    // Ends the piece that began at `piece_start`. Two white spaces in a row enclose an empty
    // piece, which is dropped here.
    auto flush = [&](std::size_t end) {
        const std::string_view piece = base::trim(text.substr(piece_start, end - piece_start));
        if (!piece.empty()) {
            pieces.emplace_back(piece);
        }
    };
    for (std::size_t at = 0; at < text.size();) {
        // The text is walked by code point, not by byte, so white space that takes several bytes
        // in UTF-8 is recognized and stepped over whole.
        const base::Utf8Step step = base::decode_utf8(text, at);
        if (base::is_white_space(step.code_point)) {
            flush(at);
            piece_start = at + step.length;
        }
        at += step.length;
    }
    // The last piece has no white space after it to end it.
    flush(text.size());
    return pieces;
}

/// The ids inside the first brace of the first `%%score` directive that has any, as written.
std::vector<std::string> brace_group_voice_ids_from_text(const om::Score& score) {
    for (const om::ScoreDirectiveModel& directive : score.metadata.score_directives) {
        // Only the first brace of a directive is looked at: "{RH LH} V" gives RH and LH. A
        // directive with an unclosed or empty brace is passed over for the next one.
        const std::size_t open = directive.text.find('{');
        if (open == std::string::npos) {
            continue;
        }
        const std::size_t close = directive.text.find('}', open + 1);
        if (close == std::string::npos) {
            continue;
        }
        std::vector<std::string> pieces =
            white_space_pieces(std::string_view(directive.text).substr(open + 1, close - open - 1));
        if (!pieces.empty()) {
            return pieces;
        }
    }
    return {};
}

// Needs both the word "piano" and a sign of the hand, each from either the id or the label: id
// "V1RH" with label "Piano" qualifies. In a label the short forms need a space before them, so
// that "rh" inside a word does not count.
bool is_piano_hand(const om::Voice& voice) {
    const std::string id = base::to_lowercase(voice.id.text);
    const std::string label = base::to_lowercase(voice_label(voice));
    if (!id.contains("piano") && !label.contains("piano")) {
        return false;
    }
    return id.ends_with("rh") || id.ends_with("lh") || id.contains("right") || id.contains("left") ||
           label.contains(" rh") || label.contains(" lh") || label.contains("right") || label.contains("left");
}

/// Every piano-hand voice of the score in part and voice order, when there are at least two.
std::vector<std::string> piano_rh_lh_voice_ids_from_score(const om::Score& score) {
    std::vector<std::string> hands;
    for (const om::Part& part : score.parts) {
        for (const om::Voice& voice : part.voices) {
            if (is_piano_hand(voice)) {
                hands.push_back(voice.id.text);
            }
        }
    }
    // One hand alone has nothing to merge with. Three or more are all returned, as one candidate.
    return hands.size() >= 2 ? hands : std::vector<std::string>{};
}

/// What instrument a voice id names, by its part's instruments or else its own MIDI program.
std::optional<std::string> instrument_key(const om::Score& score, std::string_view id) {
    const FoundVoice found = find_voice(score, id);
    if (found.part == nullptr) {
        return std::nullopt;
    }
    // All the part's instruments are searched for a name before any program is considered, so a
    // name on the second instrument beats a program on the first.
    for (const om::MusicXmlPartInstrumentModel& instrument : found.part->instruments) {
        if (instrument.name && !base::is_blank(*instrument.name)) {
            return instrument.name;
        }
    }
    // The key is compared as plain text only, so "program 0" and the name "Piano" count as two
    // different instruments.
    for (const om::MusicXmlPartInstrumentModel& instrument : found.part->instruments) {
        if (instrument.midi && instrument.midi->program) {
            return "program " + std::to_string(*instrument.midi->program);
        }
    }
    if (found.voice->midi && found.voice->midi->program) {
        return "program " + std::to_string(*found.voice->midi->program);
    }
    return std::nullopt;
}

/// The candidate as a merge group, when its voices do not name two different instruments. A group of one id
/// merges nothing, so it is no group at all: the voice or part it covers keeps its own partition.
std::vector<std::string> keyboard_merge_voice_ids(const om::Score& score, const std::vector<std::string>& candidate) {
    if (candidate.size() < 2) {
        return {};
    }
    std::vector<std::string> keys;
    // A voice that names no instrument adds no key and so cannot prevent the merge: Piano, none,
    // Piano leaves one key and merges; Piano and Violin leave two and do not.
    for (const std::string& id : candidate) {
        if (std::optional<std::string> key = instrument_key(score, id)) {
            keys.push_back(std::move(*key));
        }
    }
    // std::ranges::unique drops only neighbouring duplicates, so the keys have to be sorted first.
    std::ranges::sort(keys);
    const auto [first_duplicate, end] = std::ranges::unique(keys);
    keys.erase(first_duplicate, end);
    return keys.size() < 2 ? candidate : std::vector<std::string>{};
}

// A written brace takes precedence over the guess from piano names. The guess is made only when no
// brace gives ids, not when the braced voices are then refused for naming different instruments.
std::vector<std::string> merge_group(const om::Score& score) {
    std::vector<std::string> candidate = brace_group_voice_ids_from_text(score);
    if (candidate.empty()) {
        candidate = piano_rh_lh_voice_ids_from_score(score);
    }
    return keyboard_merge_voice_ids(score, candidate);
}

// ---- Meter ----

struct MeterParts {
    // These defaults are the 4/4 that meter_parts falls back to with `return {}`.
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
};

/// "6/8" as 6 and 8; anything that is not two small decimal numbers around a slash is 4/4.
MeterParts meter_parts(const om::Score& score) {
    if (!score.metadata.meter) {
        return {};
    }
    const std::string_view text = score.metadata.meter->text;
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    // Each number must fit in 8 bits, so "300/4" becomes 4/4 as a whole rather than in part. Only
    // the document's meter mark depends on this; measure_starts takes its lengths from
    // `measure_length`.
    const auto numerator = base::parse_integer<std::uint8_t>(text.substr(0, slash));
    const auto denominator = base::parse_integer<std::uint8_t>(text.substr(slash + 1));
    if (!numerator || !denominator) {
        return {};
    }
    return {*numerator, *denominator};
}

// ---- Events ----

std::uint64_t fraction_ticks(om::Fraction fraction) {
    // Multiplies before dividing, in 64 bits, so that 3/8 is three eighths of a whole note and not
    // a rounded eighth taken three times. What is left over is cut off, and a zero denominator
    // counts as 1.
    return std::uint64_t{fraction.numerator} * quova_score::time::ticks_per_whole /
           std::max<std::uint64_t>(fraction.denominator, 1);
}

/// MIDI key of a spelled pitch; the step and its alteration add as signed bytes, as the notation model keeps them.
ev::Pitch midi_pitch(char32_t letter, std::int8_t alteration, std::int8_t octave) {
    constexpr std::array<std::int8_t, 7> semitones = {9, 11, 0, 2, 4, 5, 7};  // A to G
    // The table is indexed by distance from A, which is why it starts with 9. A letter outside A
    // to G counts as C.
    const std::int8_t semitone = letter >= U'A' && letter <= U'G' ? semitones[letter - U'A'] : std::int8_t{0};
    const auto step =
        static_cast<std::int8_t>(static_cast<std::uint8_t>(semitone) + static_cast<std::uint8_t>(alteration));
    // The added 12 puts C of octave 4 on key 60: 4 * 12 + 0 + 12. A of octave 4 gives 69, and C
    // flat of octave 4 gives 59, since the alteration may carry the step below 0. Keys beyond the
    // MIDI range are held at 0 or 127.
    const int key = int{octave} * 12 + step + 12;
    return static_cast<ev::Pitch>(std::clamp(key, 0, 127));
}

// The same three kinds that events_from_voice turns into events. Rests belong here because silence
// fills a measure as notes do.
bool is_sounding_or_rest(const om::TimedEvent& event) {
    return std::holds_alternative<om::NoteEvent>(event.kind) || std::holds_alternative<om::ChordEvent>(event.kind) ||
           std::holds_alternative<om::RestEvent>(event.kind);
}

/// Where each measure of a voice starts. A measure lasts the meter in force, except where its music says
/// otherwise: an opening pickup lasts only what it holds, so that the first full measure follows it at once; music
/// that runs past the meter (a multi-measure rest, an overfull measure) is not overlapped by the next measure; and
/// a measure in free meter lasts what it holds.
std::unordered_map<std::uint32_t, std::uint64_t> measure_starts(const om::Voice& voice, const om::Score& score) {
    std::unordered_map<std::uint32_t, std::uint64_t> meter_changes;  // measure index -> meter length, 0 for free
    std::unordered_map<std::uint32_t, std::uint64_t> filled;         // measure index -> latest end of its music
    auto length_of = [](const om::MeterModel& meter) {
        return meter.measure_length ? fraction_ticks(*meter.measure_length) : 0;
    };
    for (const om::TimedEvent& event : voice.events) {
        if (const auto* meter = std::get_if<om::MeterModel>(&event.kind)) {
            // The first meter change in a measure wins, and it sets the length of that whole
            // measure wherever in it the change stands.
            meter_changes.try_emplace(event.measure.index, length_of(*meter));
        } else if (is_sounding_or_rest(event)) {
            std::uint64_t& end = filled[event.measure.index];
            // The latest end is kept, not the end of the last event, so the result does not depend
            // on the order of the events.
            end = std::max(
                end, quova_score::time::saturating_add(fraction_ticks(event.start), fraction_ticks(event.duration)));
        }
    }
    // The voice's own meter goes before the score's. With neither, the length is 0 and measures
    // last what they hold until a change sets one.
    const om::MeterModel* initial = voice.meter            ? &*voice.meter
                                    : score.metadata.meter ? &*score.metadata.meter
                                                           : nullptr;
    std::uint64_t meter_length = initial ? length_of(*initial) : 0;

    std::unordered_map<std::uint32_t, std::uint64_t> starts;
    std::uint64_t tick = 0;
    for (std::size_t position = 0; position < voice.measures.size(); ++position) {
        const std::uint32_t index = voice.measures[position].measure.index;
        // A change stays in force for the measures after it, until the next one.
        if (auto change = meter_changes.find(index); change != meter_changes.end()) {
            meter_length = change->second;
        }
        const auto found = filled.find(index);
        const std::uint64_t held = found == filled.end() ? 0 : found->second;
        // In 4/4 a first measure holding one quarter is a pickup, and the second starts after that
        // quarter. An empty first measure is not one and lasts the full meter.
        const bool pickup = position == 0 && held > 0 && held < meter_length;
        // Five quarters in a 4/4 measure last five quarters, three quarters last four. In free
        // meter `meter_length` is 0, so the music held decides.
        const std::uint64_t length = pickup ? held : std::max(meter_length, held);
        // If an index occurs twice, its first start is kept, though the tick still moves on for
        // both.
        starts.try_emplace(index, tick);
        tick = quova_score::time::saturating_add(tick, length);
    }
    return starts;
}

// Turns a voice's notes, chords and rests into events at absolute ticks. `next_event` is the
// caller's counter, taken by reference so that ids run on from voice to voice.
std::vector<ev::ScoreEvent> events_from_voice(const om::Voice& voice, const om::Score& score,
                                              std::uint64_t& next_event) {
    const std::unordered_map<std::uint32_t, std::uint64_t> starts = measure_starts(voice, score);
    std::vector<ev::ScoreEvent> events;
    for (const om::TimedEvent& timed : voice.events) {
        ev::ScoreEventKind kind;
        if (const auto* note = std::get_if<om::NoteEvent>(&timed.kind)) {
            kind = ev::Note{midi_pitch(note->letter, note->alter, note->octave), compiled_velocity};
        } else if (const auto* chord = std::get_if<om::ChordEvent>(&timed.kind)) {
            ev::Chord pitches{{}, compiled_velocity};
            for (const om::ChordMemberEvent& member : chord->members) {
                pitches.pitches.push_back(midi_pitch(member.letter, member.alter, member.octave));
            }
            kind = std::move(pitches);
        } else if (std::holds_alternative<om::RestEvent>(timed.kind)) {
            kind = ev::Rest{};
        } else {
            // Other kinds, such as meter changes, use up no event id; measure_starts has already
            // taken the meter changes into account.
            continue;
        }
        const auto start = starts.find(timed.measure.index);
        const std::uint64_t measure_start = start == starts.end() ? 0 : start->second;
        // The measure's `index` has found its start tick, while its `number` becomes the
        // MeasureId; the two are separate fields and must not be swapped.
        events.push_back({ids::EventId{next_event++}, ids::MeasureId{timed.measure.number},
                          quova_score::time::saturating_add(measure_start, fraction_ticks(timed.start)),
                          fraction_ticks(timed.duration), std::move(kind)});
    }
    return events;
}

// ---- Parts ----

doc::StaffClef clef_from_text(std::string_view clef) {
    // Looks for the word anywhere in the text, in lower case, so a clef with an addition such as
    // "bass-8" is still a bass clef. Unknown texts fall through to treble.
    if (clef.contains("bass")) {
        return doc::StaffClef::Bass;
    }
    if (clef.contains("alto")) {
        return doc::StaffClef::Alto;
    }
    if (clef.contains("tenor")) {
        return doc::StaffClef::Tenor;
    }
    return doc::StaffClef::Treble;
}

doc::StaffClef voice_clef(const om::Voice& voice) {
    return voice.properties.clef ? clef_from_text(voice.properties.clef->value) : doc::StaffClef::Treble;
}

// Compares the whole VoiceId, where the partition code compares only its text.
const om::Voice* voice_with_identity(const om::Part& part, const om::VoiceId& id) {
    for (const om::Voice& voice : part.voices) {
        if (voice.id == id) {
            return &voice;
        }
    }
    return nullptr;
}

/// The clef of the first voice the staff lists.
doc::StaffClef clef_from_staff(const om::Part& part, const om::Staff& staff) {
    if (staff.voices.empty()) {
        return doc::StaffClef::Treble;
    }
    const om::Voice* voice = voice_with_identity(part, staff.voices.front());
    return voice ? voice_clef(*voice) : doc::StaffClef::Treble;
}

std::string numbered_part_name(std::uint64_t number) {
    return "Part " + std::to_string(number);
}

// Keeps the staves and voices as the notation part lists them; used when matching_part finds a
// part for the partition.
doc::Part convert_orvik_part(const om::Score& score, const om::Part& part, ids::PartId id, std::uint64_t& next_event) {
    doc::Part converted;
    converted.id = id;
    if (part.name) {
        converted.name = part.name->value;
        converted.instrument = part.name->value;
    } else {
        converted.name = numbered_part_name(id.value);
        converted.instrument = "Piano";
    }
    for (std::size_t j = 0; j < part.staves.size(); ++j) {
        const om::Staff& staff = part.staves[j];
        // The id comes from the staff's position in the part, while the name shows the number the
        // staff carries.
        doc::Staff out{ids::staff_id(id, j), "Staff " + std::to_string(staff.number), clef_from_staff(part, staff), {}};
        for (std::size_t k = 0; k < staff.voices.size(); ++k) {
            const om::Voice* voice = voice_with_identity(part, staff.voices[k]);
            // A listed voice that the part does not hold is left out, but `k` still counts it, so
            // the voice ids after it keep their positions.
            if (voice == nullptr) {
                continue;
            }
            out.voices.push_back(
                {ids::voice_id(out.id, k), voice_label(*voice), events_from_voice(*voice, score, next_event)});
        }
        converted.staves.push_back(std::move(out));
    }
    return converted;
}

// Builds a part for a partition that no notation part matches, with one staff for each voice. The
// names agree with those lane_name gives: "Piano" for several voices, the label for one that is
// found.
doc::Part synthesized_part_from_voices(const om::Score& score, const Partition& partition, ids::PartId id,
                                       std::uint64_t& next_event) {
    doc::Part part;
    part.id = id;
    if (partition.size() >= 2) {
        part.name = "Piano";
    } else if (partition.size() == 1) {
        const FoundVoice found = find_voice(score, partition.front());
        part.name = found.voice ? voice_label(*found.voice) : numbered_part_name(id.value);
    } else {
        part.name = numbered_part_name(id.value);
    }
    part.instrument = part.name;
    for (std::size_t j = 0; j < partition.size(); ++j) {
        const FoundVoice found = find_voice(score, partition[j]);
        if (found.voice == nullptr) {
            continue;
        }
        const std::string label = voice_label(*found.voice);
        doc::Staff staff{ids::staff_id(id, j), label, voice_clef(*found.voice), {}};
        staff.voices.push_back({ids::voice_id(staff.id, 0), label, events_from_voice(*found.voice, score, next_event)});
        part.staves.push_back(std::move(staff));
    }
    return part;
}

}  // namespace

// ---- Partitions ----

std::vector<Partition> part_partitions(const om::Score& score) {
    const std::vector<std::string> group = merge_group(score);
    std::vector<Partition> partitions;
    bool group_placed = false;
    // Files one voice or part under the merge group if the group holds all its ids, else as a
    // partition of its own. The group is placed once, whole, where its first member stands; later
    // members add nothing. Voices V, RH, LH with the group RH, LH give {V} and {RH, LH}.
    auto place = [&](const auto& ids_covered, Partition own) {
        const bool covered =
            !group.empty() && std::ranges::all_of(ids_covered, [&](const auto& id) { return contains_id(group, id); });
        if (!covered) {
            partitions.push_back(std::move(own));
        } else if (!group_placed) {
            partitions.push_back(group);
            group_placed = true;
        }
    };
    if (score.parts.empty()) {
        return partitions;
    }
    // A single part with at most one staff is split, so each voice becomes a lane unless merged.
    // With several parts, or two or more staves, each part is kept together.
    if (score.parts.size() == 1 && score.parts.front().staves.size() < 2) {
        for (const om::Voice& voice : score.parts.front().voices) {
            place(std::array{std::string_view(voice.id.text)}, Partition{voice.id.text});
        }
        return partitions;
    }
    for (const om::Part& part : score.parts) {
        Partition own;
        for (const om::Voice& voice : part.voices) {
            own.push_back(voice.id.text);
        }
        // `own` is read by reference for the test and copied for the second argument, so moving
        // the copy leaves the ids under test intact.
        place(own, own);
    }
    return partitions;
}

// ---- The document ----

quova_score::document::ScoreDocument quova_score_from_orvik(const om::Score& score,
                                                            std::optional<std::uint16_t> tempo_override) {
    doc::ScoreDocument document;
    if (score.metadata.title) {
        document.metadata.title = score.metadata.title->value;
    }
    if (!score.metadata.composers.empty()) {
        document.metadata.composer = score.metadata.composers.front().text;
    }

    std::uint16_t tempo = default_tempo;
    // An override is used exactly as given. The score's tempo counts only if it names a beat, and
    // is held to what 16 bits can carry: 0 becomes 1 and 70000 becomes 65535.
    if (tempo_override) {
        tempo = *tempo_override;
    } else if (score.metadata.tempo && score.metadata.tempo->beat) {
        tempo = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(score.metadata.tempo->bpm, 1, 65535));
    }
    document.tempo_marks = {{0, tempo}};
    const MeterParts meter = meter_parts(score);
    document.meter_marks = {{0, meter.numerator, meter.denominator}};
    document.key_marks = {{0, score.metadata.key ? score.metadata.key->text : std::string("C")}};

    // One counter serves the whole document, which keeps event ids unique across parts, staves and
    // voices.
    std::uint64_t next_event = 1;
    const std::vector<Partition> partitions = part_partitions(score);
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        // Part ids count from 1 in partition order, the numbering that lane_id uses, so the order
        // of part_partitions ties parts and lanes together.
        const ids::PartId id{i + 1};
        const Partition& partition = partitions[i];
        const om::Part* part = matching_part(score, partition);
        document.parts.push_back(part ? convert_orvik_part(score, *part, id, next_event)
                                      : synthesized_part_from_voices(score, partition, id, next_event));
    }
    return document;
}

}  // namespace quova_source::orvik
