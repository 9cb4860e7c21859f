// A finished layout: pages, systems, measures with their time columns, where every staff stands in every system and
// whether it shows, lanes and part groups, the engraving scene with its highlight index, the page texts and the
// identity of the font context it was made with. The layout driver builds it; it is immutable afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "stavel/core/measure_geometry.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/result/highlight_index.h"
#include "stavel/layout/scene/scene.h"
#include "stavel/layout/spacing/horizontal_options.h"
#include "stavel/layout/style/layout_profile.h"
#include "stavel/model/ratio.h"
#include "stavel/model/score.h"

namespace stavel_layout {

using Ratio = stavel_model::ratio::Ratio;
using scene::ObjectId;
using shape::SharedList;

struct LayoutPage {
    double y_offset = 0.0;  ///< the page's top in the space all pages share; subtracted when drawing a page
    double height = 0.0;
    std::uint32_t index = 0;
    std::uint32_t first_system = 0;
    std::uint32_t end_system = 0;  ///< one past the page's last system
    double natural_height = 0.0;   ///< what the page's systems need with the nominal gap between them
    double system_gap = 0.0;       ///< the least distance between the staves of two systems on this page
};

struct LayoutSystem {
    std::uint32_t index = 0;
    std::uint32_t page = 0;
    double x_origin = 0.0;  ///< where the system's first measure starts on the continuous line of measures
    double y_origin = 0.0;  ///< the top of the system's ink in its own coordinates
    double page_x = 0.0;    ///< where the system stands on its page
    double page_y = 0.0;    ///< where the top of its ink stands in the space all pages share
    std::uint32_t first_measure = 0;
    std::uint32_t end_measure = 0;  ///< one past its last measure
    double x_end = 0.0;             ///< the end of its last measure on the continuous line
    double bottom = 0.0;            ///< the bottom of its ink in its own coordinates
    double height = 0.0;            ///< from the top to the bottom of its ink
};

/// One time column of a measure.
struct Segment {
    Ratio time;
    double x = 0.0;           ///< from the measure's x
    double width = 0.0;       ///< the gap after the column
    double ink_width = 0.0;   ///< the ink width of the column's tick
    double tick_width = 0.0;  ///< the width of the column's tick
};

/// A barline written inside a measure of one part, standing in the room spacing keeps for it before the first column
/// at or after its time: its x lies `before` ahead of that column's x, or of the content end where no column follows.
struct InnerBarline {
    Ratio time;
    std::uint32_t part = 0;
    double before = 0.0;
};

struct LayoutMeasure {
    std::vector<Segment> segments;  ///< in time order, no two with the same time
    std::uint32_t index = 0;
    double x = 0.0;
    double width = 0.0;
    double qstamp_start = 0.0;  ///< the measure's time range in quarter-note stamps
    double qstamp_end = 0.0;
    double ms_start = 0.0;  ///< the measure's time range in milliseconds
    double ms_end = 0.0;
    double content_x_start = 0.0;
    double content_x_end = 0.0;
    std::uint32_t system = 0;
    /// Score times and their x relative to the measure, ascending by time: what converts any time inside the
    /// measure to an x.
    std::vector<std::pair<Ratio, double>> anchors;
    /// The clef, key and time changes inside the measure: their times and widths.
    std::vector<std::pair<Ratio, double>> attribute_widths;
    std::string number;     ///< the measure's number text as written
    bool implicit = false;  ///< a pickup or other measure that does not count in numbering
    double x_in_system = 0.0;
    /// The barlines written inside the measure, by time and part.
    std::vector<InnerBarline> inner_barlines;

    /// The segment at exactly this time, if any.
    [[nodiscard]] const Segment* segment_at(const Ratio& time) const;
    /// Where the part's barline written at this time stands, from the measure's x; none for a barline spacing made no
    /// room for.
    [[nodiscard]] std::optional<double> inner_barline_x(std::uint32_t part, const Ratio& time) const;
};

struct SystemStaffPlacement {
    std::uint32_t system = 0;
    std::uint32_t lane = 0;
    double staff_y = 0.0;       ///< the staff's y in the system
    double staff_lane_y = 0.0;  ///< the staff's y within its lane
    std::uint8_t staff = 0;     ///< the staff within the lane
    bool visible = true;
    double scale = 1.0;
    double staff_height = 0.0;  ///< top line to bottom line
    bool spaced = true;
};

enum class StaffGapKind : std::uint8_t { WithinPart = 0, Grouped = 1, BetweenParts = 2 };

/// One decision on the gap between two vertically adjacent spaced staves of a system.
struct StaffGapRecord {
    std::optional<double> part_gap_limit;  ///< the cap of a gap within one part
    std::optional<double> skyline_gap;     ///< what the ink of the two staves demanded, when it was compared
    std::uint32_t system = 0;
    std::uint32_t upper_lane = 0;
    std::uint32_t lower_lane = 0;
    double style_gap = 0.0;
    StaffGapKind gap_kind = StaffGapKind::WithinPart;
    std::uint8_t upper_staff = 0;
    std::uint8_t lower_staff = 0;
};

struct StaffMeasureVisibility {
    std::uint32_t system = 0;
    std::uint32_t lane = 0;
    std::uint32_t measure = 0;
    std::uint8_t staff = 0;
    bool visible = true;
};

/// How one system was cast off, and the layout of its opening before the first measure; the layout driver's.
struct SystemCastingOff;
struct SystemOpeningLayout;

/// What a page text is; page texts sort by it after their page, titles first and page numbers last.
enum class PageTextKind : std::uint8_t {
    Title = 0,
    Subtitle = 1,
    Composer = 2,
    Lyricist = 3,
    Credit = 4,
    Header = 5,
    Footer = 6,
    Rights = 7,
    PageNumber = 8,
};

struct PagePaintPrimitive {
    scene::PaintGeometry geometry;
    std::optional<scene::Rgba> colour;
    scene::PaintLayer layer{};
};

/// A text placed on a page outside the systems.
struct PageTextObject {
    scene::SourceId source;
    SharedList<PagePaintPrimitive> primitives;
    std::uint32_t page = 0;
    shape::Bounds bounds;  ///< in the space all pages share
    PageTextKind kind = PageTextKind::Header;
};

/// Sorts page texts stably by (page, kind, source).
void sort_page_texts(std::vector<PageTextObject>& texts);

/// The most notes that may start at one time on one staff: far more than any chord, cluster or divisi holds
/// (a cluster of every key of a piano is 88), and few enough that their heads can all be placed against each
/// other.
inline constexpr std::uint64_t kMostNotesAtOnce = 256;

/// The most characters one lyric may hold: every glyph is set with its own outline, so a lyric costs memory in
/// step with its length, and no sung syllable, word or even verse comes near this.
inline constexpr std::uint64_t kLongestLyric = 4096;
/// Why a layout run failed.
struct LayoutError {
    struct NoParts {};
    struct NoMeasures {};
    struct InconsistentTimings {
        std::string detail;
    };
    struct InvalidHorizontalOptions {
        std::string debug_text;  ///< the debug form of the horizontal options error
    };
    struct PartIndexOutOfRange {
        std::uint64_t index = 0;
        std::uint64_t count = 0;
    };
    /// More notes start at one time on one staff than can be set: every head there meets every other, so the
    /// cost of placing and checking them grows with the square of their number.
    struct CrowdedOnset {
        std::string measure;  ///< the measure's number text
        std::uint64_t part = 0;
        std::uint64_t staff = 0;
        std::uint64_t notes = 0;
    };
    /// A lyric longer than can be set.
    struct OverlongLyric {
        std::string measure;  ///< the measure's number text
        std::uint64_t part = 0;
        std::uint64_t characters = 0;
    };
    std::variant<NoParts, NoMeasures, InconsistentTimings, InvalidHorizontalOptions, PartIndexOutOfRange, CrowdedOnset,
                 OverlongLyric>
        kind;

    [[nodiscard]] std::string message() const;
};

/// What a view needs to highlight one object.
struct HighlightGeometry {
    collision::ObjectOwner owner;
    const shape::EngravingShape* shape = nullptr;  ///< the object's shape or clearance shape, owned by the layout
    ObjectId id = 0;
    std::uint32_t page = 0;
    shape::Bounds bounds;
    /// Lane offset; system coordinates; page coordinates; page coordinates less the page's offset.
    std::array<shape::ShapeTransform, 4> translations{};
    bool visible = true;
};

class LayoutScore;

/// Walks the objects of one source, yielding the geometry of each object that has one.
class HighlightGeometryIter {
  public:
    HighlightGeometryIter(const LayoutScore& layout, std::span<const ObjectId> ids, bool clearance_shape)
        : layout_(&layout), ids_(ids), clearance_shape_(clearance_shape) {}
    [[nodiscard]] std::optional<HighlightGeometry> next();

  private:
    const LayoutScore* layout_;
    std::span<const ObjectId> ids_;
    std::size_t at_ = 0;
    bool clearance_shape_ = false;
};

namespace style {
struct LayoutStyle;
}

class LayoutScore {
  public:
    /// The one way into engraving: the score, or one part of it, laid out into systems and, unless the profile
    /// asks for continuous layout, pages.
    [[nodiscard]] static base::Result<LayoutScore, LayoutError> layout_with_metrics_horizontal_options_and_profile(
        const stavel_model::score::Score& score, const style::LayoutStyle& style,
        const metrics::EngravingMetrics& metrics, const spacing::HorizontalLayoutOptions& options,
        const style::LayoutProfile& profile);

    style::LayoutProfile profile;
    std::vector<LayoutMeasure> measures;
    std::vector<LayoutSystem> systems;
    std::shared_ptr<const std::vector<SystemOpeningLayout>> system_openings;  ///< one per system
    std::vector<LayoutPage> pages;
    std::vector<SystemStaffPlacement> staff_placements;
    std::vector<StaffGapRecord> staff_gaps;  ///< every gap decision between two staves of a system
    std::shared_ptr<const std::vector<SystemCastingOff>> casting_off;  ///< one per system
    std::vector<StaffMeasureVisibility> measure_visibilities;
    std::vector<lanes::LayoutLane> lanes;  ///< one per part, in part order
    std::vector<lanes::LayoutPartGroup> part_groups;
    highlight::HighlightIndex highlight;
    scene::EngravingScene scene;
    SharedList<PageTextObject> page_texts;
    metrics::FontContextId font_context;
    double strip_width = 0.0;  ///< the width of the whole strip of measures
    double page_width = 0.0;
    double lanes_bottom = 0.0;  ///< the bottom of the last lane
    double total_height = 0.0;  ///< below the last page

    [[nodiscard]] std::optional<double> system_lane_y(std::uint32_t system, std::uint32_t lane) const;
    [[nodiscard]] std::optional<double> system_staff_lane_y(std::uint32_t system, std::uint32_t lane,
                                                            std::uint8_t staff) const;
    [[nodiscard]] bool system_staff_visible(std::uint32_t system, std::uint32_t lane, std::uint8_t staff) const;
    [[nodiscard]] bool staff_measure_visible(std::uint32_t system, std::uint32_t lane, std::uint8_t staff,
                                             std::uint32_t measure) const;
    [[nodiscard]] std::vector<stavel_core::grid::MeasureGeometry> measure_geometry() const;
    [[nodiscard]] HighlightGeometryIter highlight_geometry(const scene::SourceId& source, bool clearance_shape) const;
    [[nodiscard]] std::optional<HighlightGeometry> highlight_object_geometry(ObjectId id, bool clearance_shape) const;
};

}  // namespace stavel_layout
