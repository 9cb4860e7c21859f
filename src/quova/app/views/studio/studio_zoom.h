// The studio timeline's seven zoom buckets around 100 %: setting one while the centre of the view stays in place,
// the bucket at which every part fits the height, and the canvas's zoom menu.
#pragma once

#include <cstdint>

#include "gui/ui.h"
#include "quova/app/shell/state.h"
#include "quova/app/views/studio/lane_view.h"

namespace quova_app_views_studio {

inline constexpr int kStudioZoomBuckets = 7;
inline constexpr int kActualSizeBucket = 2;

/// The bucket of a zoom value: 2 is 48, each bucket 1.25 times the one below; 2 for NaN, 0 for none.
[[nodiscard]] std::uint8_t studio_zoom_bucket_of(float zoom);
/// 48 × 1.25^(b − 2), within 12 to 384; 48 when not finite.
[[nodiscard]] float bucket_zoom(int bucket);
/// 100 × 1.25^(b − 2).
[[nodiscard]] double bucket_percent(int bucket);

/// Sets the zoom to a bucket; with lanes installed, the position at the view's centre is kept there once the
/// new bucket's lanes arrive, and following the playhead pauses.
void set_bucket(quova_app_shell::ShellState& shell, const LaneViewState* lanes, int bucket);
/// The larger of buckets 2 and 1 at which every lane fits `body_height`, else 0.
[[nodiscard]] int fit_bucket(const quova_app_shell::StudioViewState& view, const LaneViewState& lanes,
                             float body_height);

/// The body of the canvas's context menu.
void zoom_context_menu(gui::Ui& menu, quova_app_shell::ShellState& shell, const LaneViewState* lanes,
                       float body_height);

}  // namespace quova_app_views_studio
