/*
 * Checks that a remembered instrument assignment is recognised only while the part still holds it,
 * and that the shell's instrument revision grows as assignments change. Each test assigns through
 * try_replace_part_instrument on a fresh shell and then queries the result.
 */
#include "quova/app/editors/assignment_match.h"

#include <gtest/gtest.h>

#include "quova/app/shell/part_instruments.h"

namespace quova_app_editors {
namespace {

namespace shell = quova_app_shell;

quova_app_racks::PartInstrument synth(std::string uid, std::filesystem::path path) {
    return {std::move(uid), std::move(path), {}, nullptr};
}

TEST(AssignmentMatch, SamePluginMatchesAsAPathAndChangedIdsOrPartsDoNot) {
    shell::ShellState s;
    ASSERT_TRUE(shell::try_replace_part_instrument(s, 1, synth("ABCD", "/plugins/Synth.vst3")).has_value());
    struct Case {
        std::size_t part;
        std::string_view uid;
        const char* path;
        bool matches;
    };
    // Paths compare by their components, so a doubled slash, a "." and a trailing slash make no
    // difference, while the uid is case-sensitive. Parts 0 and 7 were never assigned.
    constexpr Case cases[] = {
        {1, "ABCD", "/plugins/Synth.vst3", true},  {1, "ABCD", "/plugins//./Synth.vst3/", true},
        {1, "abcd", "/plugins/Synth.vst3", false}, {1, "ABCD", "/plugins/Other.vst3", false},
        {1, "ABCD", "plugins/Synth.vst3", false},  {0, "ABCD", "/plugins/Synth.vst3", false},
        {7, "ABCD", "/plugins/Synth.vst3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(assignment_still_matches(s, c.part, c.uid, c.path), c.matches) << c.part << " " << c.path;
}

TEST(AssignmentMatch, TheRevisionAdvancesWithEveryInstrumentChange) {
    shell::ShellState s;
    const auto start = instrument_revision(s);
    ASSERT_TRUE(shell::try_replace_part_instrument(s, 0, synth("ABCD", "/p/S.vst3")).has_value());
    const auto assigned = instrument_revision(s);
    EXPECT_GT(assigned, start);
    (void)shell::take_part_instruments(s);
    // Taking the instruments away counts as a change too, so a revision read before it is stale.
    EXPECT_GT(instrument_revision(s), assigned);
    EXPECT_FALSE(assignment_still_matches(s, 0, "ABCD", "/p/S.vst3"));
}

}  // namespace
}  // namespace quova_app_editors
