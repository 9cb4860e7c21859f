// The MusicXML reader's state and its element readers: each turns one element (or one text) into one value of the
// notation score and reports what it could not read. Nothing here keeps state between documents.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/xml.h"
#include "orvik/model/score.h"
#include "orvik/musicxml/read/tuplet_display.h"
#include "orvik/syntax/diagnostic.h"

namespace orvik_core::musicxml::read {

/// A pitch as MusicXML writes it; the step is taken as written, unchecked.
struct Pitch {
    char32_t letter = 'C';
    std::int8_t alter = 0;
    std::int8_t octave = 4;
};

/// One `<tuplet type="start|stop">` of a note.
struct TupletEnd {
    bool start = true;
    std::uint32_t number = 1;
};

/// What one voice met in one measure.
struct VoiceMeasure {
    std::vector<model::TimedEvent> events;
    /// The whole-measure rest when the voice has one, else how far the voice's cursor reached.
    model::Fraction length;
    std::optional<model::Fraction> measure_rest;
};

/// What one `<measure>` yields.
struct MeasureResult {
    /// By numeric voice key; voices with equal keys in the order they were met.
    std::vector<std::pair<std::string, VoiceMeasure>> voices;
    std::vector<model::MeasureBarline> barlines;
    std::vector<model::RepeatEndingModel> endings;
    std::vector<model::RepeatEndingCloseModel> ending_closes;
    std::optional<std::string> number_text;
    /// The part opens with an upbeat marked `implicit="yes"`: written back, the measure stays out of the numbering.
    bool pickup = false;
    std::optional<std::uint32_t> multiple_rest;
    model::MeasureId id;
    /// A tempo that opens the score before any content; only the first measure of the first part has one.
    std::optional<model::TempoModel> tempo;
    /// The divisions in force at the end of the measure: a change of divisions holds for the rest of the part.
    std::uint32_t divisions = 1;
};

/// Where a measure stands in its part, and what the part has established before it.
struct MeasureContext {
    base::XmlNode measure;
    std::uint32_t divisions = 1;
    model::MeasureId id;
    bool first_of_score = false;
    bool first_of_part = false;
    /// Staff number to the voice that takes clef changes on that staff.
    const std::map<std::uint32_t, std::string>* staff_voices = nullptr;
};

class Reader {
  public:
    /// In the order the problems were met; every entry a warning but the parse error.
    std::vector<diagnostic::Diagnostic> diagnostics;

    /// Appends a warning with an empty span at offset 0.
    void warn(std::string_view code, std::string message);

    [[nodiscard]] model::Score read_document(base::XmlNode root);
    [[nodiscard]] MeasureResult read_measure(const MeasureContext& context);

    // ---- Elements to values ----

    [[nodiscard]] std::optional<Pitch> read_pitch(base::XmlNode note);
    [[nodiscard]] std::optional<std::int8_t> parse_alter(std::string_view text, std::string_view name);
    /// The `<duration>` of a note, backup or forward as a fraction of a whole note.
    [[nodiscard]] std::optional<model::Fraction> read_duration(base::XmlNode element, std::uint32_t divisions);
    [[nodiscard]] std::optional<model::SlurAttachment> read_tie(base::XmlNode element);
    [[nodiscard]] std::optional<model::SlurAttachment> read_slur(base::XmlNode element);
    [[nodiscard]] std::vector<TupletEnd> read_tuplet_ends(base::XmlNode notations);
    [[nodiscard]] std::vector<model::SlurAttachment> read_grace_slurs(base::XmlNode notations);
    [[nodiscard]] model::KeySignatureModel read_key(base::XmlNode key);
    /// Whether a `<key>` follows another in the same `<attributes>`, as the key of a later staff: ABC writes one key
    /// for all the staves of a part, the first, and the reader leaves such a key out, reporting it when it differs.
    [[nodiscard]] bool later_staff_key(base::XmlNode key);
    [[nodiscard]] std::optional<model::MeterModel> read_meter(base::XmlNode time);
    [[nodiscard]] std::optional<std::vector<model::RepeatEndingPartModel>> read_ending(base::XmlNode ending);
    [[nodiscard]] std::optional<std::int8_t> parse_i8(std::string_view text, std::string_view name);
    [[nodiscard]] std::optional<std::uint16_t> parse_u16(std::string_view text, std::string_view name);
    /// A `<divisions>` element; a missing or empty text gives none without a warning.
    [[nodiscard]] std::optional<std::uint32_t> parse_u32(base::XmlNode divisions);

    // ---- Notations, tempo, harmony and tuplet display ----

    /// Appends one decoration per recognised child of `<notations>`, in document order.
    void read_decorations(base::XmlNode notations, std::vector<model::DecorationAttachment>& decorations);
    /// One decoration per dynamic of a `<dynamics>` element, each with this placement; a dynamic that ABC has no
    /// decoration for is reported and skipped.
    void read_dynamics(base::XmlNode dynamics, std::optional<model::Placement> placement,
                       std::vector<model::DecorationAttachment>& decorations);
    [[nodiscard]] std::optional<model::Accidental> accidental_from_name(std::string_view word);
    [[nodiscard]] std::optional<std::uint32_t> parse_tempo_bpm(std::string_view text, std::string_view name);
    /// The tempo a `<direction>` without `<voice>` states, if any.
    [[nodiscard]] std::optional<model::TempoModel> read_direction_tempo(base::XmlNode direction);
    /// An ABC chord text built from the structured elements of a `<harmony>`.
    [[nodiscard]] std::optional<std::string> synthesise_chord_symbol(base::XmlNode harmony);
    [[nodiscard]] std::optional<notation::TupletDetailText> read_tuplet_display_detail(base::XmlNode detail);
};

// ---- Small shared helpers ----

/// The first child element with this local name; text and comments are skipped.
[[nodiscard]] inline base::XmlNode child_element(base::XmlNode element, std::string_view name) {
    return element ? element.child(name) : base::XmlNode{};
}

/// The text of an element's first text child, trimmed; empty when it has none.
[[nodiscard]] std::string_view trimmed_text(base::XmlNode element);

/// The text of an element's first text child as written; empty when it has none.
[[nodiscard]] std::string_view raw_text(base::XmlNode element);

/// The placement a `placement` attribute gives a mark: "above" and "below" place it; any other value, or none, leaves
/// it to the engraver.
[[nodiscard]] std::optional<model::Placement> mark_placement(std::optional<std::string_view> attribute);

/// A trimmed text as an unsigned 32-bit decimal with an optional leading "+".
[[nodiscard]] std::optional<std::uint32_t> parse_u32_text(std::string_view text);

/// The numeric key voices are sorted by: the trimmed voice text as a number, 4294967295 when it is none.
[[nodiscard]] std::uint32_t numeric_voice_key(std::string_view voice);

/// The ABC clef name of a MusicXML clef; none for a plain treble clef.
[[nodiscard]] std::optional<std::string> clef_text_from(std::string_view sign, std::string_view line,
                                                        std::int8_t octave_change);

/// The words of a direction's `<words>` elements, each run of white space made one space; none without words.
[[nodiscard]] std::optional<std::string> tempo_words(base::XmlNode direction);

/// A meter as the notation score keeps it, from an ABC meter text and the MusicXML symbol.
[[nodiscard]] model::MeterModel meter_model(std::string text, std::optional<std::string> symbol);

/// Pairs the slur ends of a part by number, each voice's first and then across its voices in the order they sound,
/// and leaves out, each with a warning, a start that is never stopped and a stop with no slur of its number open.
/// ABC closes the newest open slur whatever its number, so a stray end would take another slur with it, over as many
/// bars as lie between.
void drop_unpaired_slurs(Reader& reader, model::Part& part);

/// Double quotes around a value with backslashes and quotes escaped, as diagnostics quote attribute values.
[[nodiscard]] std::string quoted_value(std::optional<std::string_view> value);

}  // namespace orvik_core::musicxml::read
