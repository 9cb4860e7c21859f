// The syntax of one ABC music line: colouring tokens and the parsed items that the lowering walks, with every
// spelling kept beside its reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvik/syntax/boxed.h"
#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/fields.h"
#include "orvik/syntax/spanned.h"

namespace orvik_core::syntax::music {

using diagnostic::Span;

// ---- Tokens ----

enum class MusicTokenKind : std::uint8_t {
    Whitespace = 0,
    Accidental = 1,
    NoteLetter = 2,
    OctaveMark = 3,
    Length = 4,  ///< a whole length suffix, or the count of a multi-measure rest
    RestLetter = 5,
    MultiMeasureRestLetter = 6,
    Spacer = 7,
    Chord = 8,  ///< from the first pending attachment (or "[") to the end of the chord's length
    GraceGroup = 9,
    ChordSymbol = 10,
    Annotation = 11,
    Decoration = 12,
    Tuplet = 13,
    Slur = 14,
    Tie = 15,
    BrokenRhythm = 16,
    Overlay = 17,
    VariantEnding = 18,
    Barline = 19,
    InlineField = 20,
    Reserved = 21,
    Malformed = 22,
    Comment = 23,
    LineContinuation = 24,
};

/// A classified span for syntax colouring. Tokens may overlap: a chord token covers its members' tokens.
struct MusicToken {
    Span span;
    MusicTokenKind kind = MusicTokenKind::Whitespace;
    bool operator==(const MusicToken&) const = default;
};

// ---- Numbers, accidentals, octaves and lengths ----

struct NumberSyntax {
    Span span;
    std::uint32_t value = 0;  ///< as written: 0 stays 0
    bool operator==(const NumberSyntax&) const = default;
};

/// One byte; the alteration in semitones is the value minus 2.
enum class AccidentalKind : std::uint8_t { DoubleFlat = 0, Flat = 1, Natural = 2, Sharp = 3, DoubleSharp = 4 };

struct AccidentalSyntax {
    Span span;
    AccidentalKind kind = AccidentalKind::Natural;
    bool operator==(const AccidentalSyntax&) const = default;
};

struct OctaveMarkSyntax {
    Span span;
    bool up = false;  ///< "'" raises, "," lowers
    bool operator==(const OctaveMarkSyntax&) const = default;
};

/// The numerator and denominator of a reduced length.
struct LengthValue {
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 1;
    bool operator==(const LengthValue&) const = default;
};

/// A length suffix as written ("3/2", "//", "/4") with its value after recovery.
struct LengthSyntax {
    std::optional<NumberSyntax> numerator;
    std::optional<NumberSyntax> denominator;
    std::string text;
    Span span;
    LengthValue value;         ///< reduced to lowest terms
    std::uint8_t slashes = 0;  ///< saturating at 255
    bool operator==(const LengthSyntax&) const = default;
};

// ---- Attachments ----

enum class DecorationForm : std::uint8_t { Bang = 0, Plus = 1, Shorthand = 2, UserSymbol = 3 };

struct DecorationSyntax {
    std::string name;
    Span span;       ///< the whole mark, delimiters included
    Span name_span;  ///< between the delimiters; the character itself for one-character forms
    DecorationForm form = DecorationForm::Bang;
    bool operator==(const DecorationSyntax&) const = default;
};

/// One byte; 255 stands for none where a placement is stored as a byte.
enum class TextPlacement : std::uint8_t { Above = 0, Below = 1, Left = 2, Right = 3, Free = 4 };

/// A double-quoted text as written: placement prefix and backslashes kept, nothing decoded.
struct QuotedTextSyntax {
    std::string text;
    Span span;          ///< the quotes included
    Span content_span;  ///< between the quotes
    std::optional<TextPlacement> placement;
    bool operator==(const QuotedTextSyntax&) const = default;
};

struct GraceGroupSyntax;

/// What was written before a note and waits for it. The order between the four lists is not kept.
struct AttachmentBundle {
    std::vector<GraceGroupSyntax> grace_groups;
    std::vector<QuotedTextSyntax> chord_symbols;
    std::vector<QuotedTextSyntax> annotations;
    std::vector<DecorationSyntax> decorations;

    [[nodiscard]] bool empty() const;
    bool operator==(const AttachmentBundle&) const;
};

struct SlurSyntax {
    Span span;  ///< a leading "." included
    bool dotted = false;
    bool close = false;
    bool operator==(const SlurSyntax&) const = default;
};

struct TieSyntax {
    Span span;
    bool dotted = false;
    bool operator==(const TieSyntax&) const = default;
};

// ---- Time-bearing elements ----

/// The length of a note, a rest or a chord is held on the heap, and only when written: a line holds an item for every
/// mark it reads (a run of stray slur ends one a byte), and each item is as large as a note.
struct NoteSyntax {
    Boxed<LengthSyntax> length;
    AttachmentBundle attachments;
    std::vector<OctaveMarkSyntax> octave_marks;
    Span letter_span;
    char32_t letter = 'C';  ///< as written: the case carries the octave
    std::optional<AccidentalSyntax> accidental;
    Span span;  ///< from the first taken attachment or the accidental to the end of the length
    bool operator==(const NoteSyntax&) const = default;
};

struct RestSyntax {
    Boxed<LengthSyntax> length;
    AttachmentBundle attachments;
    Span span;
    Span letter_span;
    bool invisible = false;  ///< "x" rather than "z"
    bool operator==(const RestSyntax&) const = default;
};

struct MultiMeasureRestSyntax {
    std::optional<NumberSyntax> count;
    Span span;
    Span letter_span;
    bool invisible = false;  ///< "X" rather than "Z"
    bool operator==(const MultiMeasureRestSyntax&) const = default;
};

struct ChordMemberSyntax {
    NoteSyntax note;
    std::vector<SlurSyntax> slur_starts;  ///< "(" written inside the chord since the previous member
    std::vector<SlurSyntax> slur_ends;    ///< ")" written after this member
    std::optional<TieSyntax> tie;
    Span span;
    bool operator==(const ChordMemberSyntax&) const = default;
};

struct ChordSyntax {
    std::optional<Span> close_bracket;
    Boxed<LengthSyntax> length;
    AttachmentBundle attachments;
    std::vector<ChordMemberSyntax> members;
    Span span;
    Span open_bracket;
    bool operator==(const ChordSyntax&) const = default;
};

/// The kind code of text that could not be read. The values 3, 8 and 11 are not produced.
enum class MalformedKind : std::uint8_t {
    MalformedAccidental = 0,
    MalformedOctave = 1,
    MalformedLength = 2,
    UnclosedInlineField = 4,
    UnclosedChord = 5,
    UnclosedGrace = 6,
    UnclosedQuotedText = 7,
    UnclosedDecoration = 9,
    InvalidBarline = 10,
    InvalidRepeatEnding = 12,
    InvalidDecoration = 13,
    UnknownToken = 14,
};

struct MalformedSyntax {
    Span span;
    MalformedKind kind = MalformedKind::UnknownToken;
    bool operator==(const MalformedSyntax&) const = default;
};

using GraceElementSyntax = std::variant<NoteSyntax, ChordSyntax, RestSyntax, SlurSyntax, MalformedSyntax>;

struct GraceGroupSyntax {
    std::optional<Span> slash;  ///< the "/" of an acciaccatura
    std::vector<GraceElementSyntax> elements;
    Span span;  ///< "{" to after "}"
    bool operator==(const GraceGroupSyntax&) const = default;
};

// ---- Measure boundaries ----

/// The barline kind byte that the syntax, the model, the lowering and the writer share.
enum class BarlineKind : std::uint8_t {
    Regular = 0,
    Double = 1,
    Final = 2,
    ThickThin = 3,
    RepeatStart = 4,
    RepeatEnd = 5,
    DoubleRepeat = 6,
    Dotted = 7,
    Dashed = 8,  ///< never made by the parser
    Invisible = 9,
    Liberal = 10,  ///< a spelling the standard does not define, read as a plain boundary
};

/// One barline, or a run of one plain spelling written again and again with nothing between ("C [[[[ D"): each of
/// them is a measure boundary of its own, but a line of them is held as one item rather than one a byte.
struct BarlineSyntax {
    std::string text;  ///< as written, a leading "." included; in a run, the one spelling that is repeated
    Span span;         ///< the spelling; in a run, the whole run
    bool dotted = false;
    BarlineKind kind = BarlineKind::Regular;
    std::size_t count = 1;  ///< how many times the spelling stands written in a row
    bool operator==(const BarlineSyntax&) const = default;
};

/// The bytes of the spelling at `index` (from 0) in a run.
[[nodiscard]] Span spelling_span(const BarlineSyntax& run, std::size_t index);

/// Takes the first or the last spelling out of a run of two or more, which keeps the others, as a barline of its
/// own: for a reading that joins one spelling of the run to what stands beside it.
[[nodiscard]] BarlineSyntax take_first_of_run(BarlineSyntax& run);
[[nodiscard]] BarlineSyntax take_last_of_run(BarlineSyntax& run);

struct EndingNumber {
    NumberSyntax number;
    bool operator==(const EndingNumber&) const = default;
};

struct EndingRange {
    NumberSyntax first;
    NumberSyntax second;
    Span span;
    bool operator==(const EndingRange&) const = default;
};

struct EndingLabel {
    Span span;  ///< the quotes included
    std::string text;
    bool operator==(const EndingLabel&) const = default;
};

using VariantEndingPart = std::variant<EndingNumber, EndingRange, EndingLabel>;

struct VariantEndingSyntax {
    std::vector<VariantEndingPart> parts;  ///< never empty
    Span span;
    bool after_barline = false;  ///< "|1" or ":|2" rather than "[1"
    bool operator==(const VariantEndingSyntax&) const = default;
};

// ---- Constructs read by the dispatch ----

struct TupletSyntax {
    NumberSyntax p;
    std::optional<NumberSyntax> q;
    std::optional<NumberSyntax> r;
    Span span;
    bool operator==(const TupletSyntax&) const = default;
};

struct BrokenRhythmSyntax {
    Span span;
    std::uint8_t count = 1;  ///< length of the run, at most 255
    bool right = true;       ///< ">" rather than "<"
    bool operator==(const BrokenRhythmSyntax&) const = default;
};

struct InlineVoiceSyntax {
    parse::field::SpannedText id;
    parse::field::SpannedText properties_text;
    parse::field::VoiceProperties properties;
    bool operator==(const InlineVoiceSyntax&) const = default;
};

struct InlineFieldSyntax {
    char32_t letter = 0;
    Span span;                        ///< "[" to after "]"
    Span label_span;                  ///< the letter and the colon
    parse::field::SpannedText value;  ///< trimmed
    Boxed<InlineVoiceSyntax> voice;   ///< upper-case "V" only
    bool operator==(const InlineFieldSyntax&) const = default;
};

struct SpacerSyntax {
    Span span;
    bool operator==(const SpacerSyntax&) const = default;
};

struct OverlaySyntax {
    Span span;
    bool operator==(const OverlaySyntax&) const = default;
};

/// The construct code of a reserved character.
inline constexpr std::uint8_t reserved_character_construct = 9;

struct ReservedSyntax {
    Span span;
    std::uint8_t construct = reserved_character_construct;
    bool operator==(const ReservedSyntax&) const = default;
};

/// A flushed chord symbol: a quoted text without placement that no note took.
struct ChordSymbolSyntax : QuotedTextSyntax {};

/// A flushed annotation: a quoted text with placement that no note took.
struct AnnotationSyntax : QuotedTextSyntax {};

/// One parsed element. The alternative's index is the variant number the lowering switches on.
using MusicItem = std::variant<NoteSyntax, RestSyntax, MultiMeasureRestSyntax, SpacerSyntax, ChordSyntax,
                               GraceGroupSyntax, ChordSymbolSyntax, AnnotationSyntax, DecorationSyntax, TupletSyntax,
                               SlurSyntax, TieSyntax, BrokenRhythmSyntax, OverlaySyntax, VariantEndingSyntax,
                               BarlineSyntax, InlineFieldSyntax, ReservedSyntax, MalformedSyntax>;

/// The span of any music item.
[[nodiscard]] Span item_span(const MusicItem& item);

struct MusicLine {
    std::vector<MusicToken> tokens;  ///< sorted by start, stable
    std::vector<MusicItem> items;    ///< in the order they were made
    std::size_t line = 0;            ///< index of the classified line
    Span line_span;                  ///< the line with its terminator
    Span code_span;                  ///< the part that was parsed
    bool operator==(const MusicLine&) const = default;
};

}  // namespace orvik_core::syntax::music
