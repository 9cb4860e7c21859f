/*
 * Checks that join hands back the worker's result, and that a failure inside the worker comes out
 * of join as an InvariantViolation with the message given at construction.
 */
#include "quova/virtuoso/model/scoped_worker.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace quova_virtuoso {
namespace {

TEST(ScopedWorker, AFailureInsideTheWorkerEndsTheCallerWithItsMessage) {
    ScopedWorker<int> fine([] { return 7; }, "worker failed");
    EXPECT_EQ(fine.join(), 7);
    ScopedWorker<int> broken([]() -> int { throw base::InvariantViolation("row out of range"); },
                             "GRU worker panicked");
    try {
        (void)broken.join();
        FAIL() << "the failure was not handed on";
    } catch (const base::InvariantViolation& failure) {
        EXPECT_EQ(std::string(failure.what()), "GRU worker panicked");
    }
    // A failure of another type is converted as well, so callers have one type to catch.
    ScopedWorker<int> exhausted([]() -> int { throw std::bad_alloc(); }, "voice GRU worker panicked");
    EXPECT_THROW((void)exhausted.join(), base::InvariantViolation);
}

}  // namespace
}  // namespace quova_virtuoso
