#include "gui/tiles/tree.h"

namespace gui {

std::string container_kind_name(const Container& c) {
    if (std::holds_alternative<Tabs>(c)) {
        return "Tabs";
    }
    if (auto l = std::get_if<Linear>(&c)) {
        return l->dir == LinearDir::Horizontal ? "Horizontal" : "Vertical";
    }
    return "Grid";
}

std::vector<TileId> container_children(const Container& c) {
    if (auto t = std::get_if<Tabs>(&c)) {
        return t->children;
    }
    if (auto l = std::get_if<Linear>(&c)) {
        return l->children;
    }
    std::vector<TileId> out;
    for (const auto& cell : std::get<Grid>(c).children) {
        if (cell) {
            out.push_back(*cell);
        }
    }
    return out;
}

}  // namespace gui
