// The document frame: declaration, root, work, identification and credits, the part list with its instruments
// and groups, then every part.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "base/unicode.h"
#include "orvik/model/general_midi.h"
#include "orvik/musicxml/write/measures.h"
#include "orvik/musicxml/write/musicxml_writer.h"
#include "orvik/musicxml/write/part_list.h"

namespace orvik_core::musicxml {

namespace {

/// One `<score-instrument>` and, when it has settings, its `<midi-instrument>`.
struct InstrumentEntry {
    std::string id;
    // A view of text owned elsewhere, as `midi` points to settings owned elsewhere, so an entry
    // must not outlive either.
    std::string_view name;
    const model::MidiInstrumentModel* midi = nullptr;
};

// Names an instrument by its General MIDI program when it has one, else by the fallback; a null
// `midi` is allowed.
std::string_view program_name_or(const model::MidiInstrumentModel* midi, std::string_view fallback) {
    if (midi != nullptr && midi->program) {
        return model::general_midi_program_name(*midi->program);
    }
    return fallback;
}

// Takes the instruments from one source only. A part that lists its own uses those, and its voices
// are not looked at even if every listed id is blank; otherwise each voice with MIDI settings
// gives one entry.
std::vector<InstrumentEntry> instrument_entries(const model::Part& part, std::string_view part_id,
                                                std::string_view part_name) {
    std::vector<InstrumentEntry> entries;
    if (!part.instruments.empty()) {
        for (const model::MusicXmlPartInstrumentModel& instrument : part.instruments) {
            // The id links the two elements of an instrument and becomes an XML id, which cannot
            // be blank.
            if (base::trim(instrument.id).empty()) {
                continue;
            }
            const model::MidiInstrumentModel* midi = instrument.midi ? &*instrument.midi : nullptr;
            const std::string_view name =
                instrument.name ? std::string_view(*instrument.name) : program_name_or(midi, part_name);
            entries.push_back(InstrumentEntry{instrument.id, name, midi});
        }
        return entries;
    }
    std::size_t k = 0;
    for (const model::Voice& voice : part.voices) {
        if (!voice.midi || !voice.midi->has_value()) {
            continue;
        }
        // Counts only voices with settings, so the ids run without gaps: if the first and third
        // voice of P1 have them, they get P1-I1 and P1-I2.
        ++k;
        std::string_view name;
        // The `nm` property wins over `name`, and the program name comes in only when the voice
        // has neither.
        if (voice.properties.nm) {
            name = voice.properties.nm->value;
        } else if (voice.properties.name) {
            name = voice.properties.name->value;
        } else {
            name = program_name_or(&*voice.midi, part_name);
        }
        entries.push_back(InstrumentEntry{fmt::format("{}-I{}", part_id, k), name, &*voice.midi});
    }
    return entries;
}

/// A controller value as MusicXML's percentage of full volume.
std::string volume_text(std::uint8_t volume) {
    // 127 / 1.27 is 100, so controller 127 gives "100.00" and 64 gives "50.39".
    return fmt::format("{:.2f}", static_cast<double>(volume) / 1.27);
}

/// A pan controller value as degrees from -90 (left) to 90 (right); the centre is exactly 0.
std::string pan_text(std::uint8_t pan) {
    // The scale below has its middle at 63.5, so 64 would come out as 0.71; 0 gives -90.00 and 127
    // gives 90.00.
    if (pan == 64) {
        return "0.00";
    }
    return fmt::format("{:.2f}", static_cast<double>(pan) / 127.0 * 180.0 - 90.0);
}

}  // namespace

std::string decimal(std::int64_t value) {
    return fmt::format_int(value).str();
}

MusicXmlWriter::MusicXmlWriter(const model::Score& written, WriterOptions chosen)
    : current_key(written.metadata.key), current_meter(written.metadata.meter), score(written), options(chosen) {}

void MusicXmlWriter::text_number(std::string_view name, std::int64_t value) {
    // The digits live in the temporary, which lasts until text_element returns, so no string is
    // allocated to pass them.
    out.text_element(name, fmt::format_int(value).c_str());
}

// Follows the order the MusicXML schema asks for: work, identification, credits, with the part
// list after them. A missing title or an empty composer list leaves its element out, and a blank
// subtitle or words line gives no credit.
void MusicXmlWriter::write_header() {
    const model::ScoreMetadata& metadata = score.metadata;
    if (metadata.title) {
        out.start("work");
        out.text_element("work-title", metadata.title->value);
        out.end("work");
    }
    if (!metadata.composers.empty()) {
        out.start("identification");
        for (const model::TextLine& composer : metadata.composers) {
            out.text_element("creator", composer.text, {{"type", "composer"}});
        }
        out.end("identification");
    }
    for (const model::TextLine& subtitle : metadata.subtitles) {
        if (base::is_blank(subtitle.text)) {
            continue;
        }
        out.start("credit", {{"page", "1"}});
        out.text_element("credit-type", "subtitle");
        out.text_element("credit-words", subtitle.text);
        out.end("credit");
    }
    for (const model::TextLine& credit : metadata.words) {
        if (base::is_blank(credit.text)) {
            continue;
        }
        out.start("credit", {{"page", "1"}});
        out.text_element("credit-words", credit.text);
        out.end("credit");
    }
}

// Each group is a closed range of part indices, `first` to `last`, opened before its first part
// and closed after its last. With group 1 over parts 0 to 3 and group 2 over parts 0 to 1, starts
// 1 and 2 come before part 0, stop 2 after part 1 and stop 1 after part 3.
void MusicXmlWriter::write_part_list() {
    std::vector<score::PartGroupSpan> groups = score::score_part_groups(score);
    out.start("part-list");
    for (std::size_t index = 0; index < score.parts.size(); ++index) {
        const model::Part& part = score.parts[index];

        std::vector<score::PartGroupSpan> starting;
        std::copy_if(groups.begin(), groups.end(), std::back_inserter(starting),
                     [&](const score::PartGroupSpan& group) { return group.first == index; });
        // Outer groups open before the groups inside them.
        std::stable_sort(starting.begin(), starting.end(), [](const auto& a, const auto& b) {
            // Equal ranges open by rising number; the stops below go by falling number, so the two
            // nest.
            return a.last != b.last ? a.last > b.last : a.number < b.number;
        });
        for (const score::PartGroupSpan& group : starting) {
            out.start("part-group", {{"number", decimal(static_cast<std::int64_t>(group.number))}, {"type", "start"}});
            out.text_element("group-symbol", group.symbol);
            out.end("part-group");
        }

        const std::string id = score::part_xml_id(part, index);
        out.start("score-part", {{"id", id}});
        if (score::part_name_is_printed(part, score)) {
            out.text_element("part-name", score::part_name(part, score));
        } else {
            // The schema requires a part name, so a hidden one is still written and only marked as
            // not printed.
            out.text_element("part-name", score::part_name(part, score), {{"print-object", "no"}});
        }
        if (const auto abbreviation = score::part_abbreviation(part)) {
            out.text_element("part-abbreviation", *abbreviation);
        }
        write_part_instruments(part, id);
        out.end("score-part");

        std::vector<score::PartGroupSpan> stopping;
        std::copy_if(groups.begin(), groups.end(), std::back_inserter(stopping),
                     [&](const score::PartGroupSpan& group) { return group.last == index; });
        // Inner groups close before the groups around them.
        std::stable_sort(stopping.begin(), stopping.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.number > b.number;
        });
        for (const score::PartGroupSpan& group : stopping) {
            out.empty("part-group", {{"number", decimal(static_cast<std::int64_t>(group.number))}, {"type", "stop"}});
        }
    }
    out.end("part-list");
}

// Goes over the entries twice because the schema wants every `<score-instrument>` of a part before
// its first `<midi-instrument>`. The shared id ties the two together.
void MusicXmlWriter::write_part_instruments(const model::Part& part, std::string_view part_id) {
    const std::vector<InstrumentEntry> entries = instrument_entries(part, part_id, score::part_name(part, score));
    for (const InstrumentEntry& entry : entries) {
        out.start("score-instrument", {{"id", entry.id}});
        out.text_element("instrument-name", entry.name);
        out.end("score-instrument");
    }
    for (const InstrumentEntry& entry : entries) {
        if (entry.midi == nullptr || !entry.midi->has_value()) {
            continue;
        }
        const model::MidiInstrumentModel& midi = *entry.midi;
        out.start("midi-instrument", {{"id", entry.id}});
        if (midi.channel) {
            text_number("midi-channel", *midi.channel);
        }
        if (midi.program) {
            // The model counts programs from 0, MusicXML from 1.
            text_number("midi-program", std::int64_t{*midi.program} + 1);
        }
        if (midi.unpitched) {
            text_number("midi-unpitched", *midi.unpitched);
        }
        if (midi.volume) {
            out.text_element("volume", volume_text(*midi.volume));
        }
        if (midi.pan) {
            out.text_element("pan", pan_text(*midi.pan));
        }
        out.end("midi-instrument");
    }
}

// Runs the writer from the declaration to the closing root tag. The header and the part list must
// stand before the parts in the output, and short_measures is filled before the first write_part
// call. At the end the text and the diagnostics are moved out of the writer, which is not used
// again.
WrittenMusicXml write_score_partwise_with_options(const model::Score& score, WriterOptions options) {
    MusicXmlWriter writer(score, options);
    // A note takes some four hundred bytes of text; growing the buffer by doubling would copy it several times.
    std::size_t events = 0;
    for (const model::Part& part : score.parts) {
        for (const model::Voice& voice : part.voices) {
            events += voice.events.size();
        }
    }
    // A starting size: 1000 events ask for 4096 + 400000 = 404096 bytes.
    writer.out.reserve(4096 + 400 * events);
    writer.short_measures = score::short_measures(score);
    writer.out.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    writer.out.start("score-partwise", {{"version", "4.0"}});
    writer.write_header();
    writer.write_part_list();
    for (std::size_t index = 0; index < score.parts.size(); ++index) {
        writer.write_part(score.parts[index], index);
    }
    writer.out.end("score-partwise");
    return WrittenMusicXml{writer.out.take(), std::move(writer.diagnostics)};
}

// Byte n fills the member at position n, lowest byte first, so the order of the members is part of
// the packed form. A byte with any bit set counts as true, and the two highest bytes are ignored.
WriterOptions WriterOptions::unpack(std::uint64_t packed) {
    const auto flag = [packed](unsigned byte) { return ((packed >> (8 * byte)) & 0xFF) != 0; };
    return WriterOptions{flag(0), flag(1), flag(2), flag(3), flag(4), flag(5)};
}

// emit_beams and emit_stems alone give 0x010001. Bytes are written as 0 or 1, so packing an
// unpacked value turns a 0xFF byte into 0x01. A new option needs a place here, in the loop bound,
// in unpack() and in any().
std::uint64_t WriterOptions::pack() const {
    const bool flags[] = {emit_beams,          emit_tuplet_brackets, emit_stems,
                          emit_rest_positions, emit_slur_placement,  emit_tie_orientation};
    std::uint64_t packed = 0;
    for (unsigned byte = 0; byte < 6; ++byte) {
        packed |= std::uint64_t{flags[byte] ? 1U : 0U} << (8 * byte);
    }
    return packed;
}

bool WriterOptions::any() const {
    return emit_beams || emit_tuplet_brackets || emit_stems || emit_rest_positions || emit_slur_placement ||
           emit_tie_orientation;
}

}  // namespace orvik_core::musicxml

namespace orvik_core {

musicxml::WrittenMusicXml write_musicxml_with_options(const model::Score& score, musicxml::WriterOptions options) {
    return musicxml::write_score_partwise_with_options(score, options);
}

}  // namespace orvik_core
