// Turns a frame's shapes into anti-aliased triangles, merged into as few meshes (draw calls) as possible.
#pragma once

#include <vector>

#include "gui/context.h"
#include "gui/shape.h"

namespace gui {

struct TessellationOptions {
    /// Fade edges over one physical pixel so that shapes are smooth at any scale.
    bool feathering = true;
    /// Snap one-pixel lines and rectangle edges to physical pixels.
    bool round_to_pixels = true;
};

/// Tessellates shapes in order; consecutive shapes with the same texture and clip rectangle share a mesh.
std::vector<ClippedMesh> tessellate_shapes(const std::vector<ClippedShape>& shapes, float pixels_per_point,
                                           std::array<std::size_t, 2> atlas_size, TessellationOptions options = {});

/// Tessellates one shape into a mesh (appending); rows of text outside `clip` are left out.
void tessellate_shape(const Shape& shape, float pixels_per_point, std::array<std::size_t, 2> atlas_size,
                      const TessellationOptions& options, Mesh& out, Rect clip = Rect::everything());

}  // namespace gui
