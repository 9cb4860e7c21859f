// Layers of a frame: the background and the floating areas above it, in paint order.
#pragma once

#include "gui/id.h"

namespace gui {

/// The paint order of floating layers: later orders lie on top.
enum class Order : std::uint8_t { Background, Middle, Foreground, Tooltip, Debug };

/// A layer of the frame: an order and an id within it (a window, a popup, the background).
struct LayerId {
    Order order = Order::Background;
    Id id;
    static LayerId background() { return {Order::Background, Id::of("background")}; }
    static LayerId debug() { return {Order::Debug, Id::of("debug")}; }
    auto operator<=>(const LayerId&) const = default;
};

}  // namespace gui
