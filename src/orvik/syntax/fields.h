// Information fields as read: the typed value of every field line, and the header states of the file and of each
// tune (dialect settings, user symbols, voices, meter, unit note length and key).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/spanned.h"
#include "orvik/syntax/tune.h"

namespace orvik_core::parse::field {

using diagnostic::Span;
using syntax::tune::LineScope;

// ---- Values of structured fields ----

enum class MeterKind : std::uint8_t { Common, Cut, Free, Numeric, Other };

/// An M: value. Complex meters such as "2+3/8" are `Other` and kept as text only.
struct Meter {
    std::string text;  ///< the trimmed value as written
    MeterKind kind = MeterKind::Other;
    std::uint32_t numerator = 0;  ///< `Numeric` only
    std::uint32_t denominator = 0;
    bool operator==(const Meter&) const = default;
};

enum class UnitLengthOrigin : std::uint8_t { Explicit, FromMeter, Default };

struct UnitNoteLength {
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 8;
    UnitLengthOrigin origin = UnitLengthOrigin::Explicit;
    bool operator==(const UnitNoteLength&) const = default;
};

enum class StemDirection : std::uint8_t { Up, Down };

/// One property word of a V: or K: field that was not recognised.
struct VoiceProperty {
    SpannedText key;
    SpannedText value;  ///< empty when the word has no "="
    Span span;          ///< the whole word
    bool operator==(const VoiceProperty&) const = default;
};

/// The properties of a V: field or of the words after a key. Values are kept as written (quotes removed).
struct VoiceProperties {
    std::vector<VoiceProperty> unrecognized;
    std::optional<SpannedText> name;
    std::optional<SpannedText> nm;
    std::optional<SpannedText> subname;
    std::optional<SpannedText> snm;
    std::optional<SpannedText> clef;
    std::optional<SpannedText> octave;
    std::optional<SpannedText> transpose;
    std::optional<SpannedText> middle;
    Span stem_span;
    std::optional<StemDirection> stem;
    bool operator==(const VoiceProperties&) const = default;
};

enum class ScoreTokenKind : std::uint8_t { Open, Close, Bar, Comma, Star, Word };

/// One token of a %%score or %%staves value.
struct ScoreDirectiveToken {
    ScoreTokenKind kind = ScoreTokenKind::Word;
    char bracket = 0;  ///< "(", "[", "{" for `Open`; ")", "]", "}" for `Close`
    std::string word;  ///< `Word` only
    Span span;
    bool operator==(const ScoreDirectiveToken&) const = default;
};

struct ScoreDirective {
    SpannedText text;
    std::vector<ScoreDirectiveToken> tokens;
    bool operator==(const ScoreDirective&) const = default;
};

enum class KeyMode : std::uint8_t {
    Major,
    Ionian,
    Minor,
    Aeolian,
    Mixolydian,
    Dorian,
    Phrygian,
    Lydian,
    Locrian,
    ExplicitAccidentals,
    NoKey,
    HighlandPipesHP,
    HighlandPipesHp,
};

enum class TonicAccidental : std::uint8_t { Sharp, Flat };

enum class KeyAccidentalKind : std::uint8_t { DoubleFlat, Flat, Natural, Sharp, DoubleSharp };

struct KeyAccidental {
    Span span;  ///< prefix and letter
    Span letter_span;
    char32_t letter = 'C';  ///< as written, either case
    KeyAccidentalKind accidental = KeyAccidentalKind::Natural;
    bool operator==(const KeyAccidental&) const = default;
};

/// A K: value: tonic, mode, explicit accidentals, and the clef and voice properties written after them.
struct KeySignature {
    std::string text;
    std::vector<KeyAccidental> accidentals;
    VoiceProperties properties;
    KeyMode mode = KeyMode::Major;
    bool mode_named = false;        ///< the mode was written ("Dm", "D dorian"), not taken as major by default
    std::optional<char32_t> tonic;  ///< always upper case, A to G
    std::optional<TonicAccidental> tonic_accidental;
    bool explicit_only = false;
    /// Accidentals glued to the tonic ("D^f^c") were dropped unread.
    bool compact_accidentals_ignored = false;
    /// Characters after the tonic that are no mode ("G7") were ignored.
    bool tonic_trailing_junk = false;
    bool operator==(const KeySignature&) const = default;
};

// ---- Field records ----

struct VersionNumber {
    std::string text;
    std::optional<std::uint16_t> major;
    std::optional<std::uint16_t> minor;
    bool operator==(const VersionNumber&) const = default;
};

/// Which tokens break score lines.
struct LineBreakMode {
    bool end_of_line = false;  ///< "<EOL>"
    bool dollar = false;       ///< "$"
    bool bang = false;         ///< "!"
    bool operator==(const LineBreakMode&) const = default;
};

struct VoiceDefinition {
    SpannedText id;
    SpannedText properties_text;
    VoiceProperties properties;
    bool operator==(const VoiceDefinition&) const = default;
};

/// What `parse_user_symbol` reads from a U: value.
struct UserSymbolParse {
    SpannedText replacement;
    Span symbol_span;
    std::optional<char32_t> symbol;
    bool operator==(const UserSymbolParse&) const = default;
};

struct UserSymbolDefinition {
    SpannedText replacement;
    Span symbol_span;
    char32_t symbol = 0;
    Span span;  ///< from the symbol to the end of the replacement
    bool operator==(const UserSymbolDefinition&) const = default;
};

/// The payloads of an I: field, by instruction name.
namespace instruction {
struct AbcVersion {
    Spanned<VersionNumber> version;  ///< stored even when it does not read
    bool operator==(const AbcVersion&) const = default;
};
struct AbcCharset {
    SpannedText charset;
    bool operator==(const AbcCharset&) const = default;
};
struct LineBreak {
    LineBreakMode mode;
    Span span;
    bool operator==(const LineBreak&) const = default;
};
struct Decoration {
    bool plus = false;  ///< "+" delimits decorations rather than "!"
    Span span;
    bool operator==(const Decoration&) const = default;
};
struct Score {
    ScoreDirective directive;
    bool operator==(const Score&) const = default;
};
struct TimeSymbol {
    SpannedText value;
    bool operator==(const TimeSymbol&) const = default;
};
/// Every other instruction, carriers and "MIDI" included; `name` keeps its case.
struct Other {
    SpannedText name;
    SpannedText value;
    bool operator==(const Other&) const = default;
};
}  // namespace instruction

using InterpretationField =
    std::variant<instruction::AbcVersion, instruction::AbcCharset, instruction::LineBreak, instruction::Decoration,
                 instruction::Score, instruction::TimeSymbol, instruction::Other>;

/// The recognised kinds of field line; the letter decides.
namespace field_kind {
struct VersionLine {
    std::optional<Spanned<VersionNumber>> version;
    bool operator==(const VersionLine&) const = default;
};
struct ReferenceNumber {
    SpannedText text;
    bool operator==(const ReferenceNumber&) const = default;
};
struct Title {
    SpannedText text;
    bool operator==(const Title&) const = default;
};
struct Meter {
    Spanned<field::Meter> meter;
    bool operator==(const Meter&) const = default;
};
struct UnitNoteLength {
    Spanned<field::UnitNoteLength> unit;
    bool operator==(const UnitNoteLength&) const = default;
};
struct Key {
    Spanned<KeySignature> key;
    bool operator==(const Key&) const = default;
};
struct Tempo {
    SpannedText text;
    bool operator==(const Tempo&) const = default;
};
struct Parts {
    SpannedText text;
    bool operator==(const Parts&) const = default;
};
struct Voice {
    Spanned<VoiceDefinition> voice;
    bool operator==(const Voice&) const = default;
};
/// C:, N:, O:, R:, W: and Z:.
struct Text {
    SpannedText text;
    char32_t letter = 0;
    bool operator==(const Text&) const = default;
};
struct Lyrics {
    SpannedText text;
    bool operator==(const Lyrics&) const = default;
};
struct SymbolLine {
    SpannedText text;
    bool operator==(const SymbolLine&) const = default;
};
struct Instruction {
    InterpretationField instruction;
    bool operator==(const Instruction&) const = default;
};
struct UserSymbol {
    UserSymbolParse symbol;
    bool operator==(const UserSymbol&) const = default;
};
struct Macro {
    SpannedText name;
    SpannedText value;
    bool operator==(const Macro&) const = default;
};
/// A "+:" line with its own value and the "+:" lines that continue it.
struct Continuation {
    SpannedText text;
    bool operator==(const Continuation&) const = default;
};
/// Any other letter, and L: with a value that does not read.
struct Unrecognized {
    SpannedText text;
    char32_t letter = 0;
    bool operator==(const Unrecognized&) const = default;
};
}  // namespace field_kind

using ParsedFieldKind =
    std::variant<field_kind::VersionLine, field_kind::ReferenceNumber, field_kind::Title, field_kind::Meter,
                 field_kind::UnitNoteLength, field_kind::Key, field_kind::Tempo, field_kind::Parts, field_kind::Voice,
                 field_kind::Text, field_kind::Lyrics, field_kind::SymbolLine, field_kind::Instruction,
                 field_kind::UserSymbol, field_kind::Macro, field_kind::Continuation, field_kind::Unrecognized>;

struct ParsedField {
    LineScope scope;
    std::vector<Span> continuation_spans;  ///< the "+:" lines that continue this one
    ParsedFieldKind kind;
    std::size_t line_index = 0;
    Span line_span;       ///< the whole line with its terminator
    Span label_span;      ///< "X:", "+:" or "%abc"
    Span raw_value_span;  ///< after the label to the end of the content
    Span value_span;      ///< what the assembled value covers
    char32_t letter = 0;  ///< "%" for a version line, "+" for a continuation line
    /// The source spans of the non-empty pieces the value was joined from, in order (one newline between two).
    /// Spans read from a value joined from several lines are mapped back through them.
    std::vector<Span> value_pieces;
    bool operator==(const ParsedField&) const = default;
};

/// Settings of the ABC dialect in force.
struct DialectState {
    std::vector<UserSymbolDefinition> user_symbols;  ///< in definition order; redefinitions are appended
    std::optional<Spanned<VersionNumber>> abc_version;
    std::optional<SpannedText> charset;
    bool abc_2_2_or_later = false;
    bool carriers_enabled = false;
    LineBreakMode line_break{.end_of_line = true, .dollar = true, .bang = false};
    bool decoration_plus = false;
    std::optional<bool> legacy_2_0;  ///< false, true or unset
    bool operator==(const DialectState&) const = default;
};

struct FieldState {
    DialectState dialect;
    std::vector<Spanned<VoiceDefinition>> voices;  ///< one per distinct id, in order of first definition
    std::optional<Spanned<Meter>> meter;
    std::optional<Spanned<KeySignature>> key;
    std::optional<Spanned<VoiceDefinition>> current_voice;
    std::optional<Spanned<UnitNoteLength>> unit_note_length;
    bool operator==(const FieldState&) const = default;
};

/// The changes a field can make to a state, each with the value before and after.
namespace change {
struct Abc22 {
    bool previous = false;
    bool current = false;
    bool operator==(const Abc22&) const = default;
};
struct Legacy20 {
    std::optional<bool> previous;
    std::optional<bool> current;
    bool operator==(const Legacy20&) const = default;
};
struct Charset {
    std::optional<SpannedText> previous;
    SpannedText current;
    bool operator==(const Charset&) const = default;
};
struct LineBreak {
    LineBreakMode previous;
    LineBreakMode current;
    bool operator==(const LineBreak&) const = default;
};
struct Decoration {
    bool previous = false;
    bool current = false;
    bool operator==(const Decoration&) const = default;
};
struct Meter {
    std::optional<Spanned<field::Meter>> previous;
    Spanned<field::Meter> current;
    bool operator==(const Meter&) const = default;
};
struct UnitNoteLength {
    std::optional<Spanned<field::UnitNoteLength>> previous;
    Spanned<field::UnitNoteLength> current;
    bool operator==(const UnitNoteLength&) const = default;
};
struct Key {
    std::optional<Spanned<KeySignature>> previous;
    Spanned<KeySignature> current;
    bool operator==(const Key&) const = default;
};
struct Voice {
    std::optional<Spanned<VoiceDefinition>> previous;
    Spanned<VoiceDefinition> current;
    bool operator==(const Voice&) const = default;
};
struct UserSymbol {
    std::optional<char32_t> symbol;
    bool operator==(const UserSymbol&) const = default;
};
struct Macro {
    std::string name;
    bool operator==(const Macro&) const = default;
};
}  // namespace change

using StateChange =
    std::variant<change::Abc22, change::Legacy20, change::Charset, change::LineBreak, change::Decoration, change::Meter,
                 change::UnitNoteLength, change::Key, change::Voice, change::UserSymbol, change::Macro>;

struct StateTransition {
    std::size_t field_index = 0;
    LineScope scope;
    StateChange change;
    Span span;  ///< the field's value, or the version word
    bool operator==(const StateTransition&) const = default;
};

struct ParsedTuneFields {
    FieldState initial_state;  ///< the file header's state when the tune's first field was met
    FieldState header_state;   ///< after the tune-header fields
    FieldState body_state;     ///< after the tune's last field
    std::vector<std::size_t> field_indices;
    std::vector<std::size_t> header_field_indices;
    std::vector<std::size_t> body_field_indices;
    std::size_t tune_index = 0;
    Span span;
    bool operator==(const ParsedTuneFields&) const = default;
};

struct ParsedAbcFields {
    std::vector<ParsedField> fields;      ///< every field, version and "+:" line, in source order
    FieldState file_header;               ///< at the end of the file
    std::vector<ParsedTuneFields> tunes;  ///< tunes that received a field, in tune order
    std::vector<StateTransition> transitions;
    bool operator==(const ParsedAbcFields&) const = default;
};

}  // namespace orvik_core::parse::field
