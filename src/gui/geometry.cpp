/*
 * Maps alignments to coordinates, one axis at a time, to read or place anchors.
 */
#include "gui/geometry.h"

namespace gui {

namespace {
float along(Align a, float lo, float hi) {
    switch (a) {
        case Align::Min:
            return lo;
        case Align::Center:
            return (lo + hi) * 0.5f;
        case Align::Max:
            return hi;
    }
    return lo;
}
}  // namespace

Vec2 Rect::anchor(Align2 a) const {
    return {along(a.x, min.x, max.x), along(a.y, min.y, max.y)};
}

Rect Rect::from_anchor(Vec2 pos, Align2 anchor, Vec2 size) {
    // The anchor's offset within the size is subtracted: CenterBottom at (100, 50) with size 40x20
    // gives min (80, 30).
    Vec2 min{pos.x - along(anchor.x, 0, size.x), pos.y - along(anchor.y, 0, size.y)};
    return from_min_size(min, size);
}

}  // namespace gui
