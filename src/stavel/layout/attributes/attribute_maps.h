// Which clef, key signature and time signature are in force on any staff of any part at any score position, and
// which notes receive a courtesy accidental. Built once per layout run from the score and read-only afterwards.
//
// A score position is (measure index, offset): the measure's place in its part's list from 0, and the exact offset in
// whole notes inside it. Positions compare by measure first, then by offset. Staves are the staff numbers events
// carry (1 for the first staff).
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "stavel/layout/attributes/accidental_state.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/attributes.h"
#include "stavel/model/common_values.h"
#include "stavel/model/ratio.h"
#include "stavel/model/score.h"
#include "stavel/model/time_signature.h"

namespace stavel_layout::attributes {

using stavel_model::music::Clef;
using stavel_model::music::KeySignature;
using stavel_model::music::Step;
using stavel_model::music::TimeSignature;
using stavel_model::notation::Accidental;
using stavel_model::ratio::Ratio;
using style::CourtesyAccidentals;

/// A value written at a score position.
template <class T>
struct PositionedValue {
    std::size_t measure = 0;
    Ratio offset;  ///< as the event writes it
    T value;
};

/// One staff of one part: (part index, staff number).
using StaffKey = std::pair<std::size_t, std::uint8_t>;

/// The values of one kind written on each staff, each staff's list in score order: by position, equal positions
/// in the measure's stored event order.
template <class T>
using StaffLists = std::map<StaffKey, std::vector<PositionedValue<T>>>;

/// A note's place: its part, measure, offset, staff and diatonic number.
struct CourtesyKey {
    std::size_t part = 0;
    std::size_t measure = 0;
    Ratio offset;
    std::uint8_t staff = 0;
    std::int32_t diatonic = 0;
    friend auto operator<=>(const CourtesyKey&, const CourtesyKey&) = default;
};

class AttrMaps {
  public:
    /// `runs_on` lists, ascending, the measures that the next one continues without a barline between them: the
    /// pieces of a bar too long for a line. Their accidentals hold on into the pieces after them, as within a bar.
    [[nodiscard]] static AttrMaps build(const stavel_model::score::Score& score,
                                        std::span<const std::size_t> runs_on = {});

    /// The clef of the last clef at or before the position; the treble clef when there is none.
    [[nodiscard]] Clef clef_at(std::size_t part, std::uint8_t staff, std::size_t measure, const Ratio& offset) const;
    /// The same, strictly before the position.
    [[nodiscard]] Clef clef_before(std::size_t part, std::uint8_t staff, std::size_t measure,
                                   const Ratio& offset) const;
    /// The clef that places the staff's notes at the position: the clef in force, with the octave line in force
    /// counted as a clef's own octave change is, so that the notes under an "8va" line stand an octave below
    /// their pitch and those under "15mb" two octaves above it. On a staff of other than five lines the clef
    /// counts its line from that staff's bottom line, which stands higher or lower in the five-line frame the
    /// positions are measured in (`clef_line_raise`).
    [[nodiscard]] Clef note_clef_at(std::size_t part, std::uint8_t staff, std::size_t measure,
                                    const Ratio& offset) const;
    /// The staff's line count at the position, from the last staff-details setting that gives one at or before it:
    /// at least 1, and 5 where the score gives none.
    [[nodiscard]] std::uint8_t line_count_at(std::size_t part, std::uint8_t staff, std::size_t measure,
                                             const Ratio& offset) const;
    /// The clef the staff opens the score with when none is written at the start of its first measure: the
    /// treble clef then in force, which the opening draws like a written one. None when a clef is written there.
    [[nodiscard]] std::optional<Clef> unwritten_opening_clef(std::size_t part, std::uint8_t staff) const;
    /// The key of the last key at or before the position; C major when there is none.
    [[nodiscard]] KeySignature key_at(std::size_t part, std::uint8_t staff, std::size_t measure,
                                      const Ratio& offset) const;
    /// The key of the last key strictly before the position, or none.
    [[nodiscard]] std::optional<KeySignature> key_before(std::size_t part, std::uint8_t staff, std::size_t measure,
                                                         const Ratio& offset) const;
    /// The circle-of-fifths number in force at or before the position: 0 for a non-traditional key and when
    /// there is no key.
    [[nodiscard]] std::int8_t key_fifths_at(std::size_t part, std::uint8_t staff, std::size_t measure,
                                            const Ratio& offset) const;
    /// The time signature of the last one strictly before the position; 4/4 when there is none.
    [[nodiscard]] TimeSignature time_before(std::size_t part, std::uint8_t staff, std::size_t measure,
                                            const Ratio& offset) const;

    /// The key to draw at the position: a change of traditional key without a cancellation of its own cancels,
    /// with naturals on the left, the accidentals of the previous traditional key that the new one drops.
    [[nodiscard]] KeySignature key_for_display(std::size_t part, std::uint8_t staff, std::size_t measure,
                                               const Ratio& offset, const KeySignature& key) const;

    /// The courtesy accidental the policy gives the note at exactly this place, if any.
    [[nodiscard]] std::optional<Accidental> courtesy(CourtesyAccidentals policy, std::size_t part, std::size_t measure,
                                                     const Ratio& offset, std::uint8_t staff,
                                                     std::int32_t diatonic) const;

    /// Whether the note at exactly this place continues a tie drawn to it over the barline from the same pitch at the
    /// end of the measure before, with no key change between: the sound is held, so the note restates no
    /// accidental, nor does its alteration carry on in its measure.
    [[nodiscard]] bool continues_tie_over_barline(std::size_t part, std::size_t measure, const Ratio& offset,
                                                  std::uint8_t staff, std::int32_t diatonic) const;
    /// The accidental the note at this place shows, the tracker deciding from what the measure set before it: as
    /// `AccidentalTracker::displayed_in_key`, except that a note held by a tie over the barline restates none, that
    /// a note a tie reaches within the measure leaves a sign owed to the next note struck to that note, that a note
    /// struck with another on its staff position that has another alteration shows its own sign, and that notes
    /// struck at once on one staff position with one alteration show one sign between them.
    [[nodiscard]] std::optional<Accidental> shown_accidental(AccidentalTracker& tracker, std::size_t part,
                                                             std::size_t measure, const Ratio& offset,
                                                             std::uint8_t staff,
                                                             const stavel_model::score::Note& note) const;
    /// The measures, ascending, with a held note that would restate its accidental there: printed, altered against
    /// the key and with no sign of its own. Only these change when they open a line.
    [[nodiscard]] std::vector<std::size_t> measures_with_altered_holds() const;
    /// The measures, ascending, whose first note in some voice is held by a tie from the measure before.
    [[nodiscard]] std::vector<std::size_t> measures_holding_notes_from_the_start() const;

    /// Whether the measure is a piece of a long bar after its first, going on from the piece before.
    [[nodiscard]] bool continues_a_bar(std::size_t measure) const {
        return measure > 0 && std::ranges::binary_search(runs_on_, measure - 1);
    }
    /// What the bar has set before the measure where it is a piece of a long bar after its first, for its
    /// accidentals to go on from; none where nothing is (and at every barline).
    [[nodiscard]] const AlterationsInForce* set_before(std::size_t part, std::size_t measure) const;
    /// A tracker for the measure's accidentals, holding what `set_before` gives, or nothing.
    [[nodiscard]] AccidentalTracker tracker_for(std::size_t part, std::size_t measure) const;
    /// The measures that open lines, ascending, where the player reading the new line has behind them the notes
    /// that set its accidentals. The held notes in them restate their accidentals as struck ones do. Each piece of a
    /// long bar among them opens as after a barline, its first note on each place showing its accidental where it is
    /// off the key, and also where the bar set that place otherwise on the line before; the pieces after it go on
    /// from it.
    void open_lines_at(const stavel_model::score::Score& score, std::span<const std::size_t> starts);
    /// Whether the piece of a long bar opens on a note tied from the piece before that shows its accidental again,
    /// as it opens a line under these maps.
    [[nodiscard]] bool restates_a_held_note(const stavel_model::score::Score& score, std::size_t measure) const;
    /// The pieces of long bars, ascending, whose notes show other accidentals under `other`'s maps than under these.
    [[nodiscard]] std::vector<std::size_t> pieces_shown_otherwise(const stavel_model::score::Score& score,
                                                                  const AttrMaps& other) const;

    [[nodiscard]] const StaffLists<Clef>& clefs() const { return clefs_; }
    [[nodiscard]] const StaffLists<std::int8_t>& key_fifths() const { return key_fifths_; }
    [[nodiscard]] const StaffLists<KeySignature>& keys() const { return keys_; }
    [[nodiscard]] const StaffLists<TimeSignature>& times() const { return times_; }
    [[nodiscard]] const std::map<CourtesyKey, Accidental>& barline_courtesies() const { return barline_courtesies_; }
    [[nodiscard]] const std::map<CourtesyKey, Accidental>& key_change_courtesies() const {
        return key_change_courtesies_;
    }

  private:
    void find_tie_continuations(const stavel_model::score::Score& score);
    void find_places_struck_together(const stavel_model::score::Score& score);
    void plan_courtesies(const stavel_model::score::Score& score);
    /// Follows the accidentals through the pieces of every long bar, each piece in `starts` opening a line.
    void carry_through_long_bars(const stavel_model::score::Score& score, std::span<const std::size_t> starts);
    /// The accidentals the notes of one measure show, in order, from what the tracker holds; it goes on with them.
    std::vector<std::optional<Accidental>> follow(AccidentalTracker& tracker, const stavel_model::score::Score& score,
                                                  std::size_t part, std::size_t measure) const;
    /// Calls `visit(note, staff, diatonic number, shown accidental)` for every pitched note of the measure, in order,
    /// the tracker deciding each.
    template <class Visit>
    void follow_notes(AccidentalTracker& tracker, const stavel_model::score::Score& score, std::size_t part,
                      std::size_t measure, Visit&& visit) const;
    /// What a piece of a long bar that opens a line starts from, after `set` on the line before.
    [[nodiscard]] AlterationsInForce opened_after(const AlterationsInForce& set, std::size_t measure) const;

    StaffLists<Clef> clefs_;
    StaffLists<std::int8_t> key_fifths_;
    StaffLists<KeySignature> keys_;
    StaffLists<TimeSignature> times_;
    /// The octaves each octave line moves its notes' pitches by on the page from its start (an "8va" line 1, a
    /// "15mb" line -2), and 0 from its stop.
    StaffLists<std::int8_t> octave_lines_;
    /// The line count each staff-details setting gives its staff from where it stands.
    StaffLists<std::uint8_t> line_counts_;
    /// A pitch whose alteration differs from its last one in the previous measure is reminded after the barline.
    std::map<CourtesyKey, Accidental> barline_courtesies_;
    /// A step that the last key change cancelled gets a natural on its first plain occurrence, once per part.
    std::map<CourtesyKey, Accidental> key_change_courtesies_;
    /// The notes a tie reaches over the barline, which keep the accidental of the note it comes from.
    std::set<CourtesyKey> tie_continuations_;
    /// Those of them that are altered against the key with no sign of their own.
    std::set<CourtesyKey> altered_holds_;
    /// The notes a tie reaches within the bar from an earlier note of the same pitch in their voice.
    std::set<CourtesyKey> held_within_bar_;
    /// The places where more than one note is struck at once on one staff, and whether they have different
    /// alterations ([c^c]) or are in unison.
    std::map<CourtesyKey, bool> struck_together_;
    /// The measures, ascending, that the next continues as one bar.
    std::vector<std::size_t> runs_on_;
    /// By (part, measure), for the pieces of long bars after their first: what the bar set before them.
    std::map<std::pair<std::size_t, std::size_t>, AlterationsInForce> set_before_;
};

/// The value in force on the staff at or before the position (`inclusive`), or strictly before it; none when
/// nothing is. Among several values at one position the last in list order wins.
template <class T>
[[nodiscard]] const T* value_in_force(const StaffLists<T>& lists, std::size_t part, std::uint8_t staff,
                                      std::size_t measure, const Ratio& offset, bool inclusive) {
    const auto found = lists.find({part, staff});
    if (found == lists.end()) {
        return nullptr;
    }
    const auto& list = found->second;
    // The first entry past the position; the one before it is the last in force.
    const auto past = std::partition_point(list.begin(), list.end(), [&](const PositionedValue<T>& entry) {
        if (entry.measure != measure) {
            return entry.measure < measure;
        }
        return inclusive ? !(offset < entry.offset) : entry.offset < offset;
    });
    return past == list.begin() ? nullptr : &std::prev(past)->value;
}

/// Step index (C 0 … B 6) plus seven times the octave.
[[nodiscard]] constexpr std::int32_t diatonic_number(Step step, std::int8_t octave) {
    return static_cast<std::int32_t>(step) + 7 * static_cast<std::int32_t>(octave);
}

/// The alteration the key gives a step: the sharps F C G D A E B or flats B E A D G C F of a traditional key (never
/// doubled), the last matching alteration of a non-traditional one, else 0.
[[nodiscard]] Ratio key_alteration(const KeySignature& key, Step step);

/// The staff line a clef stands on, counted from the bottom line as 1: its own line, else its sign's usual one.
[[nodiscard]] std::int32_t clef_line(const Clef& clef);

/// The staff position of a pitch under a clef: steps above the bottom line of a five-line staff (4 is the middle
/// line, 8 the top line).
[[nodiscard]] std::int32_t staff_position(Step step, std::int8_t octave, const Clef& clef);

/// The treble clef, C major and 4/4: what is in force where the score writes nothing.
[[nodiscard]] Clef default_clef();
[[nodiscard]] KeySignature default_key();

}  // namespace stavel_layout::attributes
