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

#include "stavel/core/measure_geometry.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/result/highlight_index.h"
#include "stavel/layout/scene/scene.h"
#include "stavel/model/ratio.h"

namespace stavel_layout {

using Ratio = stavel_model::ratio::Ratio;
using scene::ObjectId;
using shape::SharedList;

struct LayoutPage {
    double y_offset = 0.0;  ///< subtracted from page y when drawing and highlighting
    double height = 0.0;
};

struct LayoutSystem {
    std::uint32_t index = 0;
    std::uint32_t page = 0;
    double x_origin = 0.0;  ///< where the system's content starts in layout coordinates
    double y_origin = 0.0;
    double page_x = 0.0;  ///< where the system stands on its page
    double page_y = 0.0;
};

/// One time column of a measure.
struct Segment {
    Ratio time;
    double x = 0.0;           ///< from the measure's x
    double width = 0.0;       ///< the gap after the column
    double ink_width = 0.0;   ///< the ink width of the column's tick
    double tick_width = 0.0;  ///< the width of the column's tick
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

    /// The segment at exactly this time, if any.
    [[nodiscard]] const Segment* segment_at(const Ratio& time) const;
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

enum class PageTextKind : std::uint8_t { Header, PageNumber, Footer, Credit };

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
    PageTextKind kind = PageTextKind::Header;
};

/// Sorts page texts stably by (page, kind, source).
void sort_page_texts(std::vector<PageTextObject>& texts);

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
    std::variant<NoParts, NoMeasures, InconsistentTimings, InvalidHorizontalOptions, PartIndexOutOfRange> kind;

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

class LayoutScore {
  public:
    std::vector<LayoutMeasure> measures;
    std::vector<LayoutSystem> systems;
    std::shared_ptr<const std::vector<SystemOpeningLayout>> system_openings;  ///< one per system
    std::vector<LayoutPage> pages;
    std::vector<SystemStaffPlacement> staff_placements;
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
