// The toolkit's bookkeeping of one frame, shared by its own containers and widgets (not part of the
// interface callers use).
#pragma once

#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "gui/context.h"

namespace gui {

struct WidgetRect {
    Id id;
    LayerId layer;
    Rect rect;  // interaction rectangle, clipped
    Sense sense;
    bool enabled = true;
};

struct FrameState {
    /// Widgets interacted with this frame, in order.
    std::vector<WidgetRect> widget_rects;
    std::unordered_map<Id, std::size_t> widget_index;
    std::vector<WidgetRecord> records;
    std::unordered_map<Id, std::size_t> record_index;
    std::vector<OutputEvent> events;
    /// Interactable rectangles of floating layers this frame.
    std::vector<std::pair<LayerId, Rect>> layer_rects;
    /// Widgets that take typed text: Enter and Space on them are text, not clicks.
    std::set<Id> text_input_ids;
    /// A modal shown this frame, with its layer.
    std::optional<LayerId> modal_layer;
    /// Tooltips already shown this frame (one per frame).
    bool tooltip_shown = false;
    /// A rectangle that the enclosing scroll area should bring into view (a text field's caret).
    std::optional<Rect> scroll_target;
    /// The sub-menus and menus shown this frame.
    std::set<Id> menus_shown;
};

}  // namespace gui
