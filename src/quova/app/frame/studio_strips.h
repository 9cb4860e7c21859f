// The studio lanes' join to the application: the open session's lane source, the large-data retirement of
// replaced lane inputs, and forgetting a closed document's inputs.
#pragma once

#include <functional>
#include <vector>

#include "quova/app/support/retirement.h"

namespace quova_app_frame {

struct NativeApp;

/// Asks for the lane strips the studio needs this frame.
void request_lane_strips(NativeApp& app, std::function<void()> repaint);

/// The open document is being replaced: the lane inputs and the strip source are forgotten, and the lane view
/// leaves: dropped without a window, retired when the lane retirement takes it, else marked for rebuilding.
/// Replaced lane inputs join `batch`.
void release_lane_views(NativeApp& app, std::vector<quova_app_support::retirement::RetiredLargeValue>& batch);

/// The lanes of a newly installed document are asked for at the current zoom; the lane inputs this replaced join
/// `batch`, and a lane view still showing is marked for rebuilding.
void request_lanes_for_document(NativeApp& app, std::vector<quova_app_support::retirement::RetiredLargeValue>& batch);

/// The installed lanes answer the newest request, are fully uploaded and hold every column the view shows:
/// what a screenshot of the studio waits for.
[[nodiscard]] bool lanes_show_the_view(const NativeApp& app);

/// The studio is in front and its lanes are on their way: the session has a compiled score for them and no
/// notice stands in their place. A screenshot then waits for them as it waits for the first page.
[[nodiscard]] bool studio_lanes_due(const NativeApp& app);

}  // namespace quova_app_frame
