// The line by which a parent process confirms that a child is the same build of the program.
#pragma once

#include <string>

namespace quova_app_support {

/// "quova-worker-identity:v2:{version}:{profile}:{system}:{processor}:{build hash}", without a newline. The
/// build hash is the start of the SHA-256 of the running executable, so it changes with every build.
[[nodiscard]] std::string worker_build_identity();

}  // namespace quova_app_support
