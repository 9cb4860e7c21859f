// The lane on which the editor controller drops values of any type off the UI thread: state captures and the
// values they displace, pending opens, and part-instrument assignments taken out of the shell.
#pragma once

#include <memory>
#include <utility>

#include "quova/app/editors/retirement_lane.h"

namespace quova_app_editors {

/// One value of any type, owned alone; dropping it runs the value's destructor.
class RetiredValue {
  public:
    template <class U>
    [[nodiscard]] static RetiredValue box(U value) {
        return RetiredValue(new U(std::move(value)), [](void* held) { delete static_cast<U*>(held); });
    }

  private:
    using Deleter = void (*)(void*);
    RetiredValue(void* held, Deleter deleter) : held_(held, deleter) {}
    std::unique_ptr<void, Deleter> held_;
};

class MiscellaneousRetirement {
  public:
    MiscellaneousRetirement() : lane_("quova-plugin-state-retire", [](RetiredValue value) { (void)value; }) {}

    /// Boxes the value and hands it to the lane; the caller found the lane idle first.
    template <class U>
    void retire(U value) {
        lane_.submit(RetiredValue::box(std::move(value)));
    }

    [[nodiscard]] RetirementLane<RetiredValue>& lane() { return lane_; }
    [[nodiscard]] const RetirementLane<RetiredValue>& lane() const { return lane_; }

  private:
    RetirementLane<RetiredValue> lane_;
};

}  // namespace quova_app_editors
