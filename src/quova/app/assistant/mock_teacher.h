// The reply the offline mock teacher gives: a fixed proposal that replaces the whole source, so that the
// accepted-edit loop can be tried without a provider.
#pragma once

#include <cstdint>
#include <string>

#include "quova/llm/prompt/teacher.h"

namespace quova_app_assistant {

[[nodiscard]] quova_llm::teacher::TeacherResponse mock_teacher_response_for_source_revision(std::uint64_t revision,
                                                                                            std::string source);

/// The source the mock teacher proposes: every title line of the built-in demonstration score revised, any other
/// source as it is.
[[nodiscard]] std::string mock_teacher_source(std::string source);

}  // namespace quova_app_assistant
