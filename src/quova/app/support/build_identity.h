// The line by which a parent process confirms that a child is the same build of the program.
#pragma once

#include <string>
#include <string_view>

namespace quova_app_support {

/// "quova-worker-identity:v2:{version}:{profile}:{system}:{processor}:{build hash}", without a newline. The
/// build hash is the start of the SHA-256 of the running executable, so it changes with every build.
[[nodiscard]] std::string worker_build_identity();

/// The package version of this build, "0.7.1-beta.1".
[[nodiscard]] std::string_view package_version();

}  // namespace quova_app_support
