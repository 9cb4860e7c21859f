/*
 * Turns a compile failure into one line of text and builds two of the failures from plain values.
 * The text depends on which alternative the variant holds; enumerator names come from the name
 * functions of the options and plan namespaces, and a tempo failure is worded by the tempo code.
 */
#include "stavel/performance/options/compile_error.h"

#include <string>

#include "base/overloaded.h"
#include "stavel/model/source_id.h"

namespace stavel_performance::options {

std::string PerformanceCompileError::message() const {
    // There is no catch-all lambda, so an alternative added to the variant does not build until it
    // gets its own text here.
    return std::visit(base::overloaded{
                          [](const compile_error::TempoMap& error) { return tempo::message(error.error); },
                          [](const compile_error::ExpansionLimitReached& error) {
                              // The name is a string_view, which has to become a std::string
                              // before + can join it. Occurrences with a value of 500 gives
                              // "expansion Occurrences limit 500 reached".
                              return "expansion " + std::string(limit_name(error.limit)) + " limit " +
                                     std::to_string(error.value) + " reached";
                          },
                          [](const compile_error::ExpansionLimitsMismatch& error) {
                              return "play-order expansion limits " + debug_text_of(error.play_order) +
                                     " do not match requested " + debug_text_of(error.requested);
                          },
                          [](const compile_error::PlanResourceLimit& error) {
                              // The last number is the whole size that was needed, not the
                              // surplus: a limit of 10 and a count of 12 end in "exceeded by 12".
                              return "plan " + std::string(resource_name(error.resource)) + " limit " +
                                     std::to_string(error.limit) + " exceeded by " + std::to_string(error.count);
                          },
                          [](const compile_error::ControllerLifecycle& error) {
                              return std::string(plan::pedal_name(error.pedal)) + " controller lifecycle " +
                                     std::string(plan::issue_name(error.issue)) + " at " +
                                     stavel_model::identity::debug_text_of(error.source);
                          },
                          [](const compile_error::PlanInvariantViolation& error) {
                              // The optional source stays out of the text; a caller that wants it
                              // reads it from the variant.
                              return "performance plan invariant " + std::string(invariant_name(error.invariant)) +
                                     " at " + std::to_string(error.index);
                          },
                          [](const compile_error::PlanAccountingOverflow& error) {
                              return "plan " + std::string(resource_name(error.resource)) + " accounting overflow";
                          },
                      },
                      value);
}

PerformanceCompileError resource_limit_error(PlanResource resource, std::uint32_t limit, std::uint64_t count) {
    // The braces follow the field order of the struct, count first, which is the reverse of the
    // parameter order.
    return {compile_error::PlanResourceLimit{count, limit, resource}};
}

PerformanceCompileError invariant_error(PlanInvariant invariant, std::uint32_t index, std::optional<SourceId> source) {
    return {compile_error::PlanInvariantViolation{source, index, invariant}};
}

}  // namespace stavel_performance::options
