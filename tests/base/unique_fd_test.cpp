/*
 * Checks that base::UniqueFd closes its descriptor when it is destroyed or assigned over, and
 * leaves it open after a move or release(), by probing the raw number.
 */
#include "base/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace {

bool is_open(int fd) {
    // F_GETFD just reads the descriptor's flags, so probing changes nothing; a closed number
    // fails.
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesOnDestructionResetAndMoveAssignment) {
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        base::UniqueFd fd(raw);
        base::UniqueFd moved(std::move(fd));
        EXPECT_FALSE(fd.valid());
        EXPECT_EQ(moved.get(), raw);
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));

    base::UniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    int first_raw = first.get();
    first = base::UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_NE(first.get(), first_raw);
    EXPECT_FALSE(is_open(first_raw));

    int kept = first.release();
    EXPECT_FALSE(first.valid());
    EXPECT_TRUE(is_open(kept));
    ::close(kept);
}

}  // namespace
