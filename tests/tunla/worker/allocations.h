// Counts every allocation of the program, so that a test can show a stretch of code allocates nothing.
#pragma once

#include <cstdint>

namespace tunla_test {

[[nodiscard]] uint64_t allocations();

}  // namespace tunla_test
