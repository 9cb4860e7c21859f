/*
 * Keeps the help topics in one table, built on first use, and looks them up by name or alias. A
 * row ties a name to its alias array, a category, a summary and a text that text_of fetches from
 * an asset function. Listing and lookup both go through topics(), so they see the same objects in
 * the same order. Rows hold views and not copies; the table and the alias arrays have static
 * storage, so the pointers and spans handed out stay usable while the program runs.
 */
#include "orvik/help/topics.h"

#include <array>

#include "assets/orvik_help_after_grace.h"
#include "assets/orvik_help_barline_style.h"
#include "assets/orvik_help_clef_change.h"
#include "assets/orvik_help_direction_placement.h"
#include "assets/orvik_help_ending_close.h"
#include "assets/orvik_help_forward.h"
#include "assets/orvik_help_harmony_text.h"
#include "assets/orvik_help_initial_key.h"
#include "assets/orvik_help_initial_meter.h"
#include "assets/orvik_help_key_restatement.h"
#include "assets/orvik_help_lyric_duplicate.h"
#include "assets/orvik_help_lyric_extend.h"
#include "assets/orvik_help_measure_number.h"
#include "assets/orvik_help_meter_restatement.h"
#include "assets/orvik_help_note_instrument.h"
#include "assets/orvik_help_part_instrument.h"
#include "assets/orvik_help_score.h"
#include "assets/orvik_help_sequence_backup.h"
#include "assets/orvik_help_sound_tempo.h"
#include "assets/orvik_help_syntax.h"
#include "assets/orvik_help_tempo.h"
#include "assets/orvik_help_time_symbol.h"
#include "assets/orvik_help_wide_tuplet.h"
#include "assets/orvik_help_xvoice_slur.h"
#include "orvik/syntax/chars.h"

namespace orvik_core::agent {

namespace {

using Bytes = std::span<const unsigned char> (*)();

// Calls the asset function and views its bytes as characters. The length comes from the span, so
// the text needs no terminating zero. Nothing is copied, so the bytes have to outlive the returned
// view.
std::string_view text_of(Bytes bytes) {
    const std::span<const unsigned char> data = bytes();
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

namespace aliases {
// These arrays stand at namespace scope because a topic keeps only a span of its aliases; an array
// with automatic storage inside topics() would leave that span dangling. The stated size has to
// fit the list: too many spellings fail to compile, too few leave empty views at the end.
constexpr std::array<std::string_view, 4> syntax = {"carriers", "carrier", "annotations", "notation"};
// Lookup compares whole spellings, so the form with percent signs needs an entry of its own beside
// the name score.
constexpr std::array<std::string_view, 5> score = {"%%score", "grouping", "staves", "%%staves", "staff-grouping"};
// The first spelling is not simply orvik- plus the topic name, as it is for note-instrument, so it
// has to be written out in full.
constexpr std::array<std::string_view, 4> part_instrument = {"orvik-musicxml-instrument", "instrument-def",
                                                             "midi-instrument", "drum-kit"};
constexpr std::array<std::string_view, 2> note_instrument = {"orvik-note-instrument", "per-note-instrument"};
// Short forms work only because they are listed. Nothing matches on a prefix, so harmony alone
// finds no topic.
constexpr std::array<std::string_view, 4> harmony_text = {"orvik-harmony-text", "chord-symbol-text", "ht", "htx"};
constexpr std::array<std::string_view, 4> lyric_extend = {"orvik-lyric-extend", "melisma", "extend", "le"};
constexpr std::array<std::string_view, 2> lyric_duplicate = {"orvik-lyric-duplicate", "same-note-syllable"};
constexpr std::array<std::string_view, 2> tempo = {"orvik-tempo", "tempo-text"};
constexpr std::array<std::string_view, 2> sound_tempo = {"orvik-sound-tempo", "playback-tempo"};
constexpr std::array<std::string_view, 4> direction_placement = {"orvik-direction-placement", "dynamic-placement",
                                                                 "wedge-placement", "dp"};
constexpr std::array<std::string_view, 2> initial_key = {"orvik-initial-key", "per-voice-key"};
constexpr std::array<std::string_view, 2> initial_meter = {"orvik-initial-meter", "per-voice-meter"};
constexpr std::array<std::string_view, 3> key_restatement = {"orvik-key-restatement", "redundant-key", "kr"};
constexpr std::array<std::string_view, 3> meter_restatement = {"orvik-meter-restatement", "redundant-meter", "mr"};
constexpr std::array<std::string_view, 2> time_symbol = {"orvik-time-symbol", "common-cut"};
constexpr std::array<std::string_view, 3> forward = {"orvik-musicxml-forward", "invisible-rest-gap", "mf"};
constexpr std::array<std::string_view, 2> sequence_backup = {"orvik-musicxml-sequence-backup", "backup"};
// The plain word tuplet leads to the topic wide-tuplet. If another topic took that word as its
// name, whichever row stood first in the table would win.
constexpr std::array<std::string_view, 2> wide_tuplet = {"orvik-musicxml-tuplet", "tuplet"};
constexpr std::array<std::string_view, 2> after_grace = {"orvik-after-grace", "trailing-grace"};
constexpr std::array<std::string_view, 2> clef_change = {"orvik-clef-cursor", "mid-tune-clef"};
constexpr std::array<std::string_view, 2> barline_style = {"orvik-barline-style", "dashed-barline"};
constexpr std::array<std::string_view, 2> measure_number = {"orvik-measure-number", "pickup-number"};
constexpr std::array<std::string_view, 3> ending_close = {"orvik-ending-close", "volta-close", "ec"};
// Hyphens count in the comparison, so cross-voice-slur finds the topic but the same words with
// spaces do not.
constexpr std::array<std::string_view, 3> xvoice_slur = {"orvik-xvoice-slur", "slur-across-voices", "cross-voice-slur"};
}  // namespace aliases

// Both public functions rely on getting a reference: a table returned by value would be gone after
// the call and leave their span or pointer dangling.
const std::array<AgentTopic, 24>& topics() {
    // Initialised once, on the first call, which C++ makes thread-safe; the asset functions run
    // then and not again. The count appears in the return type as well, and one larger than the
    // number of rows would leave blank topics at the end. Rows of one category stand next to each
    // other, so a listing can begin a group whenever the category changes; a new row belongs
    // inside its group.
    static const std::array<AgentTopic, 24> list = {{
        {"syntax", aliases::syntax, "Basics",
         "the carrier convention: the two vehicles, key=value, compact codes, the -hex= rule",
         text_of(quova_assets::orvik_help_syntax)},
        {"score", aliases::score, "Basics",
         "%%score staff grouping: ( ) overlay one staff, { } grand staff, [ ]/bare one part each",
         text_of(quova_assets::orvik_help_score)},
        {"part-instrument", aliases::part_instrument, "Instruments & chord symbols",
         "a part's declared instrument (name, MIDI channel/program/volume/pan), incl. drum kits",
         text_of(quova_assets::orvik_help_part_instrument)},
        {"note-instrument", aliases::note_instrument, "Instruments & chord symbols",
         "which declared instrument sounds a single note", text_of(quova_assets::orvik_help_note_instrument)},
        {"harmony-text", aliases::harmony_text, "Instruments & chord symbols",
         "the printed text/provenance of a chord symbol (<harmony><kind text=...>)",
         text_of(quova_assets::orvik_help_harmony_text)},
        {"lyric-extend", aliases::lyric_extend, "Lyrics",
         "a same-note melisma <extend/> on the primary syllable of a verse",
         text_of(quova_assets::orvik_help_lyric_extend)},
        {"lyric-duplicate", aliases::lyric_duplicate, "Lyrics",
         "an extra same-note, same-verse syllable that w: cannot spell (hex text)",
         text_of(quova_assets::orvik_help_lyric_duplicate)},
        {"tempo", aliases::tempo, "Tempo", "a printed tempo whose <words> text Q: cannot hold (hex text)",
         text_of(quova_assets::orvik_help_tempo)},
        {"sound-tempo", aliases::sound_tempo, "Tempo",
         "a playback-only tempo (<sound tempo>) with no printed metronome",
         text_of(quova_assets::orvik_help_sound_tempo)},
        {"direction-placement", aliases::direction_placement, "Directions",
         "above/below placement for MusicXML direction decorations",
         text_of(quova_assets::orvik_help_direction_placement)},
        {"initial-key", aliases::initial_key, "Key & meter", "a per-voice initial <key> the header K: cannot encode",
         text_of(quova_assets::orvik_help_initial_key)},
        {"initial-meter", aliases::initial_meter, "Key & meter",
         "a per-voice initial <time> (display + common/cut symbol) the header M: cannot encode",
         text_of(quova_assets::orvik_help_initial_meter)},
        {"key-restatement", aliases::key_restatement, "Key & meter",
         "flag: the following [K:] is a redundant restatement that must survive ABC dedupe",
         text_of(quova_assets::orvik_help_key_restatement)},
        {"meter-restatement", aliases::meter_restatement, "Key & meter",
         "flag: the following [M:] is a redundant restatement that must survive ABC dedupe",
         text_of(quova_assets::orvik_help_meter_restatement)},
        {"time-symbol", aliases::time_symbol, "Key & meter",
         "a <time symbol=\"common|cut\"> when the M: display is numeric, not C / C|",
         text_of(quova_assets::orvik_help_time_symbol)},
        {"forward", aliases::forward, "Cursor & structure",
         "flag: re-emit <forward> (a silent cursor advance) for an invisible-rest gap, not a <rest>",
         text_of(quova_assets::orvik_help_forward)},
        {"sequence-backup", aliases::sequence_backup, "Cursor & structure",
         "the explicit <backup> duration between two voice sequences in a measure",
         text_of(quova_assets::orvik_help_sequence_backup)},
        {"wide-tuplet", aliases::wide_tuplet, "Cursor & structure",
         "a tuplet whose actual_notes is outside ABC's (p:q:r range (2..=9)",
         text_of(quova_assets::orvik_help_wide_tuplet)},
        {"after-grace", aliases::after_grace, "Cursor & structure",
         "flag: the following {...} grace group is an after-grace bound to the PRECEDING note",
         text_of(quova_assets::orvik_help_after_grace)},
        {"clef-change", aliases::clef_change, "Cursor & structure",
         "a mid-tune <clef> wrapped in <backup>/<forward> (clef text + cursor durations; hex)",
         text_of(quova_assets::orvik_help_clef_change)},
        {"barline-style", aliases::barline_style, "Cursor & structure",
         "a dashed barline (<bar-style>dashed</bar-style>) \u2014 ABC has no glyph",
         text_of(quova_assets::orvik_help_barline_style)},
        {"measure-number", aliases::measure_number, "Cursor & structure",
         "a <measure number=...> that differs from orvik's canonical 1-based index (hex)",
         text_of(quova_assets::orvik_help_measure_number)},
        {"ending-close", aliases::ending_close, "Cursor & structure",
         "an explicit volta-bracket close (<ending type=\"stop|discontinue\">)",
         text_of(quova_assets::orvik_help_ending_close)},
        {"xvoice-slur", aliases::xvoice_slur, "Cursor & structure",
         "a slur whose start and stop are in different voices", text_of(quova_assets::orvik_help_xvoice_slur)},
    }};
    return list;
}

}  // namespace

// The span points into the static table, so a row seen here has the same address as the one a
// lookup returns.
std::span<const AgentTopic> agent_topics() {
    return topics();
}

// Goes through the table row by row and tries a row's name before its aliases, so an alias in an
// early row beats a name in a later one, and a spelling used twice hides the later row without any
// error. For example, Staves misses the name syntax and its four aliases, then the name score, and
// matches the third alias of score.
const AgentTopic* find_agent_topic(std::string_view query) {
    const std::string_view wanted = chars::trim(query);
    // Turning blank input away here keeps it from matching an alias slot that was left empty.
    if (wanted.empty()) {
        return nullptr;
    }
    // The loop binds by reference because the address of the row is returned; the address of a
    // copy would dangle.
    for (const AgentTopic& topic : topics()) {
        if (chars::equals_ignore_ascii_case(topic.name, wanted)) {
            return &topic;
        }
        for (const std::string_view alias : topic.aliases) {
            if (chars::equals_ignore_ascii_case(alias, wanted)) {
                return &topic;
            }
        }
    }
    return nullptr;
}

}  // namespace orvik_core::agent
