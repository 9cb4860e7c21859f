#include "quova/app/views/window_fit.h"

#include <algorithm>

namespace quova_app_views {

namespace {

/// The start of a span of this length on the axis, moved back only as far as it must to end within [low, high].
float fitted_start(float start, float length, float low, float high) {
    return std::max(std::min(start, high - length), low);
}

}  // namespace

void keep_window_within(gui::Context& ctx, gui::Id id, gui::Rect room) {
    const auto placed = ctx.memory().area_rect(id);
    if (!placed) {
        return;
    }
    const gui::Vec2 size = placed->size();
    const gui::Vec2 start{fitted_start(placed->min.x, size.x, room.left(), room.right()),
                          fitted_start(placed->min.y, size.y, room.top(), room.bottom())};
    if (start.x != placed->min.x || start.y != placed->min.y) {
        ctx.memory().set_area_rect(id, gui::Rect::from_min_size(start, size));
        ctx.request_repaint();
    }
}

}  // namespace quova_app_views
