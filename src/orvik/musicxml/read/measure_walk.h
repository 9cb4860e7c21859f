// The walk over one `<measure>`: its cursor, the state of every voice met in it, and the handlers of its children.
// Notes, backups and forwards are read in measure_notes.cpp; directions, harmony, barlines and attributes in
// measure_marks.cpp. Nothing survives the measure but its result.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvik/musicxml/read/reader.h"

namespace orvik_core::musicxml::read {

/// The time ratio of every tuplet a voice opens in a measure. A note whose time modification differs from the one
/// open tuplet changes that tuplet's ratio, and with it the ratio of every closed tuplet that had the old one, so
/// closed tuplets are kept in groups of equal ratio that change together.
class TupletRatios {
  public:
    using Ratio = std::pair<std::uint32_t, std::uint32_t>;  ///< actual, normal

    /// A new tuplet with this ratio; tuplets are numbered 0, 1, 2, ... in the order they open.
    void open(std::uint32_t id, Ratio ratio);
    void close(std::uint32_t id);
    void set_open_ratio(std::uint32_t id, Ratio ratio);
    /// Every closed tuplet whose ratio is `from` gets `to`.
    void regroup_closed(Ratio from, Ratio to);
    [[nodiscard]] Ratio ratio(std::uint32_t id);

  private:
    std::uint32_t root(std::uint32_t cell);
    std::uint32_t cell_of(std::uint32_t id) const;

    std::vector<std::uint32_t> cell_of_id_;
    std::vector<std::uint32_t> parent_;
    std::vector<Ratio> ratio_of_cell_;
    std::map<Ratio, std::uint32_t> closed_by_ratio_;
};

struct OpenTuplet {
    std::uint32_t id = 0;
    std::uint32_t number = 1;  ///< the MusicXML tuplet number
};

/// Grace notes met since the voice's last ordinary note.
struct GraceGroupBuilder {
    bool slash = false;
    std::vector<model::GraceEvent> events;
};

/// Orders fractions by value, so that 1/2 and 2/4 are one key.
struct ByValue {
    bool operator()(model::Fraction a, model::Fraction b) const { return (a <=> b) < 0; }
};

struct VoiceMeasureState {
    std::optional<std::size_t> pending_since;
    std::optional<std::size_t> last_event;  ///< the latest note, rest or chord
    std::optional<GraceGroupBuilder> grace_builder;
    std::vector<model::TimedEvent> events;
    model::EventAttachments pending;  ///< texts and marks of directions waiting for the voice's next event
    std::vector<OpenTuplet> open_tuplets;
    std::uint32_t next_tuplet_id = 0;
    TupletRatios tuplet_ratios;
    std::vector<model::GraceGroupAttachment> pending_grace_groups;
    model::Fraction position;  ///< the cursor at the last element that touched the voice
    model::Fraction furthest;
    std::uint64_t next_chord_id = 1000000;
    bool backed_up = false;
    model::Fraction before_backup;
    std::optional<model::Fraction> measure_rest;
    /// Clef changes since the voice's last note, rest or chord that no `<forward>` has placed yet, by start.
    std::map<model::Fraction, std::vector<std::size_t>, ByValue> unplaced_clefs;
};

class MeasureWalk {
  public:
    MeasureWalk(Reader& reader, const MeasureContext& context);
    [[nodiscard]] MeasureResult run();

  private:
    struct VoiceEntry {
        std::string voice;
        VoiceMeasureState state;
    };

    // measure_notes.cpp
    void read_note(base::XmlNode note);
    void read_grace_note(base::XmlNode note, VoiceMeasureState& state);
    void read_tuplets(const std::vector<base::XmlNode>& notations, std::optional<TupletRatios::Ratio> modification,
                      VoiceMeasureState& state, model::EventAttachments& attachments);
    void read_lyrics(base::XmlNode note, model::EventAttachments& attachments);
    void bind_chord_member(model::NoteEvent note, model::Fraction duration, model::EventAttachments attachments,
                           VoiceMeasureState& state);
    void read_backup(base::XmlNode backup);
    void read_forward(base::XmlNode forward);
    void finish_voice(VoiceMeasureState& state, VoiceMeasure& measure);

    // measure_marks.cpp
    void read_direction(base::XmlNode direction);
    /// Gives what a direction left for the next event to its voice (the one it names, else the next note's), or to
    /// the grace note it follows when it left only marks.
    void place_marks(base::XmlNode direction, model::EventAttachments marks);
    /// A `<sound>` written directly in the measure: its tempo plays as a direction's sound tempo would.
    void read_sound(base::XmlNode sound);
    /// Makes the tempo the score's header tempo while nothing has come before it, else a Tempo event.
    void place_tempo(model::TempoModel tempo);
    void read_harmony(base::XmlNode harmony);
    void read_barline(base::XmlNode barline);
    void read_attributes(base::XmlNode attributes);
    /// Adds texts and marks to the attachments waiting for the voice's next event.
    void add_pending(VoiceMeasureState& state, model::EventAttachments attachments);
    /// Appends a zero-length event at the cursor that takes the voice's waiting attachments.
    void append_taking_pending(VoiceMeasureState& state, model::TimedEventKind kind);

    VoiceMeasureState& voice_state(std::string_view voice);
    /// The trimmed text of the element's `<voice>` when not empty, else the current voice.
    [[nodiscard]] std::string voice_of(base::XmlNode element) const;
    /// The voice of a harmony or of a direction that names none: it stands over the note after it (other harmonies
    /// and directions between), which after a backup is often another voice's; without such a note, the current
    /// voice.
    [[nodiscard]] std::string voice_of_next_note(base::XmlNode element) const;
    [[nodiscard]] model::TimedEvent event_at_cursor(model::TimedEventKind kind) const;

    Reader& reader_;
    const MeasureContext& context_;
    MeasureResult result_;
    std::deque<VoiceEntry> voices_;  // a deque keeps each state in place while later voices are added
    std::map<std::string, std::size_t, std::less<>> voice_positions_;
    std::string current_voice_ = "1";
    model::Fraction cursor_;
    std::uint32_t divisions_ = 1;
    bool content_seen_ = false;
    std::uint32_t next_right_barline_ = 1;
    bool leading_attributes_ = false;
};

/// Fraction arithmetic of the reader: reduced, saturating at 4294967295/1, a negative difference is 0.
[[nodiscard]] model::Fraction fraction_sum(model::Fraction a, model::Fraction b);
[[nodiscard]] model::Fraction fraction_difference(model::Fraction a, model::Fraction b);

}  // namespace orvik_core::musicxml::read
