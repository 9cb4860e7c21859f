// The records of a structured "teacher" reply (observations, suggested actions, an optional source change) and
// the check a proposed source change must pass before the score session applies it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace quova_llm::teacher {

struct TeacherObservation {
    std::string severity;  // "info", "suggestion" or "warning"
    std::string message;
    std::vector<std::string> tags;        // "voice leading"
    std::optional<std::string> location;  // "M. 6-8"
};

struct TeacherAction {
    std::string title;
    std::string detail;
    std::optional<std::string> location;
};

struct WholeDocument {
    friend bool operator==(const WholeDocument&, const WholeDocument&) = default;
};
/// Byte offsets into the source, end exclusive.
struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
using SourceTarget = std::variant<WholeDocument, ByteRange>;

struct EmptyReplacement {
    friend bool operator==(const EmptyReplacement&, const EmptyReplacement&) = default;
};
struct InvalidRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const InvalidRange&, const InvalidRange&) = default;
};
using SourceChangeError = std::variant<EmptyReplacement, InvalidRange>;

struct SourceChange {
    SourceTarget target;
    std::string text;  // the replacement
    std::string rationale;
    std::uint64_t expected_source_revision = 0;

    /// A blank replacement or an empty or reversed range is refused; applying it is the score session's.
    [[nodiscard]] base::Result<void, SourceChangeError> validate() const;
};

struct TeacherResponse {
    std::string summary;
    std::vector<TeacherObservation> observations;
    std::vector<TeacherAction> actions;
    std::optional<SourceChange> source_change;
    std::vector<std::string> follow_up_questions;
};

}  // namespace quova_llm::teacher
