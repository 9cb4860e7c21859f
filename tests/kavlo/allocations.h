// Counts the allocations made on the calling thread, so that a test can hold a real-time path to making none.
#pragma once

#include <cstddef>

namespace kavlo::testing {

/// Every operator new the calling thread has made since it started.
[[nodiscard]] std::size_t allocations_on_this_thread();

}  // namespace kavlo::testing
