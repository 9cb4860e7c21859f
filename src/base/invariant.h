// The one exception type: thrown only when an invariant of the program itself is broken, never for bad input.
// Every thread entry and job catches it (and std::bad_alloc) and ends as that job's failure.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace base {

class InvariantViolation : public std::logic_error {
  public:
    explicit InvariantViolation(const std::string& what) : std::logic_error(what) {}
};

/// Throws `InvariantViolation` naming the broken rule and where it was checked.
[[noreturn]] void invariant_failed(std::string_view rule, std::source_location where = std::source_location::current());

/// Checks a rule that holds in every correct run.
inline void invariant(bool holds, std::string_view rule, std::source_location where = std::source_location::current()) {
    if (!holds) [[unlikely]] {
        invariant_failed(rule, where);
    }
}

}  // namespace base
