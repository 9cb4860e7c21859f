/*
 * Joins the rule with the file and line of the check into one message and always leaves by
 * throwing.
 */
#include "base/invariant.h"

namespace base {

void invariant_failed(std::string_view rule, std::source_location where) {
    std::string text = "invariant broken: ";
    text += rule;
    text += " (";
    text += where.file_name();
    text += ":";
    text += std::to_string(where.line());
    text += ")";
    throw InvariantViolation(text);
}

}  // namespace base
