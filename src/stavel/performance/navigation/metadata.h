// Everything a written score says about the order in which its measures are played, gathered from all parts once:
// measure lengths, repeat barlines, endings, segno and coda targets, jump and forward-repeat instructions, and
// which parts own which measures. Parts that disagree are reconciled and every inconsistency is reported; a bad
// score never fails here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "stavel/model/navigation.h"
#include "stavel/model/ratio.h"
#include "stavel/model/score.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/navigation/navigation_diagnostics.h"
#include "stavel/performance/navigation/play_order.h"

namespace stavel_performance::navigation {

using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;
using stavel_model::score::NavigationAction;

enum class NavigationFamily : std::uint8_t { DaCapo, DalSegno, ToCoda, Fine, ForwardRepeat };

/// "da-capo", "dal-segno", "to-coda", "fine" or "forward-repeat".
[[nodiscard]] std::string_view family_name(NavigationFamily family);

/// On which visits of its place an instruction may fire.
struct NavigationFilter {
    enum class Kind : std::uint8_t {
        Default,  ///< no filter written
        Passes,   ///< on the listed visits
        Invalid,  ///< a filter was written but cannot be read: never
    };
    Kind kind = Kind::Default;
    std::vector<std::uint32_t> passes;  ///< strictly increasing, positive

    friend bool operator==(const NavigationFilter&, const NavigationFilter&) = default;
};

/// One jump or forward-repeat instruction.
struct NavigationSpec {
    NavigationAction action;
    NavigationFilter filter;
    WrittenPosition position;
    std::uint32_t part = 0;
    std::uint32_t event = 0;  ///< the direction's index in its measure
    std::uint64_t action_index = 0;
    /// A forward repeat acts at its own measure, every other instruction at the boundary after it.
    std::uint32_t boundary = 0;
    NavigationFamily family = NavigationFamily::DaCapo;

    /// The instruction's identity, as the plan's navigation markers name it.
    [[nodiscard]] SourceId source() const;
};

/// One repeat barline at a boundary.
struct RepeatSpec {
    std::optional<std::uint32_t> implied_passes;  ///< for a backward repeat that closes an ending
    std::optional<std::uint16_t> times;
    std::uint32_t part = 0;
    std::optional<bool> after_jump;  ///< still taken after a da capo or dal segno

    friend constexpr bool operator==(const RepeatSpec&, const RepeatSpec&) = default;
};

/// One ending start or stop at a boundary.
struct EndingSpec {
    std::vector<std::uint32_t> numbers;  ///< sorted, distinct, positive
    std::uint32_t part = 0;
};

/// The measures `start` to `end - 1` played only on the passes `numbers`.
struct EndingSpan {
    std::vector<std::uint32_t> numbers;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

/// Endings whose closed ranges touch, taken together: the endings of one repeated passage.
struct EndingGroup {
    std::uint32_t start = 0;
    std::uint32_t end = 0;             ///< the latest end of its endings
    std::uint32_t largest_number = 0;  ///< the largest pass any of its endings names; 0 when none names one
};

/// The ending groups of the spans, by start.
[[nodiscard]] std::vector<EndingGroup> ending_groups(const std::vector<EndingSpan>& spans);

/// The index of the group whose closed range holds a boundary; none when no group holds it.
[[nodiscard]] std::optional<std::size_t> ending_group_at(const std::vector<EndingGroup>& groups,
                                                         std::uint32_t boundary);

/// A segno or coda sign.
struct NavigationTarget {
    WrittenPosition position;
    std::uint32_t part = 0;
    std::uint32_t measure = 0;  ///< where a jump to it continues

    friend constexpr bool operator==(const NavigationTarget&, const NavigationTarget&) = default;
};

/// What the signs of one family say when a jump names none of them.
struct TargetSummary {
    enum class Kind : std::uint8_t { None, Single, Several };
    Kind kind = Kind::None;
    std::optional<NavigationTarget> single;  ///< for `Single`: every target leads to its measure
};

struct NavigationMetadata {
    TargetSummary segno_summary;
    TargetSummary coda_summary;
    /// Per measure: the passes it is played on, when an ending covers it.
    std::vector<std::optional<std::vector<std::uint32_t>>> ending_numbers;
    std::vector<Ratio> measure_lengths;  ///< per measure, quarter notes
    std::vector<MeasureLane> lanes;
    std::vector<LaneRange> measure_lanes;
    std::vector<NavigationSpec> specs;
    std::map<std::uint32_t, RepeatSpec> forward_repeats;
    std::map<std::uint32_t, RepeatSpec> backward_repeats;
    std::map<std::uint32_t, std::vector<std::uint32_t>> start_specs;     ///< forward repeats, by measure
    std::map<std::uint32_t, std::vector<std::uint32_t>> boundary_specs;  ///< every other family, by boundary
    std::map<std::string, NavigationTarget> segno_targets;               ///< by normalized name
    std::map<std::string, NavigationTarget> coda_targets;
    std::vector<EndingSpan> ending_spans;  ///< in the order they were closed
    std::uint64_t index_entries = 0;
};

/// The metadata would need more index entries than the limit allows.
struct IndexEntriesOverflow {
    std::uint64_t total = 0;
};

/// Gathers the navigation facts. `bound` is the index-entry count the caller estimated; when `bounded`, a total
/// above `index_limit` is refused before the per-measure ending lists are built.
[[nodiscard]] base::Result<NavigationMetadata, IndexEntriesOverflow> collect_metadata(
    const stavel_model::score::Score& score, std::uint64_t bound, bool bounded, std::uint32_t index_limit,
    NavigationDiagnostics& diagnostics);

/// The latest end (offset plus rhythmic duration) of any event of a measure in any part; 0 when there is none.
[[nodiscard]] Ratio content_extent(const std::vector<stavel_model::score::Part>& parts, std::uint32_t measure);

/// The latest end of the notes and chords of a measure that start at or after `threshold`; none when none do.
[[nodiscard]] std::optional<Ratio> spilled_onset_extent(const std::vector<stavel_model::score::Part>& parts,
                                                        std::uint32_t measure, Ratio threshold);

/// Splits at space, tab, carriage return and line feed and joins the pieces with one space, as XML tokens are.
[[nodiscard]] std::string normalize_xml_token(std::string_view text);

/// The passes of a filter such as "1, 3"; none when a piece is empty, not a positive 32-bit number ("+" allowed).
[[nodiscard]] std::optional<std::vector<std::uint32_t>> normalize_navigation_filter(std::string_view text);

/// Adds a sign under its normalized name. A second sign of one name stays silent when it is the same sign in
/// another part; otherwise the one in the lower part, then the earlier measure, then the earlier tick is kept and
/// the duplicate reported.
void merge_navigation_target(std::map<std::string, NavigationTarget>& targets, TargetFamily family,
                             std::string_view name, const NavigationTarget& target, NavigationDiagnostics& diagnostics);

}  // namespace stavel_performance::navigation
