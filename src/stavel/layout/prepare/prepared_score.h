// What score preparation makes of a score for one layout pass: every onset solved by the chord solver in one
// fixed order, the ink of every measure column for spacing, the stem directions chosen, the slur and tie plan,
// the rests that tuplets may span and the part labels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "stavel/layout/chords/note_input.h"
#include "stavel/layout/chords/resolved_chord.h"
#include "stavel/layout/chords/stem_direction.h"
#include "stavel/layout/placement/stem_group.h"
#include "stavel/layout/prepare/curve_plan.h"
#include "stavel/layout/spacing/prepared_measure.h"
#include "stavel/model/attributes.h"
#include "stavel/model/duration.h"
#include "stavel/model/time_signature.h"
#include "stavel/model/tuplet.h"

namespace stavel_layout::annotations {
struct PreparedTextObject;
}

namespace stavel_layout::prepare {

using chords::SimultaneousNoteInput;
using stavel_model::ratio::Ratio;

/// The notes of one staff that start together, solved. Non-grace notes of one staff at one position form one
/// onset across voices; each grace event forms its own.
struct PreparedOnset {
    SharedList<SimultaneousNoteInput> inputs;  ///< in the order preparation built them
    std::shared_ptr<const chords::PreparedSimultaneous> solved;
    std::size_t part = 0;
    std::size_t measure = 0;
    Ratio position;         ///< within the measure, never negative
    double x_offset = 0.0;  ///< of the ink from its rhythmic position: negative for grace onsets, else 0
    std::uint8_t staff = 0;
};

/// The order of the prepared score's onsets: by measure, position, part, staff, then the first input's
/// identity (an onset without inputs first).
[[nodiscard]] bool precedes_in_onset_order(const PreparedOnset& a, const PreparedOnset& b);

/// A printed rest, for tuplet brackets that span rests.
struct PreparedRestTupletInput {
    SourceId source;  ///< component `Rest`
    std::size_t part = 0;
    std::size_t measure = 0;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    Ratio position;
    stavel_model::music::Duration written;
    std::vector<stavel_model::score::TupletMark> tuplets;
    bool beamed = false;  ///< the rest carries beam marks
};

enum class OpeningLabelKind : std::uint8_t { FullName, Abbreviation };

/// A part's name or abbreviation, shaped, for the opening of a system.
struct PreparedOpeningLabel {
    std::shared_ptr<const annotations::PreparedTextObject> text;
    std::size_t part = 0;
    OpeningLabelKind kind = OpeningLabelKind::FullName;
};

/// How a staff is drawn at a measure; each field holds its latest value at or before the measure.
struct StaffProfile {
    std::optional<double> scale;  ///< from the staff size, when the score gives one
    bool visible = true;
    bool print_spacing = true;
    stavel_model::music::StaffType staff_type = stavel_model::music::StaffType::Regular;

    /// Cue and ossia staves are drawn at the style's reduced size when the score gives no size.
    [[nodiscard]] bool is_reduced() const {
        return staff_type == stavel_model::music::StaffType::Ossia || staff_type == stavel_model::music::StaffType::Cue;
    }
};

/// Tempo words (rit., a tempo) written into every part, and the part that keeps them in a full score.
struct WordOwnerKey {
    std::size_t measure = 0;  ///< within its part
    Ratio onset;
    bool above = true;
    std::string text;  ///< trimmed
    friend auto operator<=>(const WordOwnerKey&, const WordOwnerKey&) = default;
};
using WordOwners = std::map<WordOwnerKey, std::size_t>;

struct PreparedScore {
    std::vector<PreparedOnset> onsets;  ///< in onset order
    std::vector<PreparedRestTupletInput> rest_tuplet_inputs;
    PreparedCurvePlan curve_plan;
    /// Per measure column, its ink for spacing, by (time, part, staff, lane, class).
    std::vector<std::vector<spacing::PreparedGridShape>> grid_shapes;
    std::vector<stavel_model::music::TimeSignature> time_signatures;  ///< in force in each measure
    /// Per solved notehead, the x of its ink's centre from the onset's origin.
    std::map<SourceId, double> lyric_anchors;
    std::vector<PreparedOpeningLabel> opening_labels;
    /// One identity per words component that spans measures with a line.
    std::set<SourceId> spanning_word_lines;
    WordOwners word_owners;
    /// The first stem direction solved for each voice at each onset.
    std::map<placed::StemGroupKey, chords::StemDirection> stem_directions;
    /// The grace events that end the note before them, by (part, measure, event index): the position of that note,
    /// whose column they stand in.
    std::map<std::tuple<std::size_t, std::size_t, std::size_t>, Ratio> after_grace_positions;
};

/// Takes measure `m`'s onsets, column ink, notehead anchors and stem directions from `from`, a preparation of the
/// same measure that differs only in the accidentals its notes show. Its onsets stand in the same order, so the
/// curve plan's references to them hold.
void take_measure(PreparedScore& into, const PreparedScore& from, std::size_t m);

}  // namespace stavel_layout::prepare
