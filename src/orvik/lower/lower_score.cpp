/*
 * Lowers the first tune of a parsed document into a score, or reports why there is none. The entry
 * finds that tune's fields and music by tune number, gathers the header texts, and hands the music
 * to a body pass that walks field and music lines in source order. The pass fills one state per
 * voice inside a shared MultiVoiceLowering; these states are then closed, measured for a common
 * division count and turned into timelines. Lyrics, symbols and MIDI settings are attached only
 * after that, since they need finished timelines. Diagnostics gather along the way and never stop
 * the pass.
 */
#include "orvik/lower/lower_score.h"

#include <algorithm>
#include <tuple>

#include "base/overloaded.h"
#include "orvik/lower/align.h"
#include "orvik/lower/assembly.h"
#include "orvik/lower/carrier.h"
#include "orvik/lower/diagnostics.h"
#include "orvik/lower/meter.h"
#include "orvik/lower/midi.h"
#include "orvik/lower/timeline.h"
#include "orvik/lower/written_beams.h"
#include "orvik/syntax/chars.h"
#include "orvik/syntax/text.h"

namespace orvik_core::lower {

namespace {

namespace music = syntax::music;
namespace field_line = syntax::field::music_field;
using diagnostic::Diagnostic;
using diagnostic::Span;
using model::Fraction;
using model::UInt128;
using parse::field::SpannedText;

// Creates the header's voices in written order and makes the first of them current. Without any,
// the header's current voice starts the tune, or failing that a default voice spanning the body.
// Must run before the body pass, which writes into the current voice's state.
void setup_voices(MultiVoiceLowering& lowering, const music::ParsedTuneMusic& tune,
                  const parse::field::FieldState& header) {
    for (const VoiceDefinition& definition : header.voices) {
        lowering.ensure_voice(definition);
    }
    VoiceDefinition initial;
    if (!header.voices.empty()) {
        initial = header.voices.front();
    } else if (header.current_voice) {
        initial = *header.current_voice;
    } else {
        initial = default_voice_definition(tune.body_span.start, tune.body_span.end);
    }
    // The current voice is named and its state ensured before current_state() is used below. When
    // the header lists voices this repeats the loop's first call; in the other two cases it is the
    // call that introduces the voice.
    lowering.current_voice = initial.value.id.value;
    lowering.ensure_voice(initial);
    // A tune without K: still gets its voices and is lowered; the score is withheld later, by the
    // has_key check in parse_tune_report_with_fields.
    if (!header.key) {
        return;
    }
    const parse::field::KeySignature& key = header.key->value;
    if (key.compact_accidentals_ignored) {
        lowering.diagnostics.push_back(diagnostics::compact_key_accidentals_ignored_warning(header.key->span));
    }
    if (key.tonic_trailing_junk) {
        lowering.diagnostics.push_back(diagnostics::key_tonic_trailing_junk_ignored_warning(header.key->span));
    }
    // Clef properties written in K: go to the starting voice alone. They are merged into both the
    // initial and the running properties, so that the voice's opening state and its state at the
    // first note agree.
    const model::VoicePropertiesModel clef = key_clef_properties_model(key.properties);
    if (!clef.empty()) {
        voice::LoweringState& state = lowering.current_state();
        merge_voice_properties(state.initial_properties, clef);
        merge_voice_properties(state.properties, clef);
    }
}

// Applies one body field to the voice that is current at that point, so the result depends on
// being called in source order. Kinds without a handler fall to the last lambda and change
// nothing; the Words lines among them are read by lower_tune_music itself.
void apply_field_line(MultiVoiceLowering& lowering, const syntax::field::MusicFieldLine& line) {
    std::visit(
        base::overloaded{
            [&](const field_line::Meter& meter) {
                lowering.apply_current_voice_meter_change(meter.meter, line.value_span);
            },
            [&](const field_line::UnitNoteLength& unit) {
                // A written denominator of 0 is replaced by 1, so 1/0 becomes a unit of 1/1. The
                // dereference counts on reduced() giving a value for every unit the parser lets
                // through.
                lowering.current_state().unit_length =
                    *Fraction::reduced(unit.numerator, unit.denominator == 0 ? 1 : unit.denominator);
            },
            [&](const field_line::Key& key) { lowering.apply_current_voice_key_change(key.key, line.value_span); },
            [&](const field_line::Voice& voice) {
                lowering.switch_voice(VoiceDefinition{voice.voice, line.value_span});
            },
            [&](const field_line::Lyrics& lyrics) {
                // The line is only stored, with the voice current now. Its syllables are matched
                // to notes by align_lyrics once the timelines exist, and by then the current voice
                // may be another one.
                lowering.lyric_lines.push_back({lowering.current_voice, lyrics.line});
            },
            [&](const field_line::Symbols& symbols) {
                lowering.symbol_lines.push_back({lowering.current_voice, symbols.line});
            },
            [&](const field_line::Tempo& tempo) { lowering.apply_tempo_change(tempo.text, line.value_span); },
            [&](const field_line::Parts& parts) {
                // The label joins the voice's event list, which keeps its place between the notes
                // written before and after it.
                lowering.current_state().events.push_back(
                    voice::LoweredEvent{voice::PartLabel{text::decode_text_string(parts.text), line.value_span}});
            },
            [&](const field_line::Preserved& preserved) {
                if (line.letter != 'I') {
                    return;
                }
                // An instruction that is no time symbol leaves an earlier pending one in place,
                // while a second time symbol replaces it.
                if (auto symbol = parse_time_symbol_instruction(preserved.text)) {
                    lowering.current_state().pending_meter_fact = std::move(symbol);
                }
            },
            [](const auto&) {},
        },
        line.kind);
}

/// Source order: a field line before a music line of the same line index, each kind in list order.
void run_body_pass(MultiVoiceLowering& lowering, const music::ParsedTuneMusic& tune) {
    // Sorted on: a field line comes first.
    constexpr int kFieldLine = 0;
    constexpr int kMusicLine = 1;
    std::vector<std::tuple<std::size_t, int, std::size_t>> entries;
    entries.reserve(tune.music_lines.size() + tune.field_lines.size());
    for (std::size_t i = 0; i < tune.music_lines.size(); ++i) {
        entries.emplace_back(tune.music_lines[i].line, kMusicLine, i);
    }
    for (std::size_t i = 0; i < tune.field_lines.size(); ++i) {
        entries.emplace_back(tune.field_lines[i].line_index, kFieldLine, i);
    }
    // Tuples compare by line, then kind, then list index: a field line (4, 0, 2) precedes a music
    // line (4, 1, 0) although its index is larger. No two entries are equal, because indices
    // differ within a kind, so an unstable sort still gives a single order.
    std::sort(entries.begin(), entries.end());
    for (const auto& [line, kind, index] : entries) {
        if (kind == kMusicLine) {
            lowering.apply_music_line(tune.music_lines[index]);
        } else {
            apply_field_line(lowering, tune.field_lines[index]);
        }
    }
}

/// The divisions per quarter note that express every duration of the tune exactly, when they fit.
std::uint32_t tune_divisions(const std::vector<voice::LoweringState>& states, std::vector<Diagnostic>& diagnostics) {
    // The count grows as a least common multiple from 8, which already expresses a 32nd note as
    // one division. A triplet eighth lasts 1/12 of a whole note: gcd(4, 12) is 4, so q is 3 and
    // the count becomes 24, in which that note takes 8 divisions.
    UInt128 divisions = 8;
    std::optional<Span> overflowed_at;
    for (const voice::LoweringState& state : states) {
        for (const voice::LoweredEvent& event : state.events) {
            const voice::TimedEvent* timed = event.timed();
            if (timed == nullptr) {
                continue;
            }
            const Fraction duration = timed->atom.duration();
            const UInt128 d = duration.denominator;
            // The factor 4 turns a fraction of a whole note into quarter notes. A zero duration
            // takes g equal to d, which makes q 1 and puts no demand on the count.
            UInt128 g = duration.numerator == 0 ? d : model::gcd128(UInt128{4} * duration.numerator, d);
            if (g < 1) {
                g = 1;
            }
            const UInt128 q = d / g;
            // A divisor can exceed d only when d is 0. Then q is 0, and the least common multiple
            // below would wipe out the count, so the maximum keeps it as it was.
            if (g > d) {
                divisions = std::max<UInt128>(std::max(divisions, q), 1);
                continue;
            }
            // Dividing before multiplying keeps the intermediate value small: for 8 and 12 it
            // computes 8 / 4 * 12 = 24.
            const UInt128 lcm = divisions / model::gcd128(divisions, q) * q;
            // An event that would push the count past the limit is left out of it, and the count
            // stays at the last value that fitted. Later events can still raise it. Only the first
            // such event is remembered, so a tune gets at most one of these warnings.
            if (lcm > Fraction::saturated) {
                if (!overflowed_at) {
                    overflowed_at = timed->atom.span();
                }
                continue;
            }
            divisions = lcm;
        }
    }
    if (overflowed_at) {
        diagnostics.push_back(diagnostics::divisions_overflow_warning(*overflowed_at));
    }
    // The narrowing rests on the check against Fraction::saturated, which each larger count had to
    // pass before it was kept.
    return static_cast<std::uint32_t>(divisions);
}

// Tells whether the tune holds music at all. Spacers are timed events but do not count, so a tune
// made only of spacers has no music, while one made only of rests does.
bool has_note_or_rest(const std::vector<voice::LoweringState>& states) {
    return std::any_of(states.begin(), states.end(), [](const voice::LoweringState& state) {
        return std::any_of(state.events.begin(), state.events.end(), [](const voice::LoweredEvent& event) {
            const voice::TimedEvent* timed = event.timed();
            return timed != nullptr && !std::holds_alternative<model::AtomSpacer>(timed->atom.value);
        });
    });
}

/// The implicit voice "1" when nothing was written into it.
bool is_unused_default_voice(const model::VoiceTimeline& timeline) {
    // A property set on the voice counts as use, even if no note follows.
    if (timeline.id.text != "1" || !timeline.properties.empty()) {
        return false;
    }
    // An overlay marks the voice as used without a look inside it. Events other than notes and
    // rests, such as a spacer or a label, do not save the voice from removal.
    return std::none_of(timeline.measures.begin(), timeline.measures.end(), [](const auto& measure) {
        return !measure.overlays.empty() ||
               std::any_of(measure.events.begin(), measure.events.end(), [](const model::VoiceTimedEvent& event) {
                   return std::holds_alternative<model::TimelineNote>(event.kind) ||
                          std::holds_alternative<model::TimelineRest>(event.kind);
               });
    });
}

// Carries the directive over uninterpreted: its raw text and its tokens in written order, each
// token with its own span.
model::ScoreDirectiveModel score_directive_model(const syntax::field::ScoreDirectiveSyntax& directive) {
    model::ScoreDirectiveModel result{
        .text = directive.value, .span = directive.value_span, .directive_span = directive.line_span};
    for (const auto& token : directive.directive.tokens) {
        result.tokens.push_back(
            {.token = token.kind, .bracket = token.bracket, .word = token.word, .span = token.span});
    }
    return result;
}

// Directives are kept as written here even when project_voice_midi also reads them, so a MIDI
// directive shows up both as a voice setting and in this list.
model::PreservedDirective preserved_directive_model(const syntax::field::PreservedDirectiveSyntax& directive) {
    return model::PreservedDirective{.name = directive.name,
                                     .name_span = directive.name_span,
                                     .text = directive.value,
                                     .text_span = directive.value_span,
                                     .directive_span = directive.line_span};
}

}  // namespace

// Runs the lowering stages in a fixed order: header defaults, voices, body pass, closing, division
// count, timelines, alignment. Each stage reads what the one before it left, and the states are
// moved away when the timelines are built, so whatever needs them must come earlier.
LoweredMusic lower_tune_music(const music::ParsedTuneMusic& tune, const parse::field::FieldState& header) {
    MultiVoiceLowering lowering;
    if (header.key) {
        lowering.header_key = header.key->value;
        lowering.header_key_text = header.key->value.text;
    }
    // Without M: the meter members keep their defaults. For M:6/8 the measure duration is 3/4 and
    // the meter is compound; a free meter gives no duration.
    if (header.meter) {
        lowering.header_meter_text = header.meter->value.text;
        lowering.measure_duration = meter_duration(header.meter->value);
        lowering.compound_meter = is_compound_meter(header.meter->value);
    }
    if (header.unit_note_length) {
        const auto& unit = header.unit_note_length->value;
        // The unit is stored in lowest terms, so L:2/16 is kept as 1 and 8. As in the body, a
        // denominator of 0 is read as 1.
        const Fraction reduced = *Fraction::reduced(unit.numerator, unit.denominator == 0 ? 1 : unit.denominator);
        lowering.unit_numerator = reduced.numerator;
        lowering.unit_denominator = reduced.denominator;
    }
    lowering.carriers_enabled = header.dialect.carriers_enabled;

    setup_voices(lowering, tune, header);
    run_body_pass(lowering, tune);

    LoweredMusic lowered;
    lowered.diagnostics = std::move(lowering.diagnostics);
    for (voice::LoweringState& state : lowering.states) {
        // Open constructs are closed before the state's diagnostics are taken, so that anything
        // reported on closing is included. The body pass's own diagnostics come first, then those
        // of each voice in turn.
        state.finish_open_constructs();
        diagnostic::append_diagnostics(lowered.diagnostics, std::move(state.diagnostics).take());
    }
    // The division count and the music test read the events of the states, so both must precede
    // the loop that moves the states into timelines.
    lowered.divisions = tune_divisions(lowering.states, lowered.diagnostics);
    lowered.has_body_music = has_note_or_rest(lowering.states);

    // Counted over the states before an unused default voice is dropped: a tune with that voice
    // and one written voice is not treated as single-voice.
    const bool single_voice = lowering.states.size() == 1;
    for (voice::LoweringState& state : lowering.states) {
        lowered.timelines.push_back(timeline::build_voice_timeline(std::move(state), lowering.measure_duration,
                                                                   single_voice, lowered.diagnostics));
    }
    // The default voice goes only when another timeline stands beside it. A tune whose sole voice
    // is empty keeps its timeline.
    if (lowered.timelines.size() >= 2) {
        std::erase_if(lowered.timelines, is_unused_default_voice);
    }
    // The set of timelines is final from here on. Joins, lyrics, symbols and MIDI settings change
    // the timelines in place, so a dropped voice receives none of them.
    mark_written_joins(lowered.timelines, tune.music_lines);
    align::align_lyrics(lowered.timelines, lowering.lyric_lines, lowered.diagnostics);
    align::align_symbols(lowered.timelines, lowering.symbol_lines, lowered.diagnostics);
    if (!lowered.timelines.empty()) {
        project_voice_midi(tune, header.voices, lowered.timelines);
    }
    for (const auto& directive : tune.score_directives) {
        lowered.score_directives.push_back(score_directive_model(directive));
    }
    for (const auto& directive : tune.preserved_directives) {
        lowered.preserved_directives.push_back(preserved_directive_model(directive));
    }
    // Words lines belong to the tune and not to a voice, so they are collected here in list order,
    // decoded and with the span of their value.
    for (const auto& line : tune.field_lines) {
        if (const auto* words = std::get_if<field_line::Words>(&line.kind)) {
            lowered.text_lines.push_back({text::decode_text_string(words->text), line.value_span});
        }
    }
    return lowered;
}

}  // namespace orvik_core::lower

namespace orvik_core::parse {

namespace {

using diagnostic::Span;
using field::SpannedText;

// What the header contributes to the score beside the parsed field state. The key members also
// decide the outcome: has_key whether a score may be returned, and key_line_end where the no-music
// diagnostic begins.
struct HeaderMetadata {
    SpannedText reference;
    std::optional<SpannedText> title;
    std::vector<model::TextLine> subtitles;
    std::vector<model::TextLine> composers;
    std::optional<SpannedText> tempo;
    std::optional<std::string> time_symbol;
    bool has_key = false;
    std::size_t key_line_end = 0;
};

/// "cut" or "common" from the time-symbol instructions before the header's first M: field.
std::optional<std::string> header_time_symbol(const field::ParsedAbcFields& fields,
                                              const std::vector<std::size_t>& header) {
    // Holds the symbol of the latest time-symbol instruction seen so far; it is returned only on
    // reaching an M: field.
    std::optional<std::string> symbol;
    for (const std::size_t index : header) {
        if (index >= fields.fields.size()) {
            continue;
        }
        const field::ParsedField& parsed = fields.fields[index];
        if (std::holds_alternative<field::field_kind::Meter>(parsed.kind)) {
            return symbol;
        }
        const auto* instruction = std::get_if<field::field_kind::Instruction>(&parsed.kind);
        const auto* time_symbol =
            instruction == nullptr ? nullptr : std::get_if<field::instruction::TimeSymbol>(&instruction->instruction);
        if (time_symbol == nullptr) {
            continue;
        }
        // A later instruction replaces an earlier one entirely, so one without a known token
        // clears the symbol found before it.
        symbol.reset();
        const std::string_view value = time_symbol->value.value;
        std::size_t pos = 0;
        while (pos < value.size()) {
            // Blanks at the end of the value leave an empty token, which matches nothing and lets
            // the loop end.
            pos += chars::leading_white_space(value.substr(pos));
            const std::size_t end = chars::find_white_space(value, pos);
            const std::string_view token = value.substr(pos, end - pos);
            if (token == "symbol=cut" || token == "symbol=common") {
                // Cuts off the 7 characters of "symbol=", leaving "cut" or "common".
                symbol = std::string(token.substr(7));
                break;
            }
            pos = end;
        }
    }
    return std::nullopt;  // no M: field in the header
}

// Collects the header's texts in one walk over its field indices, skipping an index outside the
// field list. A repeated reference, tempo or key field overrides the earlier one, while titles and
// composers accumulate.
HeaderMetadata header_metadata(const field::ParsedAbcFields& fields, const field::ParsedTuneFields& tune) {
    HeaderMetadata metadata;
    metadata.time_symbol = header_time_symbol(fields, tune.header_field_indices);
    for (const std::size_t index : tune.header_field_indices) {
        if (index >= fields.fields.size()) {
            continue;
        }
        const field::ParsedField& parsed = fields.fields[index];
        std::visit(
            base::overloaded{
                [&](const field::field_kind::ReferenceNumber& reference) { metadata.reference = reference.text; },
                [&](const field::field_kind::Title& title) {
                    // An empty title does not hold its place: an empty T: followed by T:Reel gives
                    // the title "Reel" and no subtitle.
                    if (!metadata.title || metadata.title->value.empty()) {
                        metadata.title = SpannedText{text::decode_text_string(title.text.value), title.text.span};
                    } else {
                        // A tune's further titles are its subtitles or other names, printed under the title.
                        metadata.subtitles.push_back({text::decode_text_string(title.text.value), title.text.span});
                    }
                },
                [&](const field::field_kind::Text& text) {
                    // Several letters share the Text kind; only C: is a composer, and each C:
                    // field adds an entry.
                    if (text.letter == 'C') {
                        metadata.composers.push_back({text::decode_text_string(text.text.value), text.text.span});
                    }
                },
                [&](const field::field_kind::Tempo& tempo) { metadata.tempo = tempo.text; },
                [&](const field::field_kind::Key&) {
                    metadata.has_key = true;
                    metadata.key_line_end = parsed.line_span.end;
                },
                [](const auto&) {},
            },
            parsed.kind);
    }
    return metadata;
}

}  // namespace

// Only the first tune is lowered; the others matter solely for the count given to the missing-key
// diagnostic. The score is built whenever fields and music are found, then withdrawn if there was
// no key or no music, so the diagnostics of the lowering survive either way.
ParseReport<std::optional<model::Score>> parse_tune_report_with_fields(
    const AbcDocument& document, const std::vector<syntax::tune::TuneLines>& tunes,
    const field::ParsedAbcFields& fields, const std::vector<syntax::music::ParsedTuneMusic>& music,
    std::vector<diagnostic::Diagnostic> diagnostics) {
    ParseReport<std::optional<model::Score>> report{std::nullopt, std::move(diagnostics)};
    const std::string& text = document.source.text;
    // The clamp keeps substr from throwing should the mark's length exceed the text.
    const std::string_view after_mark =
        std::string_view(text).substr(std::min(document.source.bom_length, text.size()));
    // For a source blank after the byte order mark, the source-level diagnostics take the place of
    // those passed in, and nothing else is reported.
    if (chars::trim(after_mark).empty()) {
        report.diagnostics = source_level_diagnostics(document.source);
        return report;
    }
    if (tunes.empty()) {
        report.diagnostics.push_back(missing_key_diagnostic(text.size(), 0));
        return report;
    }
    const syntax::tune::TuneLines& first = tunes.front();
    // Fields and music are looked up by tune number and not by list position, so the lists need
    // not run in parallel.
    const field::ParsedTuneFields* tune_fields = nullptr;
    for (const auto& candidate : fields.tunes) {
        if (candidate.tune_index == first.tune) {
            tune_fields = &candidate;
            break;
        }
    }
    const syntax::music::ParsedTuneMusic* tune_music = nullptr;
    for (const auto& candidate : music) {
        if (candidate.tune == first.tune) {
            tune_music = &candidate;
            break;
        }
    }
    // With no field entry for the tune this stays at its defaults, has_key being false, and the
    // call ends with the missing-key diagnostic.
    HeaderMetadata metadata;
    if (tune_fields != nullptr) {
        metadata = header_metadata(fields, *tune_fields);
    }
    bool has_body_music = false;
    if (tune_fields != nullptr && tune_music != nullptr) {
        lower::LoweredMusic lowered = lower::lower_tune_music(*tune_music, tune_fields->header_state);
        has_body_music = lowered.has_body_music;
        // Appended before the score is built, because the report's diagnostics are also an input
        // of the score.
        diagnostic::append_diagnostics(report.diagnostics, std::move(lowered.diagnostics));
        report.value = lower::build_score_model(lower::ScoreInputs{
            .reference = metadata.reference,
            .composers = metadata.composers,
            .title = metadata.title,
            .subtitles = metadata.subtitles,
            .tempo_text = metadata.tempo,
            .time_symbol = metadata.time_symbol,
            .header_state = &tune_fields->header_state,
            .timelines = std::move(lowered.timelines),
            .score_directives = std::move(lowered.score_directives),
            .preserved_directives = std::move(lowered.preserved_directives),
            .text_lines = std::move(lowered.text_lines),
            .diagnostics = report.diagnostics,
            .span = first.span,
            .divisions = lowered.divisions,
        });
    }
    // A missing key takes precedence: a tune lacking both key and music is reported for the key
    // alone. A tune with a key but no music entry counts as having no music.
    if (!metadata.has_key) {
        report.diagnostics.push_back(missing_key_diagnostic(text.size(), tunes.size()));
        report.value.reset();
    } else if (!has_body_music) {
        // The span runs from the end of the last K: line of the header to the end of the whole
        // text, not just of the first tune.
        report.diagnostics.push_back(no_music_diagnostic(Span{metadata.key_line_end, text.size()}));
        report.value.reset();
    }
    return report;
}

}  // namespace orvik_core::parse

namespace orvik_core {

// Starts with an empty diagnostic list and takes the tunes from the line map, whose tune numbers
// select the matching fields and music.
parse::ParseReport<std::optional<model::Score>> lower_score(const parse::AbcDocument& document) {
    return parse::parse_tune_report_with_fields(document, document.surface.line_map.tunes, document.fields,
                                                document.music.tunes, {});
}

}  // namespace orvik_core
