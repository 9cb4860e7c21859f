// The paint work of a layout sorted by lane and measure column, built once: which scene paints and which placed
// elements each column must look at, and which kinds of ink each lane's scene already draws. A placed element whose
// kind the lane's scene draws is "migrated" and is not drawn again from its placed record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/result/layout_score.h"

namespace stavel_paint::font {
class FontContext;
}

namespace stavel_paint::paint {

/// Ascending item indices per measure column. Items that belong to every column are kept once.
class MeasureLists {
  public:
    explicit MeasureLists(std::size_t measure_count = 0) : by_measure_(measure_count) {}

    [[nodiscard]] std::size_t measure_count() const { return by_measure_.size(); }
    /// The items of one column, ascending: its own and those of every column.
    [[nodiscard]] std::vector<std::size_t> items(std::size_t measure) const;

    void push(std::size_t measure, std::size_t item) { by_measure_[measure].push_back(item); }
    void push_everywhere(std::size_t item) { everywhere_.push_back(item); }

  private:
    std::vector<std::vector<std::size_t>> by_measure_;
    std::vector<std::size_t> everywhere_;
};

/// The first six score components of scene owners, as bits of a staff's entry in `staff_components`.
enum class StaffComponentBit : std::uint8_t {
    Rest = 1u << 0,
    Clef = 1u << 1,
    KeySignature = 1u << 2,
    TimeSignature = 1u << 3,
    Tempo = 1u << 4,
    MeasureStyle = 1u << 5,
};

/// What one lane's scene draws and which work each of its columns takes.
struct LanePaintWork {
    MeasureLists scene_by_measure;     ///< paint primitive indices
    MeasureLists semantic_by_measure;  ///< placed element indices; empty unless built with the placed elements
    std::vector<std::uint8_t> staff_components;  ///< per staff of the lane, `StaffComponentBit`s
    std::uint32_t scene_classes = 0;             ///< bit c: the scene holds an object of class c
    bool staff_lines_in_scene = false;
    bool part_symbol_in_scene = false;  ///< a part's own brace or bracket
};

/// Facts about the scene of a lane and of the whole layout that decide what placed elements still need drawing.
struct LaneSceneFacts {
    std::vector<std::uint8_t> staff_components;
    std::uint32_t scene_classes = 0;
    bool staff_lines_in_scene = false;
    bool part_symbol_in_scene = false;
    bool group_marks_in_scene = false;  ///< any lane's scene draws a part-group symbol or a group barline
};

/// The facts of one lane, by a scan of every scene object.
[[nodiscard]] LaneSceneFacts lane_scene_facts(const stavel_layout::LayoutScore& layout, std::size_t lane);

struct PaintWorkIndex {
    std::vector<LanePaintWork> lanes;  ///< one per layout lane
    bool group_marks_in_scene = false;

    /// Sorts the layout's work; `include_semantic` also sorts the placed elements that are not migrated.
    [[nodiscard]] static PaintWorkIndex build(const stavel_layout::LayoutScore& layout, const font::FontContext& font,
                                              bool include_semantic);
};

/// Pushes the value into the list of every measure whose [x, x + width] meets [low, high] (edges included); into
/// the home measure's list when it meets none; into every list when the range is absent, not finite or reversed.
/// The measures are left to right.
void push_to_intersecting_measures(MeasureLists& lists, std::span<const stavel_layout::LayoutMeasure> measures,
                                   std::optional<std::pair<double, double>> range, std::optional<std::size_t> home,
                                   std::size_t value);

/// Whether the lane's scene already draws an element of this kind on this staff.
[[nodiscard]] bool semantic_is_migrated_with(const stavel_layout::placed::PlacedKind& kind, std::uint8_t staff,
                                             std::size_t lane, std::span<const std::uint8_t> staff_components,
                                             std::uint32_t scene_classes, bool part_symbol_in_scene,
                                             std::span<const stavel_layout::lanes::LayoutPartGroup> part_groups);

/// The x range of a note's ink: head, ledger lines, accidental and dots. None for other elements and when a glyph
/// the ink needs is missing or a box is unusable.
[[nodiscard]] std::optional<std::pair<double, double>> notehead_ink_x_bounds(
    const font::FontContext& font, const stavel_layout::placed::PlacedElement& element);

}  // namespace stavel_paint::paint
