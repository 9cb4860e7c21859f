// The application object's support block: the services that take work off the UI thread.
#pragma once

#include <memory>

#include "quova/app/support/retirement.h"

namespace quova_app_frame {

struct SupportState {
    std::unique_ptr<quova_app_support::retirement::LargeDataRetirement> retirement;
};

}  // namespace quova_app_frame
