// The directions of one event (chord symbols, annotations, symbol-line texts, dynamics, hairpins, segno, coda and
// the jumps) and the tempo direction.
#include <fmt/format.h>

#include "base/number_text.h"
#include "orvik/musicxml/direction_marks.h"
#include "orvik/musicxml/write/diagnostics.h"
#include "orvik/musicxml/write/musicxml_writer.h"

namespace orvik_core::musicxml {

namespace {

/// The name of a beat of 1/2^k, or 3/2^(k+1) for a dotted one, by k.
constexpr std::string_view beat_unit_names[] = {"whole", "half", "quarter", "eighth", "16th", "32nd", "64th"};

// `name` views a literal of the table above, so a copy may outlive the function that made it.
struct BeatUnit {
    std::string_view name;
    bool dotted = false;
};

// `value & (value - 1)` clears the lowest set bit, so it leaves 0 only for a power of two: 8 gives
// 3, 6 gives nothing. Zero is turned away first because counting its trailing zeros is undefined.
std::optional<std::uint32_t> power_of_two_exponent(std::uint32_t value) {
    if (value == 0 || (value & (value - 1)) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(__builtin_ctz(value));
}

// Matches the beat as it stands, without reducing it: 1/4 is a quarter, 3/8 a dotted quarter (8 /
// 2 = 4, exponent 2), while 2/4 and 5/8 have no name. 3/0 passes the even test but halves to 0,
// which has no exponent.
std::optional<BeatUnit> beat_unit(model::Fraction beat) {
    std::optional<std::uint32_t> k;
    bool dotted = false;
    if (beat.numerator == 1) {
        k = power_of_two_exponent(beat.denominator);
    } else if (beat.numerator == 3 && beat.denominator % 2 == 0) {
        k = power_of_two_exponent(beat.denominator / 2);
        dotted = true;
    }
    // The table ends at index 6, a 64th; 1/128 would read past it.
    if (!k || *k > 6) {
        return std::nullopt;
    }
    return BeatUnit{beat_unit_names[*k], dotted};
}

// Splits the symbol line in two for write_harmony_and_directions: quoted symbols are written as
// chord symbols, the others later as words, so each is written once.
bool chord_symbol_line(const model::AlignedSymbol& symbol) {
    return symbol.kind == model::SymbolKind::Quoted;
}

bool is_placement_prefix(char c) {
    return c == '@' || c == '^' || c == '_' || c == '<' || c == '>';
}

}  // namespace

// Writes the event's attachments in a fixed order: chord symbols from both sources, then
// annotations and the other symbol-line texts as words, then decorations. A decoration takes the
// first branch that knows its name, so the order of the tests decides if two lookups accept the
// same one.
void MusicXmlWriter::write_harmony_and_directions(const model::EventAttachments& attachments,
                                                  const MeasureSequence& sequence) {
    for (const model::TextAttachment& chord : attachments.chord_symbols) {
        write_chord_symbol_text(chord.text, chord.harmony_kind_text, sequence);
    }
    for (const model::AlignedSymbol& symbol : attachments.symbols) {
        if (chord_symbol_line(symbol)) {
            write_chord_symbol_text(symbol.text, std::nullopt, sequence);
        }
    }
    for (const model::TextAttachment& annotation : attachments.annotations) {
        std::string_view text = annotation.text;
        const std::optional<model::TextPlacement> placement = annotation.placement;
        // Only one prefix character goes, and only when a placement is set: "^rit." becomes
        // "rit.", while a text without a placement keeps a leading "<" or "@".
        if (placement) {
            if (!text.empty() && is_placement_prefix(text.front())) {
                text.remove_prefix(1);
            }
        }
        write_direction_words(text, placement, sequence.voice_number, sequence.staff);
    }
    for (const model::AlignedSymbol& symbol : attachments.symbols) {
        if (!chord_symbol_line(symbol)) {
            write_direction_words(symbol.text, std::nullopt, sequence.voice_number, sequence.staff);
        }
    }

    for (const model::DecorationAttachment& decoration : attachments.decorations) {
        // Dynamics and hairpins go above the staff unless lyrics need the room there.
        const auto placement_or_default = [&]() -> std::string_view {
            // An explicit placement wins. Without one, a part with lyrics puts the mark above the
            // staff and a part without lyrics puts it below.
            if (decoration.placement) {
                return *decoration.placement == model::Placement::Below ? "below" : "above";
            }
            return part_has_lyrics ? "above" : "below";
        };
        std::string_view placement;
        // Reads `placement` by reference when called, so each branch must set it first.
        const auto open_direction = [&] {
            out.start("direction", {{"placement", placement}});
            out.start("direction-type");
        };
        // A segno, a coda and a jump say what they mean for playback in the `<sound>` after the voice and staff.
        const auto close_direction = [&](std::string_view sound_attribute = {}, std::string_view sound_value = {}) {
            out.end("direction-type");
            out.text_element("voice", sequence.voice_number);
            // In a part of two or more staves staff 1 is named as well; write_direction_words
            // names only staves above 1.
            if (staff_count >= 2) {
                text_number("staff", sequence.staff);
            }
            if (!sound_attribute.empty()) {
                out.empty("sound", {{sound_attribute, sound_value}});
            }
            out.end("direction");
        };
        if (const auto dynamic = direction::dynamic_decoration(decoration.name)) {
            placement = placement_or_default();
            open_direction();
            out.start("dynamics");
            out.empty(*dynamic);
            out.end("dynamics");
            close_direction();
        } else if (const auto symbol = notation::symbol_direction(decoration.name)) {
            // An unset placement never equals Below, so a sign without one goes above, whatever
            // the lyrics.
            placement = decoration.placement == model::Placement::Below ? "below" : "above";
            open_direction();
            // The sign is also the place a dal segno or a to coda jumps to.
            if (*symbol == notation::SymbolDirection::Segno) {
                out.empty("segno");
                close_direction("segno", direction::segno_target);
            } else {
                out.empty("coda");
                close_direction("coda", direction::coda_target);
            }
        } else if (const direction::JumpDecoration* jump = direction::jump_decoration(decoration.name)) {
            placement = decoration.placement == model::Placement::Below ? "below" : "above";
            open_direction();
            out.text_element("words", jump->words);
            // A direction type holds one kind of content, so the coda sign needs its own next to
            // the words. This ends the one open_direction began; close_direction ends the second.
            if (jump->coda_sign) {
                out.end("direction-type");
                out.start("direction-type");
                out.empty("coda");
            }
            close_direction(jump->sound_attribute, jump->sound_value);
        } else if (const auto wedge = direction::wedge_decoration(decoration.name)) {
            placement = placement_or_default();
            open_direction();
            out.empty("wedge", {{"type", *wedge}});
            close_direction();
        } else if (notation::decoration_notation(decoration)) {
            // Notations are written with the note.
        } else {
            warn(diagnostics::decoration_unsupported(decoration.span, decoration.name));
        }
    }
}

void MusicXmlWriter::write_direction_words(std::string_view text, std::optional<model::TextPlacement> placement,
                                           std::string_view voice_number, std::uint32_t staff) {
    // Any placement other than Below is written as above; without one the attribute is left out.
    if (placement) {
        out.start("direction", {{"placement", *placement == model::TextPlacement::Below ? "below" : "above"}});
    } else {
        out.start("direction");
    }
    out.start("direction-type");
    out.text_element("words", text);
    out.end("direction-type");
    out.text_element("voice", voice_number);
    if (staff > 1) {
        text_number("staff", staff);
    }
    out.end("direction");
}

// Writes up to three things in one direction: the words, the metronome mark and the playback
// speed. A sound-only tempo never looks for a beat unit, so it shows no mark but still sets the
// speed when it has a beat.
void MusicXmlWriter::write_tempo_direction(const model::TempoModel& tempo) {
    std::optional<BeatUnit> unit;
    if (!tempo.sound_only && tempo.beat) {
        unit = beat_unit(*tempo.beat);
        if (!unit) {
            // No metronome mark can show this beat: the score's tempo text stands in, when it has one.
            const auto& words = score.metadata.tempo_text;
            if (words) {
                out.start("direction");
                out.start("direction-type");
                out.text_element("words", words->value);
                out.end("direction-type");
                out.text_element("voice", "1");
                out.end("direction");
            }
            // Nothing else of this tempo is written, neither its own text nor a playback speed.
            return;
        }
    }
    out.start("direction", {{"placement", "above"}});
    if (tempo.text) {
        out.start("direction-type");
        out.text_element("words", *tempo.text);
        out.end("direction-type");
    }
    if (!tempo.text && !unit) {
        // A direction needs a direction type: a tempo that only sets the playback speed shows empty words.
        out.start("direction-type");
        out.text_element("words", "");
        out.end("direction-type");
    }
    if (unit) {
        out.start("direction-type");
        out.start("metronome");
        out.text_element("beat-unit", unit->name);
        if (unit->dotted) {
            out.empty("beat-unit-dot");
        }
        text_number("per-minute", tempo.bpm);
        out.end("metronome");
        out.end("direction-type");
    }
    // 3/8 at 120 gives 3 / 8 * 4 * 120 = 180 quarters. The denominator is raised to at least 1, so
    // the division never meets a zero.
    if (tempo.beat) {
        // Quarter notes per minute, for playback.
        const double quarters = static_cast<double>(tempo.beat->numerator) /
                                static_cast<double>(std::max<std::uint32_t>(tempo.beat->denominator, 1)) * 4.0 *
                                static_cast<double>(tempo.bpm);
        out.empty("sound", {{"tempo", base::float_text(quarters)}});
    }
    out.end("direction");
}

}  // namespace orvik_core::musicxml
