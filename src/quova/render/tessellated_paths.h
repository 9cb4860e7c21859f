// A page's filled paths as one indexed triangle mesh with a colour on every vertex, for drawing the page on the
// GPU. Curves are flattened within a tolerance and every path is filled by the non-zero rule; the mesh never
// grows past its byte budget.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "stavel/paint/export/display_list.h"

namespace quova_render {

/// One corner of a triangle: display-list units, and a colour in 0…1 that is not premultiplied.
struct ScoreVertex {
    std::array<float, 2> position{};
    std::array<float, 4> color{};
};
static_assert(sizeof(ScoreVertex) == 24, "the vertex layout the page shader reads");

/// Bytes a mesh is charged per vertex and per index.
inline constexpr std::uint64_t kMeshBytesPerVertex = 32;
inline constexpr std::uint64_t kMeshBytesPerIndex = 4;
inline constexpr std::uint64_t kMaxDisplayListCommands = 1'000'000;

struct TessellatedPaths {
    std::vector<ScoreVertex> vertices;
    std::vector<std::uint32_t> indices;  ///< three a triangle
    std::array<float, 4> view_box{};     ///< x, y, width, height

    /// The whole page in painting order, within `byte_limit`, curves flattened to within `tolerance`.
    [[nodiscard]] static base::Result<TessellatedPaths, std::string> from_display_list(
        const stavel_paint::exports::PathDisplayList& list, std::uint64_t byte_limit, float tolerance);
};

}  // namespace quova_render
