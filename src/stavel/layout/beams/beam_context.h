// How the primary beam marks of consecutive notes form beam groups, and how a note beamed on its own (a hook or a
// repeater) finds the beam phrase beside it whose stem direction and slant it may follow: the nearest phrase of
// the same staves and beam levels within one contextual beat, the shortest beat group of the measure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "stavel/model/note_presentation.h"
#include "stavel/model/ratio.h"
#include "stavel/model/time_signature.h"

namespace stavel_layout::beams {

using stavel_model::ratio::Ratio;

/// The mark and repeater flag of a note's first level-1 beam mark.
struct PrimaryPair {
    stavel_model::notation::BeamMark mark = stavel_model::notation::BeamMark::Begin;
    bool repeater = false;
};

/// The primary pair of a list of marks; absent without a level-1 mark.
[[nodiscard]] std::optional<PrimaryPair> primary_pair(std::span<const stavel_model::notation::Beam> marks);

/// The beam groups of consecutive notes, as lists of their positions, in order of their first note. A group of
/// one note arises only from a hook or a repeater; a lone begin or end makes no group.
[[nodiscard]] std::vector<std::vector<std::size_t>> explicit_beam_group_indices(
    std::span<const std::optional<PrimaryPair>> pairs);

enum class BeamContextKind : std::uint8_t {
    Phrase = 0,      ///< two or more notes
    SingleHook = 1,  ///< one note whose primary beam is a hook or a repeater
    Single = 2,      ///< one note otherwise
};

/// The kind of a group of `entry_count` notes whose first note has this primary pair.
[[nodiscard]] BeamContextKind context_kind(std::size_t entry_count, const std::optional<PrimaryPair>& first);

/// The stem side of a beam group; `Mixed` when its stems share no one direction.
enum class GroupStemDirection : std::uint8_t { Up = 0, Down = 1, Mixed = 2 };

/// A summary of one beam group.
struct BeamContextDescriptor {
    Ratio start;  ///< onset of the first note
    Ratio end;    ///< onset of the last note
    std::set<std::uint8_t> levels;
    BeamContextKind kind = BeamContextKind::Phrase;
    GroupStemDirection stem_direction = GroupStemDirection::Mixed;
    bool single_staff = true;  ///< every note lies on the first note's staff
    std::uint8_t staff = 0;    ///< the first note's
    bool unfanned = true;      ///< no mark is feathered
};

/// The shortest beat group of a measure in this signature; a quarter when it has none.
[[nodiscard]] Ratio contextual_beat(const stavel_model::music::TimeSignature& time);

/// The group a one-note hook group at `position` takes its context from: the nearer of the phrases just before
/// and just after it (hook groups passed over) that is unfanned, on the same staves, uses every level it uses,
/// has the stem direction asked for (`Mixed` accepts any) and lies within one contextual beat; on equal gaps the
/// one before. Absent for any other group.
[[nodiscard]] std::optional<std::size_t> nearest_compatible_beam_context(
    std::span<const BeamContextDescriptor> descriptors, std::size_t position,
    const stavel_model::music::TimeSignature& time, GroupStemDirection stem_direction);

}  // namespace stavel_layout::beams
