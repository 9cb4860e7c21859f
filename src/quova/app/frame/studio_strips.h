// The studio lanes' join to the application: the open session's lane source, the large-data retirement of
// replaced lane inputs, and forgetting a closed document's inputs.
#pragma once

#include <functional>

namespace quova_app_frame {

struct NativeApp;

/// Asks for the lane strips the studio needs this frame.
void request_lane_strips(NativeApp& app, std::function<void()> repaint);

/// The installed lanes answer the newest request, are fully uploaded and hold every column the view shows:
/// what a screenshot of the studio waits for.
[[nodiscard]] bool lanes_show_the_view(const NativeApp& app);

}  // namespace quova_app_frame
