// View ▸ Zoom In, Zoom Out and Actual Size: the score page zooms by a factor of 1.2 within a quarter and four
// times its size and leaves its fit mode for a manual zoom; the studio timeline steps through seven zoom
// buckets around 48 points a beat.
#pragma once

#include <cstdint>

#include "quova/app/frame/native_app.h"

namespace quova_app_frame {

enum class ZoomStep : std::uint8_t { Out, In, Reset };

/// The page zoom after a step: × 1.2 or × 1/1.2 within 0.25 to 4, and 1 for Reset or a value that is no number.
[[nodiscard]] float zoomed_page_factor(float current, ZoomStep step);
/// The studio's zoom bucket (0 to 6) of a horizontal scale in points per beat; 2 is 48 points a beat.
[[nodiscard]] int studio_zoom_bucket(float scale);
[[nodiscard]] int zoomed_studio_bucket(float scale, ZoomStep step);
/// The scale of a bucket: 48 × 1.25^(bucket − 2), within 12 to 384.
[[nodiscard]] float studio_bucket_scale(int bucket);

/// Zooms the score page when it is in front, else the studio timeline; a page zoom is saved in score_view.json.
void zoom_active_view(NativeApp& app, ZoomStep step);

}  // namespace quova_app_frame
