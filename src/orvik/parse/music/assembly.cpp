/*
 * Builds one music record per tune from lines that are already classified and fields that are
 * already parsed. The assembler first makes a slot for each tune of the line map, then walks the
 * lines once in order and files each under its tune as music, field, lyric, symbol, score or
 * preserved directive. Field lines pass through a single conversion, and in the body the lyric,
 * symbol and score ones are also copied to lists of their own. Warnings from line parsing and
 * directives gather in the same result, which is moved out at the end, so an assembler serves one
 * run.
 */
#include "orvik/parse/music/assembly.h"

#include <algorithm>
#include <array>
#include <map>

#include "orvik/parse/barline.h"
#include "orvik/parse/classify.h"
#include "orvik/parse/field/misc.h"
#include "orvik/parse/field/value_pieces.h"
#include "orvik/parse/field/voice.h"
#include "orvik/parse/lyric.h"
#include "orvik/parse/music/line_parser.h"
#include "orvik/parse/music/music_line.h"
#include "orvik/syntax/chars.h"
#include "orvik/syntax/options.h"

namespace orvik_core::parse::music {

using diagnostic::Diagnostic;
using diagnostic::Span;
using syntax::field::MusicFieldLine;
using syntax::field::PreservedDirectiveSyntax;
using syntax::field::ScoreDirectiveSyntax;
using syntax::music::BarlineSyntax;
using syntax::music::MusicLine;
using syntax::music::ParsedTuneMusic;
using syntax::tune::ClassifiedLine;
using syntax::tune::LineKind;
using syntax::tune::ScopeKind;
namespace music_field = syntax::field::music_field;

// The offset is the source position of the first byte of the text. Callers below pass the line
// start plus the end of the directive name, so that the value span is in source positions too.
field::SpannedText trim_spanned_string(std::string_view text, std::size_t offset) {
    return field::misc::trim_value_span(text, offset);
}

namespace {

// The space is added only before a non-empty value: `1` and `clef=bass` give `1 clef=bass`, while
// `1` alone gets no trailing space.
std::string joined_text(std::string_view name, std::string_view value) {
    std::string text(name);
    if (!value.empty()) {
        text.push_back(' ');
        text += value;
    }
    return text;
}

/// A `%%` line of a tune's header or body: its trimmed text and where the directive's name starts and ends in it.
struct DirectiveLine {
    std::string_view text;
    std::size_t name_start = 0;
    std::size_t name_end = 0;
};

// The offsets count from the start of the trimmed line, so callers add `line.trimmed.start` to get
// source positions. In `%% score 1 2` the two marks and a blank put the name at 3 to 8. The text
// is a view into the source, which must outlive the result.
std::optional<DirectiveLine> directive_line(const source::SourceText& source, const ClassifiedLine& line) {
    if (!line.scope.in_tune_header_or_body()) {
        return std::nullopt;
    }
    const std::string_view text = source.view(line.trimmed);
    if (!text.starts_with("%%")) {
        return std::nullopt;
    }
    const std::size_t name_start = 2 + chars::leading_white_space(text.substr(2));
    return DirectiveLine{text, name_start, chars::find_white_space(text, name_start)};
}

}  // namespace

// Copies the positions that all fields share, then lets the visitor choose the text and kind from
// the parsed alternative. A line with no parsed field comes in as null and gives no result.
std::optional<MusicFieldLine> music_field_for_line(const field::ParsedField* parsed, const source::SourceText& source) {
    (void)source;
    if (parsed == nullptr) {
        return std::nullopt;
    }
    MusicFieldLine line;
    line.value_span = parsed->value_span;
    line.line_index = parsed->line_index;
    line.line_span = parsed->line_span;
    line.label_span = parsed->label_span;
    line.letter = parsed->letter;
    // Stays in force for alternatives that no branch below handles. A text field with a letter
    // other than W, for instance, gets its text but remains ignored.
    line.kind = music_field::Ignored{};
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            namespace fk = field::field_kind;
            if constexpr (std::is_same_v<Kind, fk::Meter>) {
                line.text = kind.meter.value.text;
                line.kind = music_field::Meter{kind.meter.value};
            } else if constexpr (std::is_same_v<Kind, fk::UnitNoteLength>) {
                const auto& unit = kind.unit.value;
                line.text = std::to_string(unit.numerator) + "/" + std::to_string(unit.denominator);
                line.kind = music_field::UnitNoteLength{unit.numerator, unit.denominator};
            } else if constexpr (std::is_same_v<Kind, fk::Key>) {
                line.text = source.view(parsed->value_span);
                line.kind = music_field::Key{kind.key.value, kind.key.value.properties};
            } else if constexpr (std::is_same_v<Kind, fk::Voice>) {
                const auto& voice = kind.voice.value;
                line.text = joined_text(voice.id.value, voice.properties_text.value);
                line.kind = music_field::Voice{voice};
            } else if constexpr (std::is_same_v<Kind, fk::Lyrics>) {
                line.text = kind.text.value;
                auto lyrics = lyric::parse_lyric_line(parsed->line_index, parsed->line_span, kind.text);
                // The lyric parser adds its offsets to a single start, which fits only a value
                // written in one piece. A value joined from several lines has gaps in the source,
                // so each token span is passed through the map built from the value's pieces.
                const field::ValuePieceMap map(parsed->value_pieces, kind.text.span.start);
                for (auto& token : lyrics.tokens) {
                    token.span = map(token.span);
                }
                line.kind = music_field::Lyrics{std::move(lyrics)};
            } else if constexpr (std::is_same_v<Kind, fk::SymbolLine>) {
                line.text = kind.text.value;
                auto symbols = lyric::parse_symbol_line(parsed->line_index, parsed->line_span, kind.text);
                const field::ValuePieceMap map(parsed->value_pieces, kind.text.span.start);
                for (auto& token : symbols.tokens) {
                    token.span = map(token.span);
                }
                line.kind = music_field::Symbols{std::move(symbols)};
            } else if constexpr (std::is_same_v<Kind, fk::Text>) {
                line.text = kind.text.value;
                if (kind.letter == 'W') {
                    line.kind = music_field::Words{kind.text.value};
                }
            } else if constexpr (std::is_same_v<Kind, fk::Tempo>) {
                line.kind = music_field::Tempo{kind.text.value};
            } else if constexpr (std::is_same_v<Kind, fk::Parts>) {
                line.text = kind.text.value;
                line.kind = music_field::Parts{kind.text.value};
            } else if constexpr (std::is_same_v<Kind, fk::Unrecognized>) {
                line.text = kind.text.value;
                line.kind = music_field::Preserved{kind.text.value};
            } else if constexpr (std::is_same_v<Kind, fk::Instruction>) {
                namespace in = field::instruction;
                // Only these three instructions produce a kind of their own; others leave the line
                // ignored with empty text.
                if (const auto* score = std::get_if<in::Score>(&kind.instruction)) {
                    line.text = source.view(parsed->value_span);
                    // Replaces the span of the whole field value with that of the directive's own
                    // text, which later becomes the value span of the score syntax.
                    line.value_span = score->directive.text.span;
                    line.kind = music_field::Score{score->directive};
                } else if (const auto* symbol = std::get_if<in::TimeSymbol>(&kind.instruction)) {
                    line.text = joined_text("orvik-time-symbol", symbol->value.value);
                    line.value_span = symbol->value.span;
                    line.kind = music_field::Preserved{line.text};
                } else if (const auto* other = std::get_if<in::Other>(&kind.instruction)) {
                    line.text = joined_text(other->name.value, other->value.value);
                    line.kind = music_field::Preserved{line.text};
                }
            }
        },
        parsed->kind);
    return line;
}

// Returns the tune index with the directive, or nothing if the line is outside a tune, lacks the
// `%%` mark or has another name. The name is compared without regard to ASCII case, so `%%Score`
// is accepted as well.
std::optional<std::pair<std::size_t, ScoreDirectiveSyntax>> parse_score_stylesheet_directive(
    const source::SourceText& source, const ClassifiedLine& line) {
    const std::optional<DirectiveLine> words = directive_line(source, line);
    if (!words) {
        return std::nullopt;
    }
    const auto [text, name_start, name_end] = *words;
    const std::string_view name = text.substr(name_start, name_end - name_start);
    if (!chars::equals_ignore_ascii_case(name, "score") && !chars::equals_ignore_ascii_case(name, "staves")) {
        return std::nullopt;
    }
    const std::size_t base = line.trimmed.start;
    const field::SpannedText value = trim_spanned_string(text.substr(name_end), base + name_end);
    ScoreDirectiveSyntax directive;
    directive.value = value.value;
    directive.value_span = value.span;
    directive.directive = field::voice::parse_score_directive(value);
    directive.line_index = line.index;
    directive.line_span = line.trimmed;
    // These spans are source positions: the two marks first, then the name without the blanks
    // between them.
    directive.marker_span = {base, base + 2};
    directive.name_span = {base + name_start, base + name_end};
    return std::pair{line.scope.tune, std::move(directive)};
}

// Accepts a directive of whatever name, `score` and `staves` included, so a caller that wants
// those parsed must try the score reader first. An empty name gives no result.
std::optional<std::pair<std::size_t, PreservedDirectiveSyntax>> parse_preserved_stylesheet_directive(
    const source::SourceText& source, const ClassifiedLine& line) {
    const std::optional<DirectiveLine> words = directive_line(source, line);
    if (!words) {
        return std::nullopt;
    }
    const auto [text, name_start, name_end] = *words;
    if (name_end == name_start) {
        return std::nullopt;
    }
    const std::size_t base = line.trimmed.start;
    const field::SpannedText value = trim_spanned_string(text.substr(name_end), base + name_end);
    PreservedDirectiveSyntax directive;
    directive.name = std::string(text.substr(name_start, name_end - name_start));
    directive.name_span = {base + name_start, base + name_end};
    directive.value = value.value;
    directive.value_span = value.span;
    directive.line_index = line.index;
    directive.line_span = line.trimmed;
    directive.marker_span = {base, base + 2};
    return std::pair{line.scope.tune, std::move(directive)};
}

// Gives a score written as a field the same shape as one from a `%%` line, with the field's label
// standing where the marker would be. Both can then share one list.
ScoreDirectiveSyntax score_directive_syntax_from_field(const MusicFieldLine& line,
                                                       const field::ScoreDirective& directive) {
    ScoreDirectiveSyntax syntax;
    syntax.value = directive.text.value;
    syntax.value_span = directive.text.span;
    syntax.directive = directive;
    syntax.line_index = line.line_index;
    syntax.line_span = line.line_span;
    syntax.marker_span = line.label_span;
    syntax.name_span = {line.value_span.start, std::min(line.value_span.start + 5, line.value_span.end)};
    return syntax;
}

void push_unsupported_directive_warning(std::vector<Diagnostic>& diagnostics, bool carriers_enabled,
                                        std::string_view name, Span name_span) {
    // Known carrier and MIDI names pass without a warning, but only while carriers are enabled.
    // This affects the diagnostic alone: the caller keeps the directive in both cases.
    if (carriers_enabled && (options::is_orvik_carrier_name(name) || options::is_midi_name(name))) {
        return;
    }
    diagnostics.push_back(Diagnostic::warning("abc.directive.unsupported",
                                              "Unsupported stylesheet directive was preserved as metadata", name_span)
                              .with_spec_reference(field::misc::field_reference())
                              .with_constant_note("The directive did not produce music events."));
}

namespace {

// Empty text does not count as bars, because the search alone would also find no other character
// in it.
bool only_bars(std::string_view text) {
    return !text.empty() && text.find_first_not_of('|') == std::string_view::npos;
}

// Joins the last item of one line with the first item of the next when a bar line was split by the
// line break. Both items must be bar lines, and the result stays in the previous line, so the next
// line may end up with one item fewer or none.
void merge_barline_run(MusicLine& previous, MusicLine& next) {
    if (previous.items.empty() || next.items.empty()) {
        return;
    }
    auto* left = std::get_if<BarlineSyntax>(&previous.items.back());
    auto* right = std::get_if<BarlineSyntax>(&next.items.front());
    if (left == nullptr || right == nullptr) {
        return;
    }
    // A join needs a `]` in the left part, or plain bars on both sides. So `|` and `|` become
    // `||`, while `:|` followed by `|` stays two bar lines.
    if (left->text.find(']') == std::string::npos && !(only_bars(left->text) && only_bars(right->text))) {
        return;
    }
    // Only the spellings on either side of the break join: the rest of a run stays as it was.
    if (left->count > 1) {
        // The last spelling is split off the run and appended as an item of its own. Appending can
        // reallocate the list, so `left` is taken again from the new element and the old pointer
        // must not be used afterwards.
        BarlineSyntax last = syntax::music::take_last_of_run(*left);
        left = &std::get<BarlineSyntax>(previous.items.emplace_back(std::move(last)));
    }
    BarlineSyntax joined;
    if (right->count > 1) {
        // A longer run gives up only its first spelling and stays in the next line. A single bar
        // line is moved out whole, and its emptied item has to be erased.
        joined = syntax::music::take_first_of_run(*right);
    } else {
        joined = std::move(*right);
        next.items.erase(next.items.begin());
    }
    left->text += joined.text;
    // The kind is worked out again from the joined spelling, since the kinds of the two halves no
    // longer apply. A leading dot is cut off first and the dotted flag passed separately: `.|]`
    // joined with `|` is looked up as `|]|`.
    const std::string_view spelling =
        left->text.starts_with('.') ? std::string_view(left->text).substr(1) : std::string_view(left->text);
    left->kind = barline::barline_kind(spelling, left->dotted);
    left->span.end = joined.span.end;
}

bool joined_by_adjacent_continuation(const std::map<std::size_t, std::size_t>& music_edges, const MusicLine& previous,
                                     const MusicLine& next) {
    if (next.line != previous.line + 1) {
        return false;
    }
    const auto edge = music_edges.find(next.line);
    return edge != music_edges.end() && edge->second == previous.line;
}

// Keyed by the target line, so a line can look up where it was continued from. If several music
// edges lead to the same target, the first one is kept, because emplace does not overwrite.
std::map<std::size_t, std::size_t> music_edges_by_target(
    const std::vector<syntax::tune::ContinuationEdge>& continuations) {
    std::map<std::size_t, std::size_t> edges;
    for (const auto& edge : continuations) {
        if (edge.kind == syntax::tune::ContinuationKind::Music) {
            edges.emplace(edge.to_line, edge.from_line);
        }
    }
    return edges;
}

// Whether the first word after a V: id is music written on the same line rather than a property.
bool starts_same_line_music(std::string_view word) {
    if (word.empty()) {
        return false;
    }
    // Letters before an equals sign mark a property, such as `transpose=-2`. An equals sign at the
    // very start is not a key and leaves the word open to be music, as in `=c`; so does a key part
    // with a digit, as in `C2=E`.
    const std::size_t equals = word.find('=');
    if (equals != std::string_view::npos && equals > 0 &&
        std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals),
                    [](char c) { return chars::is_ascii_letter(static_cast<unsigned char>(c)); })) {
        return false;
    }
    static constexpr std::array<std::string_view, 11> property_words = {
        "nm", "up", "snm", "name", "clef", "stem", "down", "merge", "octave", "subname", "transpose"};
    // Bare property words are matched in lower case, so `Merge` is a property too.
    const std::string lower = chars::ascii_lower(word);
    if (std::find(property_words.begin(), property_words.end(), lower) != property_words.end()) {
        return false;
    }
    // A word made of letters alone is music only if each letter can be a note or a rest in the set
    // below. `CDEF` passes, while `Bass` fails at its first `s` even though `B` and `a` are note
    // letters.
    const bool letters_only = std::all_of(word.begin(), word.end(),
                                          [](char c) { return chars::is_ascii_letter(static_cast<unsigned char>(c)); });
    if (letters_only && std::any_of(word.begin(), word.end(), [](char c) {
            return !((c >= 'A' && c <= 'G') || (c >= 'a' && c <= 'g') || c == 'X' || c == 'Z' || c == 'x' || c == 'y' ||
                     c == 'z');
        })) {
        return false;
    }
    constexpr std::string_view music_starts = "!\"&(+-.:<=>[]^_{|}~ABCDEFGHLMOPSTXZabcdefguvxyz";
    // What remains is judged by its first character alone. A word that starts with a digit is
    // therefore not music, and `[CEG]` is.
    return music_starts.find(word[0]) != std::string_view::npos;
}

// Holds references to the source, the line map and the fields, so all three must outlive it. The
// constructor prepares the lookups by line and by tune, and the walk over the lines then only
// reads them.
class MusicDocumentAssembler {
  public:
    MusicDocumentAssembler(const source::SourceText& source, const syntax::tune::SurfaceMap& surface,
                           const field::ParsedAbcFields& fields)
        : source_(source),
          map_(surface.line_map),
          fields_(fields),
          music_edges_(music_edges_by_target(surface.line_map.continuations)),
          field_by_line_(surface.line_map.lines.size(), nullptr) {
        // Indexes fields by line so that each line finds its field directly. Lines without a field
        // keep null, fields beyond the line table are left out, and a later field on the same line
        // replaces an earlier one.
        for (const field::ParsedField& field : fields.fields) {
            if (field.line_index < field_by_line_.size()) {
                field_by_line_[field.line_index] = &field;
            }
        }
        for (const auto& tune : map_.tunes) {
            // The slot is the position in the output list and is recorded before the push. It is
            // kept apart from the tune's own index, so the two need not be equal.
            tune_slot_[tune.tune] = document_.document.tunes.size();
            ParsedTuneMusic music;
            music.tune = tune.tune;
            music.body_span = tune.body_span;
            document_.document.tunes.push_back(std::move(music));
        }
        for (const field::ParsedTuneFields& record : fields.tunes) {
            // The first record for a tune index wins; try_emplace leaves an existing entry alone.
            dialects_.try_emplace(record.tune_index, record.body_state.dialect);
        }
    }

    // Lines outside a tune, or in a tune without a slot, are passed over. Call it once, since the
    // result is moved out of the member.
    MusicDocumentParse run() {
        for (const ClassifiedLine& line : map_.lines) {
            if (!line.scope.in_tune_header_or_body()) {
                continue;
            }
            const auto slot = tune_slot_.find(line.scope.tune);
            if (slot == tune_slot_.end()) {
                continue;
            }
            // This reference holds through the whole step, because no tunes are added to the list
            // after construction.
            ParsedTuneMusic& tune = document_.document.tunes[slot->second];
            if (line.scope.kind == ScopeKind::TuneHeader) {
                read_header_line(tune, line);
            } else {
                read_body_line(tune, line);
            }
        }
        return std::move(document_);
    }

  private:
    const source::SourceText& source_;
    const syntax::tune::LineMap& map_;
    const field::ParsedAbcFields& fields_;
    std::map<std::size_t, std::size_t> music_edges_;
    std::vector<const field::ParsedField*> field_by_line_;
    std::map<std::size_t, std::size_t> tune_slot_;
    std::map<std::size_t, LineDialect> dialects_;
    LineDialect default_dialect_{default_dialect()};
    MusicDocumentParse document_;

    // A tune without a field record falls back to the default dialect, which is a member so that a
    // reference to it can be returned.
    const LineDialect& dialect_of(std::size_t tune) const {
        const auto found = dialects_.find(tune);
        return found == dialects_.end() ? default_dialect_ : found->second;
    }

    void append(std::vector<Diagnostic>&& diagnostics) {
        diagnostic::append_diagnostics(document_.diagnostics, std::move(diagnostics));
    }

    // Keeps less than the body does: words fields, scores and directives. A score field goes only
    // to the score list here, whereas in the body it also stays among the field lines.
    void read_header_line(ParsedTuneMusic& tune, const ClassifiedLine& line) {
        if (line.kind == LineKind::Field) {
            auto field = music_field_for_line(field_by_line_[line.index], source_);
            if (!field) {
                return;
            }
            if (std::holds_alternative<music_field::Words>(field->kind)) {
                tune.field_lines.push_back(std::move(*field));
            } else if (const auto* score = std::get_if<music_field::Score>(&field->kind)) {
                tune.score_directives.push_back(score_directive_syntax_from_field(*field, score->directive));
            }
        } else if (line.kind == LineKind::Directive) {
            read_directive(tune, line);
        }
    }

    void read_body_line(ParsedTuneMusic& tune, const ClassifiedLine& line) {
        switch (line.kind) {
            case LineKind::Field: {
                auto field = music_field_for_line(field_by_line_[line.index], source_);
                if (!field) {
                    return;
                }
                if (std::holds_alternative<music_field::Voice>(field->kind)) {
                    // Must come before the field is stored, because it may strip music from the
                    // voice field and change its text and properties. It also pushes the recovered
                    // music line at this point, which keeps music lines in source order.
                    recover_same_line_music(tune, line, *field);
                }
                if (const auto* lyrics = std::get_if<music_field::Lyrics>(&field->kind)) {
                    // Copied, not moved, since the field itself is stored whole further down.
                    tune.lyric_lines.push_back(lyrics->line);
                } else if (const auto* symbols = std::get_if<music_field::Symbols>(&field->kind)) {
                    tune.symbol_lines.push_back(symbols->line);
                } else if (const auto* score = std::get_if<music_field::Score>(&field->kind)) {
                    tune.score_directives.push_back(score_directive_syntax_from_field(*field, score->directive));
                }
                tune.field_lines.push_back(std::move(*field));
                return;
            }
            case LineKind::Directive:
                read_directive(tune, line);
                return;
            case LineKind::Music:
                read_music_line(tune, line);
                return;
            default:
                return;
        }
    }

    void read_music_line(ParsedTuneMusic& tune, const ClassifiedLine& line) {
        // The music ends at the earliest of the comment, the trailing backslash and the end of the
        // content. In a line with the content at 0 to 20, a comment at 15 and a backslash at 13,
        // bytes 0 to 13 are parsed.
        std::size_t code_end = line.comment ? line.comment->start : line.content.end;
        if (line.trailing_backslash && line.trailing_backslash->start < code_end) {
            code_end = line.trailing_backslash->start;
        }
        auto parse = parse_line_in(source_, dialect_of(tune.tune), line, line.content.start, code_end);
        if (!parse) {
            return;
        }
        tune.music_lines.push_back(std::move(parse->line));
        if (tune.music_lines.size() >= 2) {
            // Both references are taken after the push, which may have moved the lines in memory.
            // The merge works on the stored lines, so it changes the previous line in place.
            MusicLine& previous = tune.music_lines[tune.music_lines.size() - 2];
            MusicLine& next = tune.music_lines.back();
            if (joined_by_adjacent_continuation(music_edges_, previous, next)) {
                merge_barline_run(previous, next);
            }
        }
        append(std::move(parse->diagnostics));
    }

    // Handles notes written after the voice id, as in `V:1 CDEF|`. The first word after the id
    // decides: if it looks like music, everything from there to the comment or line end is parsed
    // as a music line, and the field is cut down to its id.
    void recover_same_line_music(ParsedTuneMusic& tune, const ClassifiedLine& line, MusicFieldLine& field) {
        auto& voice = std::get<music_field::Voice>(field.kind).voice;
        const field::SpannedText& properties = voice.properties_text;
        const std::string_view text = properties.value;
        const std::string_view word = text.substr(0, chars::find_white_space(text));
        const std::size_t code_end = line.comment ? line.comment->start : line.content.end;
        if (starts_same_line_music(word) && properties.span.start < code_end) {
            // Copied before the next statement overwrites the properties text, because
            // `properties` refers to that object and `text` and `word` view its string.
            const std::size_t music_start = properties.span.start;
            voice.properties_text = {std::string(), Span{music_start, music_start}};
            // Parsed again from the emptied text, so that properties read from the notes do not
            // stay on the voice.
            voice.properties = field::voice::parse_voice_properties(voice.properties_text);
            field.text = voice.id.value;
            if (auto parse = parse_line_in(source_, dialect_of(tune.tune), line, music_start, code_end)) {
                tune.music_lines.push_back(std::move(parse->line));
                append(std::move(parse->diagnostics));
            }
            return;
        }
        // Reached only if no music was recovered. Just the pieces without a key are reported; an
        // unrecognized `key=value` pair passes without a warning here. The message quotes the
        // source as written.
        for (const field::VoiceProperty& property : voice.properties.unrecognized) {
            if (!property.key.value.empty()) {
                continue;
            }
            const std::string written(source_.view(property.span));
            document_.diagnostics.push_back(
                Diagnostic::warning("abc.field.voice_property_ignored",
                                    "Unparseable `V:` field text `" + written + "` was ignored", property.span)
                    .with_spec_reference(field::misc::field_reference())
                    .with_constant_note(
                        "The text is not a `key=value` voice parameter and was not recovered as same-line "
                        "music."));
        }
    }

    // The score reader goes first because the preserving reader would take score names as well. A
    // directive that is not a score is kept in any case, whether or not a warning was added for
    // it.
    void read_directive(ParsedTuneMusic& tune, const ClassifiedLine& line) {
        if (auto score = parse_score_stylesheet_directive(source_, line)) {
            tune.score_directives.push_back(std::move(score->second));
            return;
        }
        if (auto preserved = parse_preserved_stylesheet_directive(source_, line)) {
            push_unsupported_directive_warning(document_.diagnostics, fields_.file_header.dialect.carriers_enabled,
                                               preserved->second.name, preserved->second.name_span);
            tune.preserved_directives.push_back(std::move(preserved->second));
        }
    }
};

}  // namespace

MusicDocumentParse parse_music_document(const source::SourceText& source, const syntax::tune::SurfaceMap& surface,
                                        const field::ParsedAbcFields& fields) {
    return MusicDocumentAssembler(source, surface, fields).run();
}

// Applies the same test and join as the assembler does for consecutive music lines, for callers
// that hold two lines and the raw edges. The edge map is built anew on each call, and both lines
// may be changed.
void merge_continued_barline_run(const std::vector<syntax::tune::ContinuationEdge>& continuations, MusicLine& previous,
                                 MusicLine& next) {
    if (joined_by_adjacent_continuation(music_edges_by_target(continuations), previous, next)) {
        merge_barline_run(previous, next);
    }
}

}  // namespace orvik_core::parse::music
