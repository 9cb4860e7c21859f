/*
 * Shows the two ways an error travels: as a value in a Result, which TRY either unwraps or returns
 * from the enclosing function, and as an exception when an invariant is broken.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <string>

#include "base/invariant.h"

namespace {

enum class ParseError { Empty, NotADigit };

base::Result<int, ParseError> digit(std::string_view text) {
    // This must come first, since text[0] on an empty view is undefined.
    if (text.empty()) {
        return base::fail(ParseError::Empty);
    }
    if (text[0] < '0' || text[0] > '9') {
        return base::fail(ParseError::NotADigit);
    }
    return text[0] - '0';
}

base::Result<int, ParseError> sum_of_digits(std::string_view a, std::string_view b) {
    int first = TRY(digit(a));
    int second = TRY(digit(b));
    return first + second;
}

TEST(Result, TryPassesTheFirstFailureOn) {
    EXPECT_EQ(sum_of_digits("3", "4"), 7);
    // Both arguments are bad, but the first TRY returns before the second text is looked at.
    EXPECT_EQ(sum_of_digits("x", "").error(), ParseError::NotADigit);
    EXPECT_EQ(sum_of_digits("1", "").error(), ParseError::Empty);
}

TEST(Invariant, BrokenRuleThrowsWithItsText) {
    EXPECT_NO_THROW(base::invariant(true, "holds"));
    try {
        base::invariant(false, "measure count matches");
        FAIL();
    } catch (const base::InvariantViolation& broken) {
        EXPECT_NE(std::string(broken.what()).find("measure count matches"), std::string::npos);
    }
}

}  // namespace
