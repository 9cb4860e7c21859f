// Everything that hangs on one event: grace groups, texts, decorations, lyrics, symbols, ties, slurs, tuplets and
// the carrier facts that plain ABC cannot state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvik/model/fraction.h"
#include "orvik/model/signatures.h"
#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/music.h"
#include "orvik/syntax/spanned.h"

namespace orvik_core::model {

using diagnostic::Span;
using parse::field::SpannedText;

enum class Placement : std::uint8_t { Above = 0, Below = 1 };

/// How a decoration was written: between "!", between "+", a built-in shorthand character, or a character that a
/// U: field defines.
using DecorationForm = syntax::music::DecorationForm;

struct DecorationAttachment {
    /// As written between the delimiters ("trill"); for a shorthand the name it stands for, or the character itself
    /// when it stands for none ("."). Carrier names of the MusicXML side begin "musicxml-".
    std::string name;
    Span span;
    DecorationForm form = DecorationForm::Bang;
    /// From the direction-placement carrier; a carrier fact.
    std::optional<Placement> placement;
    bool operator==(const DecorationAttachment&) const = default;
};

/// The placement prefix of an annotation: "^", "_", "<", ">" or "@".
using TextPlacement = syntax::music::TextPlacement;

/// The MusicXML `<kind>` text of a chord symbol: explicitly empty ("ov htx"), or a given text ("ov ht").
struct EmptyKindText {
    bool operator==(const EmptyKindText&) const = default;
};
struct KindText {
    std::string text;
    bool operator==(const KindText&) const = default;
};
using HarmonyKindText = std::variant<EmptyKindText, KindText>;

/// A quoted text on an event: a chord symbol ("Gm7", as written) or an annotation (decoded, its placement prefix
/// kept at the start of the text).
struct TextAttachment {
    std::string text;
    std::optional<HarmonyKindText> harmony_kind_text;  ///< chord symbols only; a carrier fact
    Span span;
    std::optional<TextPlacement> placement;  ///< annotations only
    bool operator==(const TextAttachment&) const = default;
};

enum class SlurRole : std::uint8_t { Start = 0, Stop = 1 };

/// One end of a slur or a tie. A start and its stop carry the same id within the voice; the two ends of a
/// cross-voice slur carry one id counted per tune from 1000000.
struct SlurAttachment {
    Span span;
    std::uint32_t id = 0;
    SlurRole role = SlurRole::Start;
    bool dotted = false;  ///< written ".(" or ".-": the MusicXML line type "dotted"
    bool operator==(const SlurAttachment&) const = default;
};

enum class TupletRole : std::uint8_t { Start = 0, Continue = 1, Stop = 2 };

struct TupletAttachment {
    Span span;
    std::uint32_t id = 0;            ///< the same for every event of one tuplet
    std::uint32_t actual = 0;        ///< notes played
    std::uint32_t normal = 0;        ///< in the time of
    std::optional<TupletRole> role;  ///< absent for a member that carries no MusicXML tuplet mark
    bool operator==(const TupletAttachment&) const = default;
};

struct WrittenAccidental {
    Accidental code = Accidental::Natural;
    Span span;             ///< of the accidental as written
    bool printed = false;  ///< the accidental is to be shown
    bool operator==(const WrittenAccidental&) const = default;
};

struct GraceNoteEvent {
    std::vector<DecorationAttachment> decorations;  ///< each without placement
    Span span;
    char32_t letter = 'C';   ///< upper case
    std::int8_t alter = 0;   ///< semitones of the accidental in effect
    std::int8_t octave = 4;  ///< as written, middle C's octave is 4
    std::optional<WrittenAccidental> written_accidental;
    /// The written length relative to the unit note length ("2", "/2"); 1/1 when none was written.
    Fraction length{1, 1};
    bool operator==(const GraceNoteEvent&) const = default;
};

struct GraceRest {
    bool invisible = false;  ///< as lowering records it; the ABC writer writes every grace rest as "z"
    bool operator==(const GraceRest&) const = default;
};

struct GraceChord {
    std::vector<GraceNoteEvent> members;
    bool operator==(const GraceChord&) const = default;
};

using GraceEventKind = std::variant<GraceNoteEvent, GraceRest, GraceChord>;

struct GraceEvent {
    std::vector<SlurAttachment> slurs;  ///< slur ends written on this grace element
    GraceEventKind kind;
    Span span;
    bool operator==(const GraceEvent&) const = default;
};

/// One grace group ("{...}").
struct GraceGroupAttachment {
    bool slash = false;  ///< acciaccatura: "/" right after "{"
    std::vector<GraceEvent> events;
    /// Slur openings written before the "{" that begin on the group.
    std::vector<SlurAttachment> slurs;
    Span span;
    /// Grace notes and chords written (rests not counted), saturating. The MusicXML writer takes the grace notes'
    /// lengths as eighths when this is below 2 and as sixteenths otherwise.
    std::uint32_t grace_count = 0;
    bool operator==(const GraceGroupAttachment&) const = default;
};

enum class LyricKind : std::uint8_t { Syllable = 0, Hyphen = 1, Extender = 2 };

struct AlignedLyric {
    std::string text;
    Span span;
    std::uint32_t verse = 1;  ///< from 1
    bool extend = false;      ///< a melisma extension follows the syllable
    LyricKind kind = LyricKind::Syllable;
    bool operator==(const AlignedLyric&) const = default;
};

/// The kind of an s: line token. The ABC writer writes a `Quoted` symbol into the music line, in double quotes
/// before the event.
enum class SymbolKind : std::uint8_t { Decoration = 0, Quoted = 1, PlacedQuoted = 2, Word = 3 };

struct AlignedSymbol {
    std::string text;  ///< decoded for `PlacedQuoted`, as written otherwise
    Span span;
    std::uint32_t line = 1;  ///< the number of the s: line it came from, from 1
    SymbolKind kind = SymbolKind::Word;
    bool operator==(const AlignedSymbol&) const = default;
};

/// The facts of one event that plain ABC cannot state and only the library's carriers write.
struct CarrierAttachments {
    /// Grace groups that follow the event ("orvik-after-grace").
    std::vector<GraceGroupAttachment> after_grace_groups;
    /// The MusicXML instrument that plays this note.
    std::optional<SpannedText> note_instrument;
    /// Verses whose syllable on this event carries a melisma extension; alignment removes every verse it
    /// settles, so only verses that got no syllable here remain.
    std::vector<std::uint32_t> lyric_extends;
    /// Further syllables of a verse that already has one here; alignment moves them into the event's lyrics.
    std::vector<AlignedLyric> lyric_duplicates;
    bool musicxml_forward = false;            ///< the event stands for a MusicXML `<forward>`
    std::optional<Fraction> sequence_backup;  ///< a MusicXML `<backup>` before the event
    bool operator==(const CarrierAttachments&) const = default;
};

/// The carrier facts of an event, kept on the heap and only once one is set: nearly every event has none, and a
/// line can hold an event for nearly every byte, so that the record of an event stays small. While none is set it
/// reads as an empty record, and a record emptied again equals one never set.
class CarrierFacts {
  public:
    CarrierFacts() = default;
    CarrierFacts(const CarrierFacts& other)
        : facts_(other.facts_ ? std::make_unique<CarrierAttachments>(*other.facts_) : nullptr) {}
    CarrierFacts(CarrierFacts&&) noexcept = default;
    CarrierFacts& operator=(const CarrierFacts& other) {
        if (this != &other) {
            facts_ = other.facts_ ? std::make_unique<CarrierAttachments>(*other.facts_) : nullptr;
        }
        return *this;
    }
    CarrierFacts& operator=(CarrierFacts&&) noexcept = default;
    ~CarrierFacts() = default;

    [[nodiscard]] const CarrierAttachments& operator*() const { return facts_ ? *facts_ : none(); }
    const CarrierAttachments* operator->() const { return &**this; }
    /// The facts to change, made empty first where none was set.
    [[nodiscard]] CarrierAttachments& set() {
        if (!facts_) {
            facts_ = std::make_unique<CarrierAttachments>();
        }
        return *facts_;
    }
    /// The facts to change where any was set, else none.
    [[nodiscard]] CarrierAttachments* if_set() { return facts_.get(); }

    /// Whether no fact is set; quick where none ever was.
    [[nodiscard]] bool empty() const { return !facts_ || *facts_ == CarrierAttachments{}; }

    bool operator==(const CarrierFacts& other) const { return **this == *other; }

  private:
    [[nodiscard]] static const CarrierAttachments& none();

    std::unique_ptr<CarrierAttachments> facts_;
};

/// Everything attached to one event; empty for barlines, endings and inline changes.
struct EventAttachments {
    std::vector<GraceGroupAttachment> grace_groups;
    std::vector<TextAttachment> chord_symbols;
    std::vector<TextAttachment> annotations;
    std::vector<DecorationAttachment> decorations;
    std::vector<AlignedLyric> lyrics;
    std::vector<AlignedSymbol> symbols;
    std::vector<SlurAttachment> ties;  ///< `Start` on the tied note, `Stop` on the note it is tied to
    std::vector<SlurAttachment> slurs;
    std::vector<TupletAttachment> tuplets;
    CarrierFacts carrier;

    /// Merges `other` into this record, list by list in field order: lists are appended, the first note instrument
    /// and the first backup win, the forward flag is either side's. Nothing is sorted or deduplicated.
    void extend(EventAttachments other);

    [[nodiscard]] bool empty() const { return *this == EventAttachments{}; }
    bool operator==(const EventAttachments&) const = default;
};

}  // namespace orvik_core::model
