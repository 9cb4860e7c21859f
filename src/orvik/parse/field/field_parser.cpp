/*
 * Reads the field, version and "+:" lines of a line map into field records and keeps the state
 * they build up. Lines are taken in order: a value is joined from its pieces, parsed by its
 * letter, mapped back to source offsets, recorded, and applied to the state its scope selects. A
 * tune's states begin as copies of the file header's state, made when its first field is recorded,
 * so the file header has to come before the tunes. Transitions log changes beside the states, and
 * everything is moved out at the end.
 */
#include "orvik/parse/field/field_parser.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "orvik/parse/field/key.h"
#include "orvik/parse/field/meter.h"
#include "orvik/parse/field/misc.h"
#include "orvik/parse/field/tempo.h"
#include "orvik/parse/field/value_pieces.h"
#include "orvik/parse/field/voice.h"
#include "orvik/syntax/chars.h"

namespace orvik_core::parse::field {

using diagnostic::Diagnostic;
using diagnostic::Span;
using syntax::tune::ClassifiedLine;
using syntax::tune::ContinuationKind;
using syntax::tune::LineKind;
using syntax::tune::LineMap;
using syntax::tune::ScopeKind;

namespace {

// The bytes that the records of "+:" lines may repeat of the lines after them, as a multiple of the source's size.
constexpr std::size_t continuation_record_budget_factor = 16;

// The bytes of file-header state that the tunes of a file may repeat: a multiple of the source's size and a fixed
// allowance, far above what any tune book needs.
constexpr std::size_t inherited_state_budget_factor = 64;
// This is 1048576 bytes. For a source of 999 bytes the whole budget is 64 * 1000 + 1048576 =
// 1112576 bytes, so for small files the allowance makes up nearly all of it.
constexpr std::size_t inherited_state_allowance = std::size_t{1} << 20;

// The bytes of a copy of a state that grow with its fields' values; the fixed size of the state is left out, since
// it does not grow with the header.
std::size_t optional_footprint(const std::optional<SpannedText>& text) {
    return text ? text->value.size() : 0;
}

// Unrecognized properties sit in a list, so their own size counts along with their text. The named
// ones are part of the fixed state, and just their text is added.
std::size_t properties_footprint(const VoiceProperties& properties) {
    std::size_t bytes = 0;
    for (const VoiceProperty& property : properties.unrecognized) {
        bytes += sizeof(VoiceProperty) + property.key.value.size() + property.value.value.size();
    }
    // A further text property of a voice must join this list, or the budget misses its bytes.
    for (const auto* field : {&properties.name, &properties.nm, &properties.subname, &properties.snm, &properties.clef,
                              &properties.octave, &properties.transpose, &properties.middle}) {
        bytes += optional_footprint(*field);
    }
    return bytes;
}

std::size_t voice_footprint(const VoiceDefinition& voice) {
    return voice.id.value.size() + voice.properties_text.value.size() + properties_footprint(voice.properties);
}

// Estimates what one copy of the state costs, for inherited_state. List elements count with their
// size and their text. A new part of the state that grows with the input has to be added here.
std::size_t state_footprint(const FieldState& state) {
    std::size_t bytes = 0;
    for (const UserSymbolDefinition& symbol : state.dialect.user_symbols) {
        bytes += sizeof(UserSymbolDefinition) + symbol.replacement.value.size();
    }
    if (state.dialect.abc_version) {
        bytes += state.dialect.abc_version->value.text.size();
    }
    bytes += optional_footprint(state.dialect.charset);
    for (const auto& voice : state.voices) {
        bytes += sizeof(voice) + voice_footprint(voice.value);
    }
    // The current voice is a second copy of a definition that the list holds too, so its text is
    // counted again.
    if (state.current_voice) {
        bytes += voice_footprint(state.current_voice->value);
    }
    if (state.meter) {
        bytes += state.meter->value.text.size();
    }
    if (state.key) {
        bytes += state.key->value.text.size() + state.key->value.accidentals.size() * sizeof(KeyAccidental) +
                 properties_footprint(state.key->value.properties);
    }
    return bytes;
}

// For each line, the "+:" line that directly continues it.
std::map<std::size_t, std::size_t> field_continuation_index(const LineMap& line_map) {
    std::map<std::size_t, std::size_t> next;
    for (const auto& edge : line_map.continuations) {
        if (edge.kind == ContinuationKind::Field) {
            // emplace keeps the first edge if two start at the same line, so a line has at most
            // one successor.
            next.emplace(edge.from_line, edge.to_line);
        }
    }
    return next;
}

std::vector<std::size_t> continuation_lines(const std::map<std::size_t, std::size_t>& next, std::size_t line) {
    std::vector<std::size_t> lines;
    for (auto it = next.find(line); it != next.end(); it = next.find(it->second)) {
        lines.push_back(it->second);
    }
    return lines;
}

// A line that is no "+:" line gets an empty span at the end of its content, which field_value
// skips like a bare "+:".
Span continuation_value_span(const source::SourceText& source, const ClassifiedLine& line) {
    if (!line.label || line.kind != LineKind::FieldContinuation) {
        return {line.content.end, line.content.end};
    }
    return misc::trimmed_uncommented_span(source, line, line.label->end, line.content.end);
}

// Compares the meter with 3/4 in whole numbers, as 4n < 3d. For 2/4 that is 8 < 12 and gives 1/16;
// for 3/4 it is 12 < 12, which fails and gives 1/8, as does 6/8 with 24 < 24. A meter that is not
// numeric gets 1/8.
UnitNoteLength unit_from_meter(const Meter& meter, UnitLengthOrigin origin) {
    if (meter.kind == MeterKind::Numeric) {
        // The 64-bit factor keeps the product of a 32-bit numerator from wrapping before the cap
        // is applied. When both sides reach the cap they compare equal, and 1/8 results.
        const std::uint64_t four_n = std::min<std::uint64_t>(4ull * meter.numerator, 0xFFFFFFFFu);
        const std::uint64_t three_d = std::min<std::uint64_t>(3ull * meter.denominator, 0xFFFFFFFFu);
        if (four_n < three_d) {
            return {1, 16, origin};
        }
    }
    return {1, 8, origin};
}

// The unit that a state without an explicit L: gets: from its meter, or 1/8 when it has none.
Spanned<UnitNoteLength> default_unit(const FieldState& state, Span fallback_span) {
    // The span is the meter's, so that the unit points at the field it was derived from.
    if (state.meter) {
        return {unit_from_meter(state.meter->value, UnitLengthOrigin::FromMeter), state.meter->span};
    }
    return {UnitNoteLength{1, 8, UnitLengthOrigin::Default}, fallback_span};
}

// The file header and the empty header both start here, so a tune read without the file header
// still follows the options. legacy_2_0 may stay unset, which is not the same as false.
FieldState new_state(const options::DiagnosticOptions& options) {
    FieldState state;
    state.dialect.abc_2_2_or_later = options.assume_abc_2_2;
    state.dialect.carriers_enabled = options.accept_orvik_carriers;
    state.dialect.legacy_2_0 = options.legacy_default;
    return state;
}

// Makes one pass over one line map. It holds references to the source, the map and the options,
// and pointers into the map's tune list, so these must stay in place and unchanged while it runs.
class FieldParser {
  public:
    FieldParser(const source::SourceText& source, const LineMap& line_map, const options::DiagnosticOptions& options)
        : source_(source),
          line_map_(line_map),
          options_(options),
          continuations_(field_continuation_index(line_map)),
          continuation_record_budget_(continuation_record_budget_factor * (source.text.size() + 1)),
          inherited_state_budget_(inherited_state_budget_factor * (source.text.size() + 1) + inherited_state_allowance),
          file_header_(new_state(options)),
          empty_header_(new_state(options)) {
        // Slots are sized by the highest tune number, not by the number of tunes: the numbers 0
        // and 3 give four slots, and the two between stay empty.
        std::size_t slots = 0;
        for (const auto& tune : line_map.tunes) {
            slots = std::max(slots, tune.tune + 1);
        }
        // Sized once and not resized afterwards, because voice_indexes_ is keyed by the addresses
        // of states inside these slots.
        tunes_.resize(slots);
        body_follows_header_.assign(slots, false);
        tune_lines_.assign(slots, nullptr);
        for (const auto& tune : line_map.tunes) {
            // If two entries carry the same number, the first one is kept.
            if (tune_lines_[tune.tune] == nullptr) {
                tune_lines_[tune.tune] = &tune;
            }
        }
    }

    // The order is essential: a field acts on the state left by the fields before it, and a tune
    // copies the file header as it stands when the tune's first field is read.
    FieldParseResult run() {
        for (const ClassifiedLine& line : line_map_.lines) {
            switch (line.kind) {
                case LineKind::Field:
                    if (line.field_letter) {
                        read_field_line(line);
                    }
                    break;
                case LineKind::Version:
                    read_version_line(line);
                    break;
                case LineKind::FieldContinuation:
                    read_continuation_line(line);
                    break;
                default:
                    break;
            }
        }
        return finish();
    }

  private:
    const source::SourceText& source_;
    const LineMap& line_map_;
    const options::DiagnosticOptions& options_;
    std::map<std::size_t, std::size_t> continuations_;
    // Bytes left for the records of "+:" lines, shared by the whole file.
    std::size_t continuation_record_budget_;
    ParsedAbcFields result_;
    std::vector<Diagnostic> diagnostics_;
    std::size_t inherited_state_budget_;
    // Once set it stays set, so the warning is raised once, and later tunes go without the file
    // header even if their copies would fit.
    bool header_budget_spent_ = false;
    FieldState file_header_;
    // Const, because one instance serves many tunes; it holds the options and no fields.
    const FieldState empty_header_;
    std::vector<std::optional<ParsedTuneFields>> tunes_;
    // True when the header has taken a field since the body's state was last copied from it.
    std::vector<bool> body_follows_header_;
    using VoiceIndex = std::map<std::string, std::size_t, std::less<>>;
    // Maps a voice id to its position in the voices of a state, with one index per state address.
    std::map<const FieldState*, VoiceIndex> voice_indexes_;
    std::vector<const syntax::tune::TuneLines*> tune_lines_;

    // One value in two coordinate systems. text.value holds the joined pieces, while text.span
    // covers the source from the first piece to the last. Pieces at 10 to 15 and 30 to 35 give 11
    // bytes of text, a text.span of 10 to 35 and a reading span of 10 to 21.
    struct Value {
        SpannedText text;
        std::vector<Span> continuation_spans;
        std::vector<Span> pieces;

        // The value as the readers see it: offsets into the joined text, counted from the value's start.
        [[nodiscard]] SpannedText reading() const {
            return {text.value, Span{text.span.start, text.span.start + text.value.size()}};
        }
    };

    // The line's own piece after its label, then the pieces of the "+:" lines that continue it, joined by newlines.
    // The line's own piece after its label, then the pieces of the "+:" lines that continue it, joined by newlines.
    // A "+:" line's own record repeats the lines after it, which grows with the square of a long run of them; those
    // records share a budget in step with the source, and past it a record keeps only its own line.
    Value field_value(const ClassifiedLine& line, std::size_t value_start, bool continuation_record) {
        Value value;
        const Span own = misc::trimmed_uncommented_span(source_, line, value_start, line.content.end);
        value.text.value = std::string(source_.view(own));
        value.text.span = own;
        // The line's own piece may be empty, as in a bare "T:" followed by "+:" lines; the value
        // then starts at the first piece that is not.
        if (!own.empty()) {
            value.pieces.push_back(own);
        }
        // Walks the same chain as continuation_lines, but a "+:" line's own record can stop early
        // on the budget.
        for (auto next = continuations_.find(line.index); next != continuations_.end();
             next = continuations_.find(next->second)) {
            const ClassifiedLine& continuation = line_map_.lines[next->second];
            const Span piece = continuation_value_span(source_, continuation);
            if (continuation_record) {
                // The extra byte is charged for an empty piece too, so a long run of bare "+:"
                // lines also uses up the budget. On a stop the record keeps what it has joined so
                // far.
                if (piece.length() + 1 > continuation_record_budget_) {
                    break;
                }
                continuation_record_budget_ -= piece.length() + 1;
            } else {
                // Stands before the empty test, so a bare "+:" line is listed as well, though it
                // adds neither text nor a newline.
                value.continuation_spans.push_back(continuation.trimmed);
            }
            if (piece.empty()) {
                continue;
            }
            if (!value.text.value.empty()) {
                value.text.value.push_back('\n');
            }
            value.text.value += source_.view(piece);
            value.pieces.push_back(piece);
            // An empty span is replaced rather than widened; its position behind the label would
            // otherwise become the start of the value.
            value.text.span =
                value.text.span.empty() ? piece : Span{std::min(value.text.span.start, piece.start), piece.end};
        }
        return value;
    }

    // The name is matched in lower case. A linebreak or decoration value that cannot be read gives
    // a warning and an Other record, which apply_instruction passes over, so the state stays as it
    // was.
    ParsedFieldKind instruction_kind(const SpannedText& value) {
        auto [name, rest] = misc::split_first_word(value);
        const std::string lower = chars::ascii_lower(name.value);
        if (lower == "score" || lower == "staves") {
            return field_kind::Instruction{instruction::Score{voice::parse_score_directive(rest)}};
        }
        if (lower == "linebreak") {
            if (const auto mode = misc::parse_line_break_mode(rest.value)) {
                return field_kind::Instruction{instruction::LineBreak{*mode, rest.span}};
            }
            diagnostics_.push_back(
                misc::invalid_field_warning("abc.field.invalid_linebreak", "I:linebreak", rest.span));
            return field_kind::Instruction{instruction::Other{std::move(name), std::move(rest)}};
        }
        if (lower == "decoration") {
            const std::string_view delimiter = chars::trim(rest.value);
            if (delimiter == "!" || delimiter == "+") {
                return field_kind::Instruction{instruction::Decoration{delimiter == "+", rest.span}};
            }
            diagnostics_.push_back(
                misc::invalid_field_warning("abc.field.invalid_decoration", "I:decoration", rest.span));
            return field_kind::Instruction{instruction::Other{std::move(name), std::move(rest)}};
        }
        if (lower == "abc-version") {
            VersionNumber version = misc::parse_version_value(rest.value);
            // Even without a major number the result is an AbcVersion record: the dialect stores
            // it, but its flags stay, since they need both numbers.
            if (!version.major) {
                diagnostics_.push_back(
                    misc::invalid_field_warning("abc.field.invalid_abc_version", "I:abc-version", rest.span));
            }
            return field_kind::Instruction{
                instruction::AbcVersion{Spanned<VersionNumber>{std::move(version), rest.span}}};
        }
        if (lower == "abc-charset") {
            return field_kind::Instruction{instruction::AbcCharset{std::move(rest)}};
        }
        if (lower == "orvik-time-symbol") {
            return field_kind::Instruction{instruction::TimeSymbol{std::move(rest)}};
        }
        // The two name tests count only while the options accept carriers; otherwise such a name
        // is warned about like other unknown ones.
        const bool exempt = options_.accept_orvik_carriers &&
                            (options::is_orvik_carrier_name(name.value) || options::is_midi_name(name.value));
        if (!exempt) {
            diagnostics_.push_back(misc::unknown_instruction_warning(name.value, name.span));
        }
        return field_kind::Instruction{instruction::Other{std::move(name), std::move(rest)}};
    }

    // The value comes with the spans of Value::reading, and so do the records and warnings made
    // here and in instruction_kind. read_field_line maps them back to the source.
    ParsedFieldKind field_kind_of(char32_t letter, const SpannedText& value) {
        switch (letter) {
            case 'X':
                return field_kind::ReferenceNumber{value};
            case 'T':
                return field_kind::Title{value};
            case 'P':
                return field_kind::Parts{value};
            case 'Q':
                return field_kind::Tempo{value};
            case 'w':
                return field_kind::Lyrics{value};
            case 's':
                return field_kind::SymbolLine{value};
            case 'C':
            case 'N':
            case 'O':
            case 'R':
            case 'W':
            case 'Z':
                return field_kind::Text{value, letter};
            case 'M':
                return field_kind::Meter{Spanned<Meter>{meter::parse_meter(value.value), value.span}};
            case 'L':
                // An unreadable L: value becomes Unrecognized, so it does not reach the state and
                // the unit in force remains.
                if (const auto unit = meter::parse_unit_note_length(value.value)) {
                    return field_kind::UnitNoteLength{Spanned<UnitNoteLength>{*unit, value.span}};
                }
                diagnostics_.push_back(misc::invalid_field_warning("abc.field.invalid_l", "L", value.span));
                return field_kind::Unrecognized{value, letter};
            case 'K':
                return field_kind::Key{Spanned<KeySignature>{key::parse_key(value.value, value.span), value.span}};
            case 'V': {
                auto [id, rest] = misc::split_first_word(value);
                // rest is copied rather than moved, since the properties are parsed from it in the
                // same expression.
                VoiceDefinition definition{std::move(id), rest, voice::parse_voice_properties(rest)};
                return field_kind::Voice{Spanned<VoiceDefinition>{std::move(definition), value.span}};
            }
            case 'U':
                return field_kind::UserSymbol{tempo::parse_user_symbol(value)};
            case 'm': {
                auto [name, body] = misc::split_assignment(value);
                return field_kind::Macro{std::move(name), std::move(body)};
            }
            case 'I':
                return instruction_kind(value);
            default:
                diagnostics_.push_back(misc::unknown_field_warning(letter, value.span));
                return field_kind::Unrecognized{value, letter};
        }
    }

    // The steps must stay in this order: parse, map the spans, then record and apply, because
    // applying copies the spans into states and transitions. The letter must be present, which run
    // tests.
    void read_field_line(const ClassifiedLine& line) {
        const char32_t letter = *line.field_letter;
        Value value = field_value(line, line.field_label.end, false);
        ParsedField field;
        field.scope = line.scope;
        field.continuation_spans = std::move(value.continuation_spans);
        // Diagnostics before this mark already hold source offsets and must not be mapped a second
        // time.
        const std::size_t first_diagnostic = diagnostics_.size();
        field.kind = field_kind_of(letter, value.reading());
        // Built and used while value still owns the pieces; they are moved into the field further
        // down.
        const ValuePieceMap map(value.pieces, value.text.span.start);
        map_spans(field.kind, map);
        for (std::size_t i = first_diagnostic; i < diagnostics_.size(); ++i) {
            diagnostics_[i].span = map(diagnostics_[i].span);
        }
        field.value_pieces = std::move(value.pieces);
        field.line_index = line.index;
        field.line_span = line.full;
        field.label_span = line.field_label;
        field.raw_value_span = {line.field_label.end, line.content.end};
        field.value_span = value.text.span;
        field.letter = letter;
        record_and_apply(std::move(field));
    }

    // The text of a linked "+:" line has already been joined into the field it continues, so this
    // record is pushed but not applied to a state. Its text.span is in source offsets and needs no
    // mapping.
    void read_continuation_line(const ClassifiedLine& line) {
        const Span label = *line.label;
        Value value = field_value(line, label.end, true);
        ParsedField field;
        field.scope = line.scope;
        field.kind = field_kind::Continuation{value.text};
        field.value_pieces = std::move(value.pieces);
        field.line_index = line.index;
        field.line_span = line.full;
        field.label_span = label;
        field.raw_value_span = {label.end, line.content.end};
        field.value_span = value.text.span;
        field.letter = '+';
        push_field(std::move(field));
    }

    void read_version_line(const ClassifiedLine& line) {
        const auto parsed = misc::parse_version_line(source_.view(line.content), line.content.start);
        // A line that the version reader rejects leaves no record. One that it accepts may still
        // lack a version, which apply_version_to_dialect treats as a case of its own.
        if (!parsed) {
            return;
        }
        ParsedField field;
        field.scope = line.scope;
        field.kind = field_kind::VersionLine{parsed->version};
        field.line_index = line.index;
        field.line_span = line.full;
        // The fallback covers the four characters of "%abc".
        field.label_span = line.label.value_or(Span{line.trimmed.start, line.trimmed.start + 4});
        field.raw_value_span = parsed->value_span;
        field.value_span = parsed->value_span;
        field.letter = '%';
        record_and_apply(std::move(field));
    }

    // Returns an index rather than a reference, since a later push may move the records. The scope
    // is read first because the field is then moved away.
    std::size_t push_field(ParsedField field) {
        const std::size_t index = result_.fields.size();
        const ScopeKind scope = field.scope.kind;
        const std::size_t tune = field.scope.tune;
        result_.fields.push_back(std::move(field));
        if (scope == ScopeKind::TuneHeader || scope == ScopeKind::TuneBody) {
            // The first field of a tune, its X: line in a classified map, creates the record that
            // the indices go into.
            ensure_tune(tune);
            if (tune < tunes_.size() && tunes_[tune]) {
                ParsedTuneFields& record = *tunes_[tune];
                record.field_indices.push_back(index);
                (scope == ScopeKind::TuneHeader ? record.header_field_indices : record.body_field_indices)
                    .push_back(index);
            }
        }
        return index;
    }

    // Creates the record once and returns early after that. The three states start equal:
    // initial_state keeps the inherited values, header_state takes the header's fields, and the
    // body's is renewed from the header's by body_state.
    void ensure_tune(std::size_t tune) {
        if (tune >= tunes_.size() || tunes_[tune] || tune_lines_[tune] == nullptr) {
            return;
        }
        ParsedTuneFields record;
        const FieldState& inherited = inherited_state(*tune_lines_[tune]);
        record.initial_state = inherited;
        record.header_state = inherited;
        record.body_state = inherited;
        record.tune_index = tune;
        record.span = tune_lines_[tune]->span;
        tunes_[tune] = std::move(record);
    }

    // Every tune repeats the file header's state three times over. The repetitions share a budget in step with the
    // source, so that a file whose header is as large as the file itself cannot multiply it by its tune count; a
    // tune past the budget starts from the state of an empty header.
    const FieldState& inherited_state(const syntax::tune::TuneLines& lines) {
        if (!header_budget_spent_) {
            // A footprint of 1000 bytes costs 3000 for a tune. The first tune whose cost exceeds
            // what is left raises the warning, and it gets the empty header itself.
            const std::size_t cost = 3 * state_footprint(file_header_);
            if (cost <= inherited_state_budget_) {
                inherited_state_budget_ -= cost;
                return file_header_;
            }
            header_budget_spent_ = true;
            diagnostics_.push_back(
                Diagnostic::warning("abc.file.header_too_large",
                                    "The file header is too large to repeat for every tune of this file",
                                    Span{lines.span.start, lines.span.start})
                    .with_spec_reference(diagnostic::abc_reference("ABC 2.1 file structure"))
                    .with_constant_note(
                        "This tune and the tunes after it were read without the file header's fields."));
        }
        return empty_header_;
    }

    void record_and_apply(ParsedField field) {
        const std::size_t index = push_field(std::move(field));
        // The reference stays valid through the switch, as applying a field adds transitions but
        // no fields.
        const ParsedField& stored = result_.fields[index];
        switch (stored.scope.kind) {
            // A version line ahead of the file header acts on the same state as the header's own
            // fields, so the tunes inherit it too.
            case ScopeKind::Preamble:
            case ScopeKind::FileHeader:
                apply_to_state(file_header_, index, false);
                break;
            case ScopeKind::TuneHeader:
                if (stored.scope.tune < tunes_.size() && tunes_[stored.scope.tune]) {
                    ParsedTuneFields& record = *tunes_[stored.scope.tune];
                    apply_to_state(record.header_state, index, false);
                    // The body's copy is now out of date, and body_state makes a new one when it
                    // is needed.
                    body_follows_header_[stored.scope.tune] = true;
                }
                break;
            case ScopeKind::TuneBody:
                if (stored.scope.tune < tunes_.size() && tunes_[stored.scope.tune]) {
                    apply_to_state(body_state(stored.scope.tune), index, true);
                }
                break;
            // Fields between tunes or in free text are kept as records and change no state.
            default:
                break;
        }
    }

    // The change carries old and new values, so callers build it before they overwrite the state,
    // or save the old value first.
    void push_transition(std::size_t field_index, StateChange change, Span span) {
        result_.transitions.push_back({field_index, result_.fields[field_index].scope, std::move(change), span});
    }

    // A flag that keeps its value leaves no transition. Version 2.1 sets neither flag, 2.0 gives
    // legacy, and both 2.2 and 3.0 give the later dialect.
    void apply_version_to_dialect(DialectState& dialect, std::size_t index,
                                  const std::optional<Spanned<VersionNumber>>& version, Span span) {
        const bool legacy_tracked = options_.legacy_default.has_value();
        // A version line without a number means legacy 2.0, but only when the options track that
        // flag. The test against true also catches a flag that is still unset.
        if (!version) {
            if (legacy_tracked && dialect.legacy_2_0 != true) {
                const auto previous = dialect.legacy_2_0;
                dialect.legacy_2_0 = true;
                push_transition(index, change::Legacy20{previous, true}, span);
            }
            return;
        }
        dialect.abc_version = version;
        const auto major = version->value.major;
        const auto minor = version->value.minor;
        // The version is stored even when incomplete. The flags need both parts, since major 2
        // alone could fall on either side.
        if (!major || !minor) {
            return;
        }
        const bool abc_2_2 = *major > 2 || (*major == 2 && *minor >= 2);
        if (abc_2_2 != dialect.abc_2_2_or_later) {
            push_transition(index, change::Abc22{dialect.abc_2_2_or_later, abc_2_2}, version->span);
            dialect.abc_2_2_or_later = abc_2_2;
        }
        if (legacy_tracked) {
            const bool legacy = *major < 2 || (*major == 2 && *minor == 0);
            if (dialect.legacy_2_0 != legacy) {
                push_transition(index, change::Legacy20{dialect.legacy_2_0, legacy}, version->span);
                dialect.legacy_2_0 = legacy;
            }
        }
    }

    // Score, time symbol and other instructions match no branch; they stay records and leave the
    // state alone.
    void apply_instruction(FieldState& state, std::size_t index, const InterpretationField& instruction, Span span) {
        DialectState& dialect = state.dialect;
        if (const auto* version = std::get_if<instruction::AbcVersion>(&instruction)) {
            apply_version_to_dialect(dialect, index, version->version, version->version.span);
        } else if (const auto* charset = std::get_if<instruction::AbcCharset>(&instruction)) {
            push_transition(index, change::Charset{dialect.charset, charset->charset}, span);
            dialect.charset = charset->charset;
        } else if (const auto* line_break = std::get_if<instruction::LineBreak>(&instruction)) {
            push_transition(index, change::LineBreak{dialect.line_break, line_break->mode}, span);
            dialect.line_break = line_break->mode;
            // With "!" as the line break, decorations switch to "+", as one sign cannot serve
            // both. A later linebreak without it does not switch back; that takes an I:decoration
            // field.
            if (line_break->mode.bang && !dialect.decoration_plus) {
                dialect.decoration_plus = true;
                push_transition(index, change::Decoration{false, true}, span);
            }
        } else if (const auto* decoration = std::get_if<instruction::Decoration>(&instruction)) {
            if (decoration->plus != dialect.decoration_plus) {
                push_transition(index, change::Decoration{dialect.decoration_plus, decoration->plus}, span);
                dialect.decoration_plus = decoration->plus;
            }
        }
    }

    // Replaces the voice with the same id in place, or appends it, finding it through an index of the state's voice
    // ids so that many voices cost no more than their number. An index that does not match the list is rebuilt.
    void upsert_voice(FieldState& state, const Spanned<VoiceDefinition>& voice) {
        VoiceIndex& index = voice_indexes_[&state];
        // On first use a state copied with two voices meets an index of size 0, and the index is
        // built from the list. Equal sizes are taken as a match, so code that replaces a list must
        // erase its index, as body_state does.
        if (index.size() != state.voices.size()) {
            index.clear();
            for (std::size_t i = 0; i < state.voices.size(); ++i) {
                index.emplace(state.voices[i].value.id.value, i);
            }
        }
        const auto found = index.find(voice.value.id.value);
        if (found != index.end()) {
            // Keeps the voice's position, so the list stays in the order in which the ids first
            // appeared.
            state.voices[found->second] = voice;
        } else {
            index.emplace(voice.value.id.value, state.voices.size());
            state.voices.push_back(voice);
        }
    }

    // Field kinds without a branch below, such as titles and lyrics, change nothing and log
    // nothing. The caller picks the state; tune_body matters just for the meter.
    void apply_to_state(FieldState& state, std::size_t index, bool tune_body) {
        const ParsedField& field = result_.fields[index];
        const Span span = field.value_span;
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, field_kind::VersionLine>) {
                    apply_version_to_dialect(state.dialect, index, kind.version, span);
                } else if constexpr (std::is_same_v<Kind, field_kind::Meter>) {
                    push_transition(index, change::Meter{state.meter, kind.meter}, span);
                    state.meter = kind.meter;
                    // In a header the meter sets the unit as long as its origin is not Explicit:
                    // M:2/4 gives 1/16, and a later M:4/4 gives 1/8. In the body a change of meter
                    // leaves the unit alone.
                    if (!tune_body && (!state.unit_note_length ||
                                       state.unit_note_length->value.origin != UnitLengthOrigin::Explicit)) {
                        const Spanned<UnitNoteLength> unit{
                            unit_from_meter(kind.meter.value, UnitLengthOrigin::FromMeter), kind.meter.span};
                        push_transition(index, change::UnitNoteLength{state.unit_note_length, unit}, span);
                        state.unit_note_length = unit;
                    }
                } else if constexpr (std::is_same_v<Kind, field_kind::UnitNoteLength>) {
                    push_transition(index, change::UnitNoteLength{state.unit_note_length, kind.unit}, span);
                    state.unit_note_length = kind.unit;
                } else if constexpr (std::is_same_v<Kind, field_kind::Key>) {
                    // K: settles a unit that is still missing, from the meter or as 1/8. This step
                    // logs no transition, so a reader of the transitions alone does not see it.
                    if (!state.unit_note_length) {
                        state.unit_note_length = default_unit(state, kind.key.span);
                    }
                    push_transition(index, change::Key{state.key, kind.key}, span);
                    state.key = kind.key;
                } else if constexpr (std::is_same_v<Kind, field_kind::Voice>) {
                    push_transition(index, change::Voice{state.current_voice, kind.voice}, span);
                    // Both places are updated, the voice in force and the list; a V: field that
                    // repeats an id thus switches to that voice and replaces its definition.
                    state.current_voice = kind.voice;
                    upsert_voice(state, kind.voice);
                } else if constexpr (std::is_same_v<Kind, field_kind::Instruction>) {
                    apply_instruction(state, index, kind.instruction, span);
                } else if constexpr (std::is_same_v<Kind, field_kind::UserSymbol>) {
                    // Without a symbol nothing is stored, though the transition below is still
                    // logged. Definitions are appended and earlier ones kept, so a reader of the
                    // list must expect several for one letter.
                    if (kind.symbol.symbol) {
                        state.dialect.user_symbols.push_back(
                            {kind.symbol.replacement, kind.symbol.symbol_span, *kind.symbol.symbol,
                             Span{kind.symbol.symbol_span.start,
                                  std::max(kind.symbol.symbol_span.end, kind.symbol.replacement.span.end)}});
                    }
                    push_transition(index, change::UserSymbol{kind.symbol.symbol}, span);
                } else if constexpr (std::is_same_v<Kind, field_kind::Macro>) {
                    // A macro leaves the state alone; its text stays in the field record.
                    push_transition(index, change::Macro{kind.name.value}, span);
                }
            },
            field.kind);
    }

    // After each tune-header field the body's state is a copy of the header's; the copy is made when the body
    // needs it, so that a long header is not copied once per field.
    FieldState& body_state(std::size_t tune) {
        // Reach the body's state through this method, as the stored one may lag behind the header.
        // The caller must know that the tune has a record.
        ParsedTuneFields& record = *tunes_[tune];
        if (body_follows_header_[tune]) {
            record.body_state = record.header_state;
            // The new copy may hold as many voices as the old one but other ids, which the size
            // test in upsert_voice would not notice.
            voice_indexes_.erase(&record.body_state);
            // Cleared so that a later call does not overwrite what the body's own fields have
            // changed.
            body_follows_header_[tune] = false;
        }
        return record.body_state;
    }

    FieldParseResult finish() {
        for (std::size_t tune = 0; tune < tunes_.size(); ++tune) {
            auto& slot = tunes_[tune];
            // Slots without a record are left out, so a position in result_.tunes can differ from
            // the tune number, which tune_index keeps.
            if (!slot) {
                continue;
            }
            // Called for its effect: a tune without fields in its body has not had the header's
            // state copied yet.
            body_state(tune);
            // Header and body thus leave with a unit: a tune without L:, M: or K: gets 1/8 with
            // the tune's span. initial_state and the file header may leave without one.
            for (FieldState* state : {&slot->header_state, &slot->body_state}) {
                if (!state->unit_note_length) {
                    state->unit_note_length = default_unit(*state, slot->span);
                }
            }
            result_.tunes.push_back(std::move(*slot));
        }
        result_.file_header = std::move(file_header_);
        return {std::move(result_), std::move(diagnostics_)};
    }
};

}  // namespace

// The parser lives for this call alone, and the result is moved out of it, so the references it
// holds end here.
FieldParseResult parse_fields(const source::SourceText& source, const LineMap& line_map,
                              const options::DiagnosticOptions& options) {
    return FieldParser(source, line_map, options).run();
}

// Builds the index of the whole map for a single line, so calling it for many lines costs the size
// of the map each time.
std::vector<Span> continuation_spans(const LineMap& line_map, std::size_t line) {
    std::vector<Span> spans;
    for (const std::size_t next : continuation_lines(field_continuation_index(line_map), line)) {
        spans.push_back(line_map.lines[next].trimmed);
    }
    return spans;
}

// Gives one span per "+:" line in the order of continuation_spans, empty ones included, so the two
// lists can be read side by side.
std::vector<Span> continuation_value_spans(const source::SourceText& source, const LineMap& line_map,
                                           std::size_t line) {
    std::vector<Span> spans;
    for (const std::size_t next : continuation_lines(field_continuation_index(line_map), line)) {
        spans.push_back(continuation_value_span(source, line_map.lines[next]));
    }
    return spans;
}

}  // namespace orvik_core::parse::field
