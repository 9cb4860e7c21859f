// Pages become pixels: a display list filled into a pixmap at the raster's effective scale, with no resampling.
#pragma once

#include "base/result.h"
#include "stavel/paint/draw/pixmap.h"
#include "stavel/paint/export/display_list.h"
#include "stavel/paint/paint_error.h"

namespace stavel_paint::exports {

/// Draws the list at E = `pixels_per_staff_space` × `output_scale` pixels per staff space, cropped to its view box
/// rounded to whole pixels. Uncovered pixels stay transparent.
[[nodiscard]] base::Result<draw::Pixmap, PaintError> rasterize_display_list(const PathDisplayList& list,
                                                                            const PageExportOptions& options);

}  // namespace stavel_paint::exports
