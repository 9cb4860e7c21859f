// The jumps an ABC tune writes as decorations are played: dal segno back to the segno, da capo to the start, to
// coda on to the coda, and fine where the music ends after a jump.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "abc_fixture.h"

namespace stavel_midi::exporter {
namespace {

/// The keys struck, in the order they sound.
std::vector<int> keys_heard(std::string_view music) {
    const std::string abc = "X:1\nM:2/4\nL:1/4\nK:C\n" + std::string(music) + "\n";
    const auto xml = testing::musicxml_of_abc(abc);
    EXPECT_TRUE(xml.has_value()) << abc;
    const auto heard = xml ? testing::played(*xml) : std::nullopt;
    EXPECT_TRUE(heard.has_value()) << abc;
    std::vector<int> keys;
    if (heard) {
        for (const auto& [tick, key] : heard->notes) {
            keys.push_back(key);
        }
    }
    return keys;
}

TEST(AbcJumps, EachJumpDecorationIsPlayedAsWritten) {
    const struct {
        std::string_view music;
        std::vector<int> keys;
    } cases[] = {
        {"C D | !segno! E F | G A !D.S.! |]", {60, 62, 64, 65, 67, 69, 64, 65, 67, 69}},
        {"C D !fine! | E F !D.C.! |]", {60, 62, 64, 65, 60, 62}},
        {"C D !fine! | E F !dacapo! |]", {60, 62, 64, 65, 60, 62}},
        // The to coda passes on the first time through and leaves for the coda after the dal segno.
        {"C D | !segno! E F !dacoda! | G A !D.S.! || !coda! B c |]", {60, 62, 64, 65, 67, 69, 64, 65, 71, 72}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys_heard(c.music), c.keys) << c.music;
    }
}

}  // namespace
}  // namespace stavel_midi::exporter
