/*
 * Builds the ABC text that stands before and after one event by joining pieces in a fixed order.
 * event_prefix writes grace groups, then carriers, then slur openings, and last the quoted texts
 * and decorations; event_suffix writes the tie, the slur closings and the after-grace groups. Both
 * hand their grace groups to grace_str, which settles whether a slur closing goes inside or behind
 * the braces. Facts with no notation of their own become "[I:...]" carriers, with their text
 * quoted or, when needs_hex asks for it, as hex digits. Both entry points read through the
 * attachments' carrier, so it has to be present.
 */
#include "orvik/to_abc/attachments.h"

#include <fmt/format.h>

#include <algorithm>

#include "orvik/syntax/hex.h"
#include "orvik/syntax/text.h"
#include "orvik/to_abc/text_forms.h"

namespace orvik_core::to_abc {

namespace {

using model::SlurRole;

std::string_view tuplet_role_name(model::TupletRole role) {
    switch (role) {
        case model::TupletRole::Start:
            return "start";
        case model::TupletRole::Continue:
            return "continue";
        case model::TupletRole::Stop:
            return "stop";
    }
    return "start";
}

// One parenthesis per slur that starts here, so two starts give "((" and other roles add nothing.
std::string slur_openings(const std::vector<model::SlurAttachment>& slurs) {
    return std::string(static_cast<std::size_t>(std::count_if(
                           slurs.begin(), slurs.end(), [](const auto& slur) { return slur.role == SlurRole::Start; })),
                       '(');
}

// Joins the parts in the order ABC expects: decorations, accidental, pitch, length. Decorations go
// through decoration_str, so no placement carrier is written inside a grace group.
std::string grace_note_str(const model::GraceNoteEvent& note) {
    std::string out;
    for (const model::DecorationAttachment& decoration : note.decorations) {
        out += decoration_str(decoration);
    }
    if (note.written_accidental) {
        out += accidental_str(note.written_accidental->code);
    }
    out += pitch_letter_str(note.letter, note.octave);
    out += length_ratio_str(note.length.numerator, note.length.denominator);
    return out;
}

/// Texts from MusicXML that would end the quotes early, start a comment or escape the closing quote cannot stand
/// as a chord symbol; they are written as an annotation above the note, which keeps them as words.
bool fits_chord_symbol_quotes(std::string_view text) {
    return text.find('"') == std::string_view::npos && text.find('%') == std::string_view::npos &&
           !text.ends_with('\\');
}

std::string chord_symbol_str(const model::TextAttachment& symbol) {
    // Folded to one line before the test, so that the test sees the very text that will stand
    // between the quotes.
    const std::string text = on_one_line(symbol.text);
    if (!fits_chord_symbol_quotes(text)) {
        // The "^" makes the string an annotation above the note, and encoding protects the
        // characters that failed the test: C% is written as "^C\%". This path returns before any
        // harmony kind carrier is added.
        return "\"^" + text::encode_text_string(text, true) + "\"";
    }
    std::string out;
    // Three cases: no kind text writes no carrier, a KindText writes its words, and the other
    // alternative writes the bare "htx" carrier.
    if (symbol.harmony_kind_text) {
        if (const auto* kind = std::get_if<model::KindText>(&*symbol.harmony_kind_text)) {
            if (needs_hex(kind->text)) {
                out += "[I:ov ht text-hex=" + hex::encode_hex_utf8(kind->text) + "]";
            } else {
                out += "[I:ov ht text=\"" + abc_carrier_quoted(kind->text) + "\"]";
            }
        } else {
            out += "[I:ov htx]";
        }
    }
    return out + "\"" + text + "\"";
}

}  // namespace

std::string decoration_str(const model::DecorationAttachment& decoration) {
    if (decoration.name == ".") {
        return ".";
    }
    return "!" + decoration.name + "!";
}

std::string placed_decoration_str(const model::DecorationAttachment& decoration) {
    std::string out;
    if (decoration.placement) {
        out = decoration.placement == model::Placement::Above ? "[I:ov dp=a]" : "[I:ov dp=b]";
    }
    return out + decoration_str(decoration);
}

std::string grace_str(const model::GraceGroupAttachment& group) {
    std::string out = group.slash ? "{/" : "{";
    // Closings of slurs that began before the group; they are collected here and written after the
    // brace, so that two of them give "}))".
    std::string held;
    for (const model::GraceEvent& event : group.events) {
        out += slur_openings(event.slurs);
        if (std::holds_alternative<model::GraceRest>(event.kind)) {
            // A grace rest is written without a length.
            out += "z";
        } else if (const auto* chord = std::get_if<model::GraceChord>(&event.kind)) {
            out += "[";
            for (const model::GraceNoteEvent& member : chord->members) {
                out += grace_note_str(member);
            }
            out += "]";
        } else {
            out += grace_note_str(std::get<model::GraceNoteEvent>(event.kind));
        }
        for (const model::SlurAttachment& slur : event.slurs) {
            if (slur.role != SlurRole::Stop) {
                continue;
            }
            // A slur that closes on a grace note closes inside the braces only when it opened inside them.
            (slur.span.start < group.span.end ? out : held) += ")";
        }
    }
    return out + "}" + held;
}

std::string event_prefix(const model::EventAttachments& attachments) {
    std::string out;
    for (const model::GraceGroupAttachment& group : attachments.grace_groups) {
        // Slurs of the group itself open before the brace, whereas those of its events open inside
        // it.
        out += slur_openings(group.slurs);
        out += grace_str(group);
    }
    const model::CarrierAttachments& facts = *attachments.carrier;
    if (facts.note_instrument) {
        out += "[I:orvik-note-instrument id=\"" + abc_carrier_quoted(facts.note_instrument->value) + "\"]";
    }
    if (facts.musicxml_forward) {
        out += "[I:ov mf]";
    }
    if (facts.sequence_backup) {
        out += fmt::format("[I:orvik-musicxml-sequence-backup n={} d={}]", facts.sequence_backup->numerator,
                           facts.sequence_backup->denominator);
    }

    // Tuplets that "(p:q:r" cannot write: their actual count lies outside 2 to 9.
    std::vector<const model::TupletAttachment*> wide;
    for (const model::TupletAttachment& tuplet : attachments.tuplets) {
        // A count of 12 needs a carrier, while 3 does not. Requiring a role here is what lets the
        // sort and the loop below dereference it.
        if ((tuplet.actual < 2 || tuplet.actual > 9) && tuplet.role) {
            wide.push_back(&tuplet);
        }
    }
    // Orders by id, then by the order of the role enumerators, so the output does not depend on
    // how different ids were stored. The pointers refer into the attachments, which stay unchanged
    // meanwhile.
    std::stable_sort(wide.begin(), wide.end(),
                     [](const auto* a, const auto* b) { return a->id != b->id ? a->id < b->id : *a->role < *b->role; });
    for (const model::TupletAttachment* tuplet : wide) {
        out += fmt::format("[I:orvik-musicxml-tuplet id={} actual={} normal={} role={}]", tuplet->id, tuplet->actual,
                           tuplet->normal, tuplet_role_name(*tuplet->role));
    }

    // Verses that already have a syllable on this event. The first syllable of a verse writes at
    // most an "le" carrier, and a later one for the same verse is written whole as a duplicate.
    // Two syllables in verse 1, the first extended, give "[I:ov le=1]" and then one duplicate
    // carrier.
    std::vector<std::uint32_t> verses;
    for (const model::AlignedLyric& lyric : attachments.lyrics) {
        // Other lyric kinds are skipped before the lookup, so they do not count as the first
        // syllable of their verse.
        if (lyric.kind != model::LyricKind::Syllable) {
            continue;
        }
        if (std::find(verses.begin(), verses.end(), lyric.verse) != verses.end()) {
            // The bracket stays open here; the line that handles the extension closes it.
            out += fmt::format("[I:orvik-lyric-duplicate verse={}", lyric.verse);
            if (needs_hex(lyric.text)) {
                out += " text-hex=" + hex::encode_hex_utf8(lyric.text);
            } else {
                out += " text=\"" + abc_carrier_quoted(lyric.text) + "\"";
            }
            out += lyric.extend ? " extend=1]" : "]";
            continue;
        }
        verses.push_back(lyric.verse);
        if (lyric.extend) {
            out += fmt::format("[I:ov le={}]", lyric.verse);
        }
    }

    out += slur_openings(attachments.slurs);
    for (const model::TextAttachment& symbol : attachments.chord_symbols) {
        out += chord_symbol_str(symbol);
    }
    for (const model::AlignedSymbol& symbol : attachments.symbols) {
        // Only quoted symbols are written here, with their text as it stands.
        if (symbol.kind == model::SymbolKind::Quoted) {
            out += "\"" + symbol.text + "\"";
        }
    }
    for (const model::TextAttachment& annotation : attachments.annotations) {
        // Encoded with quotes protected, so a quote inside the words becomes "&quot;" and cannot
        // end the annotation early.
        out += "\"" + text::encode_text_string(on_one_line(annotation.text), true) + "\"";
    }
    for (const model::DecorationAttachment& decoration : attachments.decorations) {
        out += placed_decoration_str(decoration);
    }
    return out;
}

std::string event_suffix(const model::EventAttachments& attachments) {
    std::string out;
    // One "-" however many ties start on the event.
    if (std::any_of(attachments.ties.begin(), attachments.ties.end(),
                    [](const model::SlurAttachment& tie) { return tie.role == SlurRole::Start; })) {
        out += "-";
    }
    // One closing per slur that stops here, after the tie: a tied event that ends two slurs gets
    // "-))".
    for (const model::SlurAttachment& slur : attachments.slurs) {
        if (slur.role == SlurRole::Stop) {
            out += ")";
        }
    }
    for (const model::GraceGroupAttachment& group : attachments.carrier->after_grace_groups) {
        out += slur_openings(group.slurs);
        // Stands directly before the braces, after the group's slur openings, and sets the group
        // apart from the grace groups event_prefix writes without it.
        out += "[I:orvik-after-grace]";
        out += grace_str(group);
    }
    return out;
}

}  // namespace orvik_core::to_abc
