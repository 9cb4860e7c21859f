// How much longer a test waits for work it measures in wall time when the program is built with a sanitizer.
#pragma once

namespace test_support {

/// A plug-in worker is a copy of the whole application: built with the address or thread sanitizer it takes tens
/// of seconds to start and prepare even on an idle machine, and several times as long on one busy with builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 5;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

}  // namespace test_support
