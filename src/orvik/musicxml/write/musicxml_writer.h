// The state of one MusicXML document being written and the operations every part of the writer shares. One
// writer lives for one call of the entry; nothing is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvik/model/score.h"
#include "orvik/musicxml/notation.h"
#include "orvik/musicxml/write/engraving.h"
#include "orvik/musicxml/write/sequence.h"
#include "orvik/musicxml/write/time_modification.h"
#include "orvik/musicxml/write/write_musicxml.h"
#include "orvik/musicxml/write/xml_writer.h"

namespace orvik_core::musicxml {

/// The open slurs of the part being written and the MusicXML number each holds.
class SlurNumbers {
  public:
    /// The number for one slur end in a lane of voice `key`. Slurs of one voice pair by id; a slur paired across
    /// voices (an id of 1,000,000 or more) pairs by id alone, whichever end comes first.
    [[nodiscard]] std::uint32_t number_for(std::string_view key, std::uint32_t id, model::SlurRole role);
    /// Whether a start of this slur of voice `key` is waiting for its stop.
    [[nodiscard]] bool is_open(std::string_view key, std::uint32_t id) const;
    /// The smallest number no open slur holds, held for a curve that the writer adds itself until `release`.
    [[nodiscard]] std::uint32_t hold_free();
    void release(std::uint32_t number) { std::erase(held_, number); }
    void clear() {
        open_.clear();
        held_.clear();
    }

  private:
    struct Open {
        std::string key;
        std::uint32_t id = 0;
        std::uint32_t number = 0;
    };
    [[nodiscard]] bool in_use(std::uint32_t number) const;
    [[nodiscard]] std::uint32_t smallest_free() const;
    std::vector<Open> open_;
    std::vector<std::uint32_t> held_;
};

/// A word of one verse of one voice whose first syllable has been written and whose last has not.
struct OpenLyricHyphen {
    std::string voice_id;
    std::uint32_t verse = 0;
};

/// The MusicXML number of each tuplet id of a lane; the first entry for an id counts.
using TupletNumbers = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

/// Whether each tuplet of the lane being written shows its bracket, by tuplet id, sorted by id.
using TupletBrackets = std::vector<std::pair<std::uint32_t, bool>>;

/// A barline's `<ending>` children.
enum class EndingType : std::uint8_t { Start = 0, Stop = 1, Discontinue = 2 };

namespace barline {

/// The `number` attribute and the optional content of an `<ending>`.
struct EndingDisplay {
    std::string number;
    std::optional<std::string> text;
    bool operator==(const EndingDisplay&) const = default;
    auto operator<=>(const EndingDisplay&) const = default;
};

struct EndingChild {
    std::string number;
    std::optional<std::string> text;
    EndingType type = EndingType::Start;
};

}  // namespace barline

namespace score {
struct EndingCloseDisplay;
}

/// Everything one `<note>` is written from.
struct NoteRequest {
    const model::EventAttachments* attachments = nullptr;  ///< never null
    struct Pitch {
        char32_t step = 'C';
        std::int8_t alter = 0;
        std::int8_t octave = 4;
    };
    std::optional<Pitch> pitch;  ///< none for a rest
    /// Present for every rest: whether it is hidden. Its presence also lets an unspellable rest go without a type.
    std::optional<bool> rest_invisible;
    model::Fraction duration;
    diagnostic::Span span;
    std::optional<model::WrittenAccidental> accidental;
    std::optional<TimeModification> given_time_modification;
    bool chord = false;
    bool measure_rest = false;
    bool unpitched = false;
    bool grace = false;
    bool grace_slash = false;
    /// For one of the tied notes that spell a length no single note value spells: the numbers of the ties the
    /// writer adds into this note and out of it (none on the first and on the last note).
    struct TiedValue {
        std::optional<std::uint32_t> tie_in;
        std::optional<std::uint32_t> tie_out;
    };
    std::optional<TiedValue> tied_value;
};

struct MusicXmlWriter {
    MusicXmlWriter(const model::Score& written, WriterOptions chosen);

    XmlWriter out;
    std::vector<diagnostic::Diagnostic> diagnostics;
    SlurNumbers slur_numbers;
    SlurNumbers tie_numbers;  ///< ties are numbered like slurs, apart from them
    std::vector<OpenLyricHyphen> open_lyric_hyphens;
    std::optional<model::KeySignatureModel> current_key;
    std::optional<model::MeterModel> current_meter;
    const model::Score& score;
    TupletBrackets bracket_by_tuplet;
    WriterOptions options;

    /// Measures shorter than their meter in every voice (`score::short_measures`).
    std::set<model::MeasureId> short_measures;

    // Facts of the part being written.
    std::size_t staff_count = 1;
    bool part_has_lyrics = false;

    // The document frame and the part list.
    void write_header();
    void write_part_list();
    void write_part_instruments(const model::Part& part, std::string_view part_id);

    // Parts, measures and lanes.
    void write_part(const model::Part& part, std::size_t part_index);
    [[nodiscard]] std::uint32_t duration_to_divisions(std::uint64_t numerator, std::uint64_t denominator,
                                                      diagnostic::Span span);
    void write_backup(model::Fraction amount);
    void write_forward(model::Fraction amount);
    /// The score's tempo, or its tempo text, at the start of the first part.
    void write_score_tempo();
    /// One lane; `next` is the lane after it in the measure, if any.
    void write_lane(const MeasureSequence& sequence, const MeasureSequence* next);

    // Attributes.
    void write_first_attributes(const model::Part& part);
    void write_key_element(const model::KeySignatureModel& key);
    void write_time_element(const model::MeterModel& meter);
    void write_clef_element(std::optional<std::string_view> clef, std::uint32_t staff, bool with_number);
    /// `<attributes>` holding one clef for the lane's staff.
    void write_clef_attributes(std::string_view clef, const MeasureSequence& sequence);

    // Barlines and endings.
    void write_barline(bool right, model::BarlineKind kind, std::span<const barline::EndingChild> endings);
    void write_ending_barline(bool right, std::span<const barline::EndingDisplay> displays, EndingType type,
                              std::optional<model::BarlineKind> kind);
    void write_ending_close_barlines(bool right, std::span<const score::EndingCloseDisplay> closes,
                                     std::optional<model::BarlineKind> kind);
    /// Left barlines, ending starts and closes at the start of a measure, and its multi-measure rest style.
    void write_measure_start(std::span<const model::Measure* const> measures, bool& forward_repeat);
    /// Right barlines, repeat ends, ending stops and closes; `forward_repeat` says whether the next measure opens
    /// with a forward repeat.
    void write_measure_end(std::span<const model::Measure* const> measures,
                           const std::optional<std::vector<barline::EndingDisplay>>& stops, bool& forward_repeat);

    // Notes.
    void write_event(const SequenceEvent& event, const MeasureSequence& sequence, const TupletNumbers& tuplet_numbers,
                     bool as_chord_tone, const NoteEngraving& engraving);
    /// How an event went out: as itself, or as a `<forward>` that carries no notations or grace notes after it.
    enum class EventWritten : std::uint8_t { AsEvent, AsForward };
    EventWritten write_timed_event(const SequenceEvent& event, const model::TimedEvent& timed,
                                   const MeasureSequence& sequence, const TupletNumbers& tuplet_numbers,
                                   bool as_chord_tone, const NoteEngraving& engraving);
    void write_overlay_event(const SequenceEvent& event, const MeasureSequence& sequence,
                             const TupletNumbers& tuplet_numbers, bool as_chord_tone, const NoteEngraving& engraving);
    /// A part label as a bold rehearsal mark above the staff.
    void write_part_label(const model::PartLabelEvent& label);
    void write_note(const NoteRequest& request, const MeasureSequence& sequence, const TupletNumbers& tuplet_numbers,
                    const NoteEngraving& engraving);
    /// `<pitch>`, `<unpitched>` or `<rest>`, the rest with its display position when engraving gives one.
    void write_pitch_or_rest(const NoteRequest& request, const NoteEngraving& engraving);
    /// The time modification: the caller's, else the tuplets', else a measured tremolo's.
    [[nodiscard]] std::optional<TimeModification> resolved_time_modification(
        const NoteRequest& request, const model::EventAttachments& attachments);
    void write_chord(const model::TimedEvent& event, const model::ChordEvent& chord, const MeasureSequence& sequence,
                     const TupletNumbers& tuplet_numbers, const NoteEngraving& engraving);
    /// The notes of one note, chord or rest (a chord's tones in order, the first with the event's engraving) as
    /// the tied notes of `note::tied_values`, when no single note value spells their length and no tuplet or
    /// tremolo measures it; a rest's values simply follow each other. False, with nothing written, otherwise.
    bool write_as_tied_values(std::span<const NoteRequest> tones, const MeasureSequence& sequence,
                              const TupletNumbers& tuplet_numbers, const NoteEngraving& engraving);
    void write_notations(const NoteRequest& request, const MeasureSequence& sequence,
                         const TupletNumbers& tuplet_numbers, Stem stem);
    void write_ties_and_slurs(const NoteRequest& request, const MeasureSequence& sequence, Stem stem);
    /// Tuplet starts and stops; a start takes the display of the next tuplet display among the notations.
    void write_tuplets(const model::EventAttachments& attachments, std::span<const notation::NotationKind> notations,
                       const TupletNumbers& tuplet_numbers);
    /// Lines, then ornaments, technical marks and articulations each in their container, then fermatas and
    /// arpeggios.
    void write_marks(std::span<const notation::NotationKind> notations);
    /// `<tied>` or `<slur>` with its type, number, dotted line type and one further attribute when named.
    void write_curve(std::string_view element, const model::SlurAttachment& curve, std::string_view number,
                     std::string_view extra_name, std::string_view extra_value);
    void write_lyrics(const model::EventAttachments& attachments, const MeasureSequence& sequence);
    void write_tuplet_display_detail(std::string_view element, const notation::TupletDisplayDetail& detail);

    // Grace groups.
    void write_grace_group_list(const std::vector<model::GraceGroupAttachment>& groups, const MeasureSequence& sequence,
                                const TupletNumbers& tuplet_numbers);
    /// The beams of each event of a grace group: the flagged notes and chords in a row share one, as a player
    /// expects of a group; a rest or an unflagged note breaks it.
    [[nodiscard]] std::vector<std::vector<BeamSegment>> grace_group_beams(const model::GraceGroupAttachment& group,
                                                                          std::uint32_t divisor);

    // Directions, tempo and harmony.
    void write_harmony_and_directions(const model::EventAttachments& attachments, const MeasureSequence& sequence);
    void write_direction_words(std::string_view text, std::optional<model::TextPlacement> placement,
                               std::string_view voice_number, std::uint32_t staff);
    void write_tempo_direction(const model::TempoModel& tempo);
    void write_chord_symbol_text(std::string_view text, const std::optional<model::HarmonyKindText>& kind_text,
                                 const MeasureSequence& sequence);

    // Small shared pieces.
    void text_number(std::string_view name, std::int64_t value);
    void warn(diagnostic::Diagnostic diagnostic) { diagnostics.push_back(std::move(diagnostic)); }
};

/// Decimal text of a number.
[[nodiscard]] std::string decimal(std::int64_t value);

}  // namespace orvik_core::musicxml
