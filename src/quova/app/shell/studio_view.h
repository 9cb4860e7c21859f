// The studio timeline's view state kept in the shell: row heights, lane crops and the vertical scroll.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quova_app_shell {

struct ShellState;

struct StudioViewState {
    std::vector<std::pair<std::string, float>> row_heights;
    std::vector<std::pair<std::string, float>> lane_crops;
    float vertical_scroll_px = 0;
    /// The studio timeline's horizontal scale in points per beat.
    float scale = 48;
    /// Horizontal scroll of the lanes on their shared column axis, pixels.
    float scroll_x = 0;
    /// The timeline's width, written every frame.
    float viewport_width_px = 0;
    /// A measure column to bring into view, taken by the timeline in its next frame.
    std::optional<std::size_t> pending_measure_reveal;
    /// The reveal was just asked for: the centre switches to the timeline once, in the next frame.
    bool reveal_shows_studio = false;
    /// The score position (quarter notes) kept this far (pixels) from the left edge when the lanes re-scale.
    std::optional<std::pair<double, float>> scroll_anchor;
};

/// A short-lived handle with write access to the whole shell for the studio view's setters.
class StudioViewMut {
  public:
    explicit StudioViewMut(ShellState& s) : s_(s) {}
    /// Heights are 48 to 220 points; a height that is no number stands for 64.
    void set_part_row_height(std::string key, float height);
    /// Crops are 0.25 to 1; 1 is the default and is not stored for a lane without an entry.
    void set_lane_row_crop(std::string_view key, float crop);
    void set_vertical_scroll_px(float px);

  private:
    ShellState& s_;
};

}  // namespace quova_app_shell
