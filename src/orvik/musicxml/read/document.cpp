// The document level of the reader: the parse and the root, the score header, and the part loop that gathers
// each MusicXML voice's measures into the voices and staves of a part.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include "base/number_text.h"
#include "base/unicode.h"
#include "orvik/musicxml/read/codes.h"
#include "orvik/musicxml/read/measure_walk.h"
#include "orvik/musicxml/read/part_list.h"
#include "orvik/musicxml/read/read_musicxml.h"

namespace orvik_core::musicxml::read {

namespace {

using model::Fraction;

/// Staves one part may have. Real parts have one to a few; a larger count from a file is taken as this many, so
/// that it cannot size the staff list.
constexpr std::uint32_t most_staves = 64;

/// One MusicXML voice of a part, gathered measure after measure.
struct VoiceAccumulator {
    // The key as the measure walk reports it. read_part sorts by its numeric value, and
    // build_voice looks up the voice's staff by its exact text.
    std::string voice;
    std::vector<model::TimedEvent> events;
    std::vector<model::Measure> measures;
};

/// The voices of a part in the order they were first met.
class PartVoices {
  public:
    // Finds the voice by its exact text, or appends an empty one. The reference points into a
    // vector, so the next call that adds a voice may invalidate it; accumulate finishes with one
    // target before it asks for another.
    VoiceAccumulator& find_or_add(std::string_view voice) {
        if (const auto found = positions_.find(voice); found != positions_.end()) {
            return voices_[found->second];
        }
        // The size before the push is the index the new voice will have, so this has to come
        // before push_back.
        positions_.emplace(std::string(voice), voices_.size());
        voices_.push_back(VoiceAccumulator{.voice = std::string(voice)});
        return voices_.back();
    }
    // Gives the gathered voices away. The index map still holds the old positions, so the object
    // is not to be used after this.
    std::vector<VoiceAccumulator> take() { return std::move(voices_); }

  private:
    std::vector<VoiceAccumulator> voices_;
    // Positions rather than pointers, since growing the vector moves its elements. The transparent
    // std::less<> lets find take a string_view without building a string.
    std::map<std::string, std::size_t, std::less<>> positions_;
};

// An absent, unreadable or zero count means one staff, so callers can rely on a value of 1 to
// most_staves: a file that says 200 gets 64.
std::uint32_t read_staves_count(base::XmlNode attributes) {
    const std::optional<std::uint32_t> count = parse_u32_text(trimmed_text(child_element(attributes, "staves")));
    if (!count || *count == 0) {
        return 1;
    }
    return std::min(*count, most_staves);
}

/// The staff of each voice, as the voice's first note names it.
std::map<std::string, std::uint32_t> voice_staff_map(base::XmlNode part) {
    // Reads the raw notes ahead of the measure walk, so the staff of a voice is known before any
    // of its measures is read.
    std::map<std::string, std::uint32_t> staves;
    for (const base::XmlNode measure : part.elements("measure")) {
        for (const base::XmlNode note : measure.elements("note")) {
            const std::string_view voice = trimmed_text(child_element(note, "voice"));
            const std::uint32_t staff = parse_u32_text(trimmed_text(child_element(note, "staff"))).value_or(1);
            // try_emplace leaves an existing entry alone, which is what makes the first note
            // decide: a voice that starts on staff 1 and later crosses to staff 2 stays on 1. A
            // note without a voice counts for voice "1".
            staves.try_emplace(std::string(voice.empty() ? std::string_view("1") : voice), staff);
        }
    }
    return staves;
}

/// The voice that takes each staff's clef changes: the one with the smallest numeric key among the voices whose
/// first note lies on that staff.
std::map<std::uint32_t, std::string> staff_voice_map(const std::map<std::string, std::uint32_t>& voice_staves) {
    // The map orders its keys as text, with "10" before "2", so the pairs are copied out and
    // sorted by number. The stable sort leaves voices with equal keys, such as two that are not
    // numbers, in text order.
    std::vector<std::pair<std::string, std::uint32_t>> pairs(voice_staves.begin(), voice_staves.end());
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return numeric_voice_key(a.first) < numeric_voice_key(b.first);
    });
    std::map<std::uint32_t, std::string> voices;
    for (auto& [voice, staff] : pairs) {
        // emplace keeps the first voice seen for a staff, which after the sort is the one with the
        // smallest key. With voices 1 and 2 on staff 1 and voice 5 on staff 2, staff 1 gets "1"
        // and staff 2 gets "5".
        voices.emplace(staff, voice);
    }
    return voices;
}

// The position is the one after sorting by voice number. The first voice of part P1 is plain "P1"
// and a later voice 5 is "P1#5", so a part with a single voice has the same id as its voice.
std::string voice_id_value(std::string_view part_id, std::string_view voice, std::size_t position) {
    if (position == 0) {
        return std::string(part_id);
    }
    return fmt::format("{}#{}", part_id, base::trim(voice));
}

// Makes one staff for each number from 1 to the count, also where no voice lies on it. It reads
// voice.staff.number, so build_voice must have run for all voices of the part first.
std::vector<model::Staff> build_staves(const std::vector<model::Voice>& voices, std::uint32_t staff_count) {
    std::vector<model::Staff> staves;
    for (std::uint32_t number = 1; number <= std::max<std::uint32_t>(staff_count, 1); ++number) {
        model::Staff staff{.number = number};
        for (const model::Voice& voice : voices) {
            if (voice.staff.number == number) {
                staff.voices.push_back(voice.id);
            }
        }
        staves.push_back(std::move(staff));
    }
    return staves;
}

// For text taken from XML: the span stays empty, as there is no place in an ABC source to point
// to.
parse::field::SpannedText unspanned(std::string text) {
    return parse::field::SpannedText{std::move(text), {}};
}

std::optional<std::string> clef_of(Reader& reader, base::XmlNode clef) {
    std::string_view sign = trimmed_text(child_element(clef, "sign"));
    std::string_view line = trimmed_text(child_element(clef, "line"));
    std::int8_t octave = 0;
    if (const base::XmlNode change = child_element(clef, "clef-octave-change")) {
        // An unreadable octave change is reported by parse_i8 and then counts as none, so the clef
        // itself is still kept.
        octave = reader.parse_i8(trimmed_text(change), "clef-octave-change").value_or(0);
    }
    return clef_text_from(sign.empty() ? "G" : sign, line.empty() ? "2" : line, octave);
}

/// What the first `<attributes>` of a part's first measure says about the part.
struct OpeningAttributes {
    // Key and meter stay empty where the part agrees with the score's metadata, so only a
    // difference reaches the voice.
    std::optional<model::KeySignatureModel> key;
    std::optional<model::MeterModel> meter;
    std::optional<std::string> clef;
    // In semitones, with whole octaves already added in.
    std::optional<std::int16_t> transpose;
    std::uint32_t staff_count = 1;
    // A staff whose entry holds no text has a plain treble clef; a staff without an entry had no
    // clef in these attributes.
    std::map<std::uint32_t, std::optional<std::string>> clef_by_staff;
    // Filled only when the part has two or more staves; build_voice does not look at it otherwise.
    std::map<std::string, std::uint32_t> voice_staves;
};

// Text and symbol both count, so a 4/4 drawn as common time, whose text is "C", differs from a 4/4
// written in numbers. The length needs no comparison because meter_model derives it from the text.
bool same_meter(const model::MeterModel& a, const model::MeterModel& b) {
    return a.text == b.text && a.symbol == b.symbol;
}

/// An instrument that sounds octaves away from its written notes (a piccolo, a double bass) says so in whole octaves
/// beside its chromatic steps: the ABC transposition counts both in semitones.
void with_octave_change(Reader& reader, base::XmlNode octave_change, std::optional<std::int16_t>& transpose) {
    // The octaves only adjust a chromatic value that was read successfully, so this has to follow
    // the parse of the chromatic element.
    if (!octave_change || !transpose) {
        return;
    }
    const std::optional<std::int8_t> octaves = reader.parse_i8(trimmed_text(octave_change), "octave-change");
    if (!octaves) {
        return;
    }
    // Worked out in int, where the sum cannot overflow, and then checked against the i16 range. A
    // chromatic of 0 with an octave change of -1 gives -12; 32767 with an octave change of 1 gives
    // 32779, which is refused.
    const int semitones = *transpose + 12 * *octaves;
    if (semitones < INT16_MIN || semitones > INT16_MAX) {
        reader.warn(codes::invalid_chromatic,
                    fmt::format("<chromatic> `{}` with <octave-change> `{}` is not an i16; transpose ignored",
                                *transpose, *octaves));
        // Cleared after the warning, whose message still reads the value.
        transpose.reset();
        return;
    }
    transpose = static_cast<std::int16_t>(semitones);
}

// Compares the part with the score's metadata, so the header has to be read first. For the first
// part both come from the same elements and key and meter stay empty; a later part gets its own
// only where it differs. Without attributes in the first measure the defaults stand: one staff and
// nothing else set.
OpeningAttributes opening_attributes(Reader& reader, base::XmlNode part, const model::ScoreMetadata& metadata) {
    OpeningAttributes opening;
    const base::XmlNode attributes = child_element(child_element(part, "measure"), "attributes");
    if (!attributes) {
        return opening;
    }
    // Run for its warnings: a key that differs from the part's first one is reported, while the
    // first key itself passes silently. The answer it returns is not needed here.
    for (const base::XmlNode key : attributes.elements("key")) {
        (void)reader.later_staff_key(key);
    }
    if (const base::XmlNode key = child_element(attributes, "key")) {
        model::KeySignatureModel read = reader.read_key(key);
        // A part keeps its own key when the score has none or when the two differ in structure.
        if (!metadata.key || !model::KeySignatureModel::structurally_matches(*metadata.key, read)) {
            opening.key = std::move(read);
        }
    }
    if (const base::XmlNode time = child_element(attributes, "time")) {
        std::optional<model::MeterModel> read = reader.read_meter(time);
        // A meter that read_meter could not rebuild is empty and leaves the part without one of
        // its own.
        if (read && !(metadata.meter && same_meter(*metadata.meter, *read))) {
            opening.meter = std::move(read);
        }
    }
    if (const base::XmlNode clef = child_element(attributes, "clef")) {
        opening.clef = clef_of(reader, clef);
    }
    if (const base::XmlNode transpose = child_element(attributes, "transpose")) {
        if (const base::XmlNode chromatic = child_element(transpose, "chromatic")) {
            const std::string_view text = trimmed_text(chromatic);
            opening.transpose = base::parse_integer<std::int16_t>(text);
            if (!opening.transpose) {
                reader.warn(codes::invalid_chromatic,
                            fmt::format("<chromatic> `{}` is not an i16; transpose ignored", text));
            }
            // Called even when the chromatic value failed to parse; with_octave_change then
            // returns at once, so one bad value gives one warning.
            with_octave_change(reader, child_element(transpose, "octave-change"), opening.transpose);
        }
    }
    for (const base::XmlNode details : attributes.elements("staff-details")) {
        const std::string_view lines = trimmed_text(child_element(details, "staff-lines"));
        if (!lines.empty() && lines != "5") {
            reader.warn(codes::unsupported_attribute,
                        fmt::format("<staff-lines> `{}` has no ABC form; the staff is written with five lines", lines));
        }
    }
    opening.staff_count = read_staves_count(attributes);
    // Unlike opening.clef, which takes the first clef only, this gathers all of them by staff. A
    // clef without a readable number belongs to staff 1, and a later clef for the same staff
    // replaces an earlier one.
    for (const base::XmlNode clef : attributes.elements("clef")) {
        const std::uint32_t staff = parse_u32_text(clef.attribute("number").value_or("")).value_or(1);
        opening.clef_by_staff[staff] = clef_of(reader, clef);
    }
    // The scan over all notes of the part is spared for a single staff, where build_voice puts
    // every voice on staff 1.
    if (opening.staff_count >= 2) {
        opening.voice_staves = voice_staff_map(part);
    }
    return opening;
}

// Builds one score from one root. It serves for a single read, because read moves the score out,
// and it reports through the caller's reader, which must outlive it.
class DocumentReader {
  public:
    DocumentReader(Reader& reader, base::XmlNode root) : reader_(reader), root_(root) {}

    // The order matters. The default divisions are the starting value of each part, the header
    // supplies the key and meter that parts are compared with, and the voice names and the score
    // directive need the finished list of parts.
    model::Score read() {
        read_default_divisions();
        read_header();
        const PartListResult part_list = read_part_list(reader_, child_element(root_, "part-list"));
        std::size_t position = 0;
        for (const base::XmlNode part : root_.elements("part")) {
            read_part(part, position++, part_list);
        }
        name_first_voices();
        if (auto directive = score_directive(score_.parts, part_list.groups)) {
            score_.metadata.score_directives.push_back(std::move(*directive));
        }
        return std::move(score_);
    }

  private:
    // Gives parts that state no divisions of their own a starting value: the first one found
    // anywhere in the document.
    void read_default_divisions() {
        for (const base::XmlNode divisions : root_.descendant_elements("divisions")) {
            if (const auto value = reader_.parse_u32(divisions); value && *value != 0) {
                score_.divisions = *value;
            }
            // Ends the search after the first element, also when it was zero or unreadable;
            // score_.divisions then keeps its default.
            break;
        }
    }

    // Fills the score's metadata and reports header elements that are dropped. The tempo is not
    // set here, as it is found only while the measures of the parts are walked.
    void read_header() {
        model::ScoreMetadata& metadata = score_.metadata;
        read_titles(metadata);
        if (const base::XmlNode identification = child_element(root_, "identification")) {
            // ABC names a composer; a lyricist, an arranger and a copyright have no field of their own.
            for (const base::XmlNode creator : identification.elements("creator")) {
                if (creator.attribute("type") == "composer") {
                    metadata.composers.push_back(model::TextLine{std::string(raw_text(creator)), {}});
                } else if (!trimmed_text(creator).empty()) {
                    reader_.warn(codes::unsupported_header, fmt::format("<creator type={}> has no ABC field; skipped",
                                                                        quoted_value(creator.attribute("type"))));
                }
            }
            // The tune keeps no S: field either, where ABC could name the source.
            for (const base::XmlNode element : identification.elements()) {
                if (element.name() == "rights" && !trimmed_text(element).empty()) {
                    reader_.warn(codes::unsupported_header, "<rights> has no ABC field; skipped");
                } else if (element.name() == "source" && !trimmed_text(element).empty()) {
                    reader_.warn(codes::unsupported_header, "<source> is not kept in the ABC; skipped");
                }
            }
        }
        for (const base::XmlNode number :
             {child_element(child_element(root_, "work"), "work-number"), child_element(root_, "movement-number")}) {
            // An absent element reads as empty text, so the name is asked only of an element that
            // exists.
            if (!trimmed_text(number).empty()) {
                reader_.warn(codes::unsupported_header, fmt::format("<{}> has no ABC field; skipped", number.name()));
            }
        }
        for (const base::XmlNode credit : root_.elements("credit")) {
            // The model keeps the words of the first page only, and writes them back there: the credits of later
            // pages are a source's running titles and page numbers, which would otherwise all pile up on page 1.
            const std::optional<std::uint32_t> page = parse_u32_text(credit.attribute("page").value_or(""));
            // A credit whose page is absent or unreadable counts as being on the first page and is
            // kept.
            if (page && *page != 1) {
                continue;
            }
            if (const base::XmlNode words = child_element(credit, "credit-words")) {
                metadata.words.push_back(model::TextLine{std::string(raw_text(words)), {}});
                for (const base::XmlNode more : words.following_elements("credit-words")) {
                    if (!trimmed_text(more).empty()) {
                        reader_.warn(
                            codes::unsupported_header,
                            "a <credit> keeps only its first <credit-words> in the ABC; a later one is skipped");
                        // One warning per credit is enough, however many further words it has.
                        break;
                    }
                }
            }
        }
        // The first part's opening attributes read these same elements again and report what they find there, once.
        Reader quiet;
        // These are the attributes opening_attributes will look at for the first part, which is
        // why that part later finds its key and meter equal to the score's.
        const base::XmlNode attributes =
            child_element(child_element(child_element(root_, "part"), "measure"), "attributes");
        if (const base::XmlNode key = child_element(attributes, "key")) {
            metadata.key = quiet.read_key(key);
        }
        if (const base::XmlNode time = child_element(attributes, "time")) {
            metadata.meter = quiet.read_meter(time);
        }
    }

    /// The work's title is the score's and the movement's its subtitle; a blank work title names nothing, and the
    /// movement's title stands in for it.
    void read_titles(model::ScoreMetadata& metadata) const {
        const base::XmlNode work = child_element(child_element(root_, "work"), "work-title");
        const base::XmlNode movement = child_element(root_, "movement-title");
        const std::string_view work_title = raw_text(work);
        const std::string_view movement_title = raw_text(movement);
        const bool named_work = work && !base::trim(work_title).empty();
        const bool named_movement = movement && !base::trim(movement_title).empty();
        // A work "Suite" with a movement "Air" gives the title "Suite" and the subtitle "Air". A
        // blank work title is still taken when the movement has no name either, so the title is
        // then present but blank.
        if (named_work || (work && !named_movement)) {
            metadata.title = unspanned(std::string(work_title));
            // The raw texts are compared, so a movement that repeats the work title exactly adds
            // no subtitle.
            if (named_work && named_movement && movement_title != work_title) {
                metadata.subtitles.push_back(model::TextLine{std::string(movement_title), {}});
            }
        } else if (movement) {
            metadata.title = unspanned(std::string(movement_title));
        }
    }

    // Walks the measures first, carrying divisions and tempo from one to the next, then reads the
    // opening attributes, sorts the gathered voices and builds the model's voices, slurs and
    // staves from them. The part is appended to the score last, when it is complete.
    void read_part(base::XmlNode part, std::size_t position, const PartListResult& part_list) {
        model::Part model{.id = std::string(part.attribute("id").value_or(""))};
        // A part whose id is not in the part list is still read; it just has no name, abbreviation
        // or instruments.
        const auto entry = std::find_if(part_list.entries.begin(), part_list.entries.end(),
                                        [&](const PartListEntry& candidate) { return candidate.id == model.id; });
        if (entry != part_list.entries.end()) {
            if (entry->name) {
                model.name = unspanned(*entry->name);
            }
            model.instruments = entry->instruments;
        }

        // Starts from the score's default, which the first measure's own value replaces unless it
        // is zero or unreadable. From then on each measure hands its value to the next.
        std::uint32_t divisions = score_.divisions;
        const base::XmlNode first_attributes = child_element(child_element(part, "measure"), "attributes");
        if (const base::XmlNode element = child_element(first_attributes, "divisions")) {
            if (const auto value = reader_.parse_u32(element); value && *value != 0) {
                divisions = *value;
            }
        }
        std::map<std::uint32_t, std::string> staff_voices;
        // With one staff the map stays empty. The measure contexts hold a pointer to it, so it has
        // to live as long as the loop below.
        if (first_attributes && read_staves_count(first_attributes) >= 2) {
            staff_voices = staff_voice_map(voice_staff_map(part));
        }

        PartVoices gathered;
        std::optional<model::TempoModel> part_tempo;
        std::uint32_t index = 0;
        for (const base::XmlNode measure : part.elements("measure")) {
            // An unreadable number falls back to the place in the part: the measure at index 3
            // becomes 4. Index and number stop at Fraction::saturated instead of wrapping round to
            // 0.
            const std::uint32_t fallback_number = index == Fraction::saturated ? index : index + 1;
            const std::uint32_t number =
                parse_u32_text(measure.attribute("number").value_or("")).value_or(fallback_number);
            const MeasureContext context{.measure = measure,
                                         .divisions = divisions,
                                         .id = model::MeasureId{index, number},
                                         .first_of_score = index == 0 && position == 0,
                                         .first_of_part = index == 0,
                                         .staff_voices = &staff_voices};
            MeasureResult result = reader_.read_measure(context);
            // Divisions changed inside this measure hold for the following ones until changed
            // again.
            divisions = result.divisions;
            // The first tempo met in the part wins; a later one does not replace it here.
            if (!part_tempo && result.tempo) {
                part_tempo = result.tempo;
            }
            accumulate(result, gathered);
            index = index == Fraction::saturated ? index : index + 1;
        }
        // The score takes its tempo from the first part that has one.
        if (!score_.metadata.tempo && part_tempo) {
            score_.metadata.tempo = std::move(part_tempo);
        }

        const OpeningAttributes opening = opening_attributes(reader_, part, score_.metadata);
        std::vector<VoiceAccumulator> voices = gathered.take();
        // Voices come in the order they were met, but the position after this sort decides a
        // voice's id, its instrument and whether it carries the key. Voices "10", "2" and "1"
        // become 1, 2, 10; names that are not numbers go last in the order met.
        std::stable_sort(voices.begin(), voices.end(), [](const VoiceAccumulator& a, const VoiceAccumulator& b) {
            return numeric_voice_key(a.voice) < numeric_voice_key(b.voice);
        });
        // Each measure adds voice "1", so this is reached for a part without measures. Its one
        // empty voice gives name, key and clef a place to go.
        if (voices.empty()) {
            voices.push_back(VoiceAccumulator{.voice = "1"});
        }
        for (std::size_t f = 0; f < voices.size(); ++f) {
            // build_voice moves the events and measures out of the accumulator, so voices[f] is
            // spent afterwards.
            model.voices.push_back(
                build_voice(model, voices[f], f, opening, entry != part_list.entries.end() ? &*entry : nullptr));
        }
        drop_unpaired_slurs(reader_, model);
        // Needs the staff numbers that build_voice has set, so it follows the loop above.
        model.staves = build_staves(model.voices, opening.staff_count);
        score_.parts.push_back(std::move(model));
    }

    /// Each voice of the measure gets its events and a measure; voice "1" comes last and holds the measure's
    /// barlines, endings and multi-measure rest, also when it has no content of its own.
    static void accumulate(MeasureResult& result, PartVoices& voices) {
        // Null content means that the voice has nothing in this measure: the measure is still
        // added, with its length and rest left at their defaults.
        const auto add = [&](std::string_view voice, VoiceMeasure* content, model::Measure measure) {
            VoiceAccumulator& target = voices.find_or_add(voice);
            if (content != nullptr) {
                measure.filled = content->length;
                measure.measure_rest = content->measure_rest;
                // The events are moved, so the measure result no longer holds usable ones after
                // this call.
                target.events.insert(target.events.end(), std::make_move_iterator(content->events.begin()),
                                     std::make_move_iterator(content->events.end()));
            }
            target.measures.push_back(std::move(measure));
        };
        VoiceMeasure* first_voice = nullptr;
        // A voice that is not in this result gets no measure for it, so its list can be shorter
        // than that of voice "1". Match measures across voices by their id, not by their place in
        // the list.
        for (auto& [voice, content] : result.voices) {
            if (voice == "1") {
                first_voice = &content;
            } else {
                add(voice, &content, plain_measure(result));
            }
        }
        model::Measure measure = plain_measure(result);
        measure.barlines = result.barlines;
        measure.endings = result.endings;
        measure.ending_closes = result.ending_closes;
        measure.multi_rest = result.multiple_rest;
        add("1", first_voice, std::move(measure));
    }

    /// A measure with the result's number and label, standing at position 0 of its own: barlines on its left
    /// have the same position, those on its right come after it.
    static model::Measure plain_measure(const MeasureResult& result) {
        return model::Measure{
            .measure = result.id, .label = result.number_text, .pickup = result.pickup, .complete = true};
    }

    // The position, counted after the sort, ties the voice to its instrument, while the voice's
    // own text finds its staff. What belongs to the part as a whole, such as key, meter,
    // transposition and short name, goes to position 0 alone.
    model::Voice build_voice(const model::Part& part, VoiceAccumulator& accumulator, std::size_t position,
                             const OpeningAttributes& opening, const PartListEntry* entry) {
        model::Voice voice{.id = model::VoiceId{voice_id_value(part.id, accumulator.voice, position), {}}};
        voice.events = std::move(accumulator.events);
        voice.measures = std::move(accumulator.measures);
        std::optional<std::string> instrument_name;
        // Instruments are paired with voices by order: the second voice takes the second
        // instrument. A voice beyond the end of the list gets neither MIDI settings nor an
        // instrument name.
        if (entry != nullptr && entry->instruments.size() > position) {
            const model::MusicXmlPartInstrumentModel& instrument = entry->instruments[position];
            voice.midi = instrument.midi;
            if (entry->name_printed) {
                instrument_name = instrument.name;
            }
        }
        std::optional<std::string> clef;
        if (opening.staff_count <= 1) {
            voice.staff.number = 1;
            // On a single staff the first voice carries the clef for all; with several staves each
            // voice carries the clef of its own staff.
            if (position == 0) {
                clef = opening.clef;
            }
        } else {
            std::uint32_t staff = 1;
            // A voice without notes, such as a "1" that only holds barlines, is not in the map and
            // stays on staff 1.
            if (const auto found = opening.voice_staves.find(accumulator.voice); found != opening.voice_staves.end()) {
                // Kept within the staves that build_staves will make, or the voice would be listed
                // on none: with two staves, staff 0 becomes 1 and staff 3 becomes 2.
                staff = found->second == 0 ? 1 : std::min(found->second, opening.staff_count);
            }
            voice.staff.number = staff;
            if (const auto found = opening.clef_by_staff.find(staff); found != opening.clef_by_staff.end()) {
                clef = found->second;
            }
        }
        if (clef) {
            voice.properties.clef = unspanned(*clef);
        }
        if (instrument_name) {
            voice.properties.nm = unspanned(*instrument_name);
        }
        if (position == 0) {
            // The short name of the part, which ABC keeps as the first voice's short subname.
            if (entry != nullptr && entry->abbreviation) {
                voice.properties.snm = unspanned(*entry->abbreviation);
            }
            voice.key = opening.key;
            voice.meter = opening.meter;
            voice.midi_transpose = opening.transpose;
        }
        // Copied once all properties above are set. name_first_voices later adds a name to both
        // copies.
        voice.initial_properties = voice.properties;
        return voice;
    }

    // Gives each part's name to its first voice. It runs after all parts are read, because the
    // check for a lone part needs their final number.
    void name_first_voices() {
        std::optional<std::string_view> title;
        if (score_.metadata.title) {
            title = base::trim(score_.metadata.title->value);
        }
        for (model::Part& part : score_.parts) {
            if (!part.name || base::trim(part.name->value).empty() || part.voices.empty()) {
                continue;
            }
            // A lone part named like the tune would only repeat the title. Without a title the
            // comparison is false and the name is kept.
            if (score_.parts.size() == 1 && title == base::trim(part.name->value)) {
                continue;
            }
            for (model::VoicePropertiesModel* properties :
                 {&part.voices.front().initial_properties, &part.voices.front().properties}) {
                // A name that is already set stays; only a missing one is filled in.
                if (!properties->name) {
                    properties->name = unspanned(part.name->value);
                }
            }
        }
    }

    Reader& reader_;
    base::XmlNode root_;
    model::Score score_;
};

}  // namespace

// The walk is given this reader, so what it reports lands among the same diagnostics.
MeasureResult Reader::read_measure(const MeasureContext& context) {
    return MeasureWalk(*this, context).run();
}

// Both ways out copy the diagnostics instead of moving them, because read_musicxml takes the
// reader's own list afterwards. A wrong root gives an empty score with a warning, not an error.
model::Score Reader::read_document(base::XmlNode root) {
    if (root.name() != "score-partwise") {
        warn(codes::unsupported_root,
             fmt::format("expected a <score-partwise> root, found <{}>; only partwise scores are read", root.name()));
        model::Score empty;
        empty.diagnostics = diagnostics;
        return empty;
    }
    model::Score score = DocumentReader(*this, root).read();
    score.diagnostics = diagnostics;
    return score;
}

// Text that cannot be parsed gives an empty score, with the error both in the score and in the
// returned list. Otherwise a fresh reader gathers the warnings, and they too end up in both
// places.
ReadScore read_musicxml(std::string_view text) {
    auto document = base::XmlDocument::parse(text);
    if (!document) {
        diagnostic::Diagnostic error = diagnostic::Diagnostic::error(
            codes::parse_error, fmt::format("MusicXML is not well-formed XML: {}", document.error().display()),
            diagnostic::Span{});
        model::Score empty;
        // Copied here, so that the error can still be moved into the returned list below.
        empty.diagnostics.push_back(error);
        return ReadScore{std::move(empty), {std::move(error)}};
    }
    Reader reader;
    model::Score score = reader.read_document(document->root());
    return ReadScore{std::move(score), std::move(reader.diagnostics)};
}

}  // namespace orvik_core::musicxml::read
