// Counts the allocations made on the calling thread, so that a test can show a stretch of code allocates nothing.
#pragma once

#include <cstdint>

namespace kavlo_isolation_test {

[[nodiscard]] std::uint64_t thread_allocations();

}  // namespace kavlo_isolation_test
