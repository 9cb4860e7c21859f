// The application object's support block: the services that take work off the UI thread.
#pragma once

namespace quova_app_frame {

struct SupportState {};

}  // namespace quova_app_frame
