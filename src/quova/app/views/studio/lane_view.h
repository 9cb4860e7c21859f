// The installed studio lanes and the pure geometry the timeline works with: which measure columns the viewport
// shows, which window to ask the strip service for and when a new one is due, the ruler's marks, the rows of the
// lanes with their crops, and painting the lanes with their gutters and the playhead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/painter.h"
#include "gui/texture.h"
#include "quova/app/shell/studio_view.h"
#include "quova/app/views/studio/strip_set.h"
#include "quova/render/column_grid.h"

namespace quova_app_views_studio {

inline constexpr float kMinLaneRowHeight = 96;
inline constexpr float kLaneRowGap = 12;
inline constexpr std::uint32_t kMinRequestMargin = 8;

/// One uploaded measure slice.
struct LaneTexture {
    std::size_t measure_index = 0;
    float width = 0;          ///< display width, pixels
    std::uint64_t bytes = 0;  ///< accounted: its pixels and the texture's record
    gui::TextureHandle texture;
};

struct LaneTextures {
    std::string key;
    std::string name;
    /// The General MIDI program name the score gives the lane.
    std::optional<std::string> instrument_label;
    std::vector<LaneTexture> textures;  ///< in measure order
    double content_height = 0;
    double band_top = 0;
    double band_bottom = 0;
};

/// A delivered strip set as textures, with the grid it lays out on.
struct LaneViewState {
    std::vector<LaneTextures> lanes;
    quova_render::ColumnGrid grid;
    std::vector<LaneError> errors;
    std::uint64_t revision = 0;
    std::uint64_t gpu_bytes = 0;
    std::uint8_t bucket = 0;
    std::pair<std::uint32_t, std::uint32_t> window{0, 0};
    bool stale = false;  ///< from a source that has since changed
};

/// Columns [first, end) that intersect the viewport.
[[nodiscard]] std::pair<std::size_t, std::size_t> visible_column_range(const quova_render::ColumnGrid& grid,
                                                                       float scroll_x, float width);
/// The visible columns and as many again each side (at least 8), clamped to the grid; inclusive.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> request_window(const quova_render::ColumnGrid& grid,
                                                                     float scroll_x, float width);
/// Whether the view shows any of the requested window's outer quarter on a side that does not end the score.
[[nodiscard]] bool window_needs_request(std::pair<std::uint32_t, std::uint32_t> window,
                                        const quova_render::ColumnGrid& grid, float scroll_x, float width);

struct RulerMark {
    float x = 0;
    std::string label;  ///< the measure's number as the page prints it; from 1 where the score gives none
};
[[nodiscard]] std::vector<RulerMark> visible_ruler_marks(const quova_render::ColumnGrid& grid, float scroll_x,
                                                         float width, float overscan);

/// One crop factor per lane from the studio view's stored crops; 1 where none is stored.
[[nodiscard]] std::vector<float> lane_crops(const LaneViewState& state, const quova_app_shell::StudioViewState& view);

struct LaneRow {
    float top = 0;  ///< relative to the lanes area, the vertical scroll already subtracted
    float height = 0;
};
[[nodiscard]] std::vector<LaneRow> lane_row_layout(const LaneViewState& state, const std::vector<float>& crops,
                                                   float vertical_scroll);
[[nodiscard]] float total_lanes_height_px(const LaneViewState& state, const std::vector<float>& crops);

/// Paints the rows, their measure images, the gutters and the playhead; gives every laid-out row's rectangle.
std::vector<gui::Rect> paint_lanes(gui::Painter& painter, const gui::Rect& area, const LaneViewState& state,
                                   const std::vector<float>& crops, float scroll_x, float vertical_scroll,
                                   double playhead_qstamp);

}  // namespace quova_app_views_studio
