// The block that tells the assistant how each part of the compiled score sounds at the start of a turn.
#include <gtest/gtest.h>

#include "quova/app/assistant/gm_help.h"
#include "quova/source/orvik.h"

namespace quova_app_assistant {
namespace {

// Returns the result by value; the tests keep it in a local because part_programs_block takes a
// pointer to it.
quova_source::model::SourceCompileResult compile(std::string text) {
    return quova_source::orvik::SourceCompiler{std::move(text), 1, quova_source::model::SourceKind::Abc}.compile(
        std::nullopt);
}

TEST(PartProgramsBlock, OneLineALaneWithItsVoicesProgramAndChannel) {
    // The voices cover a program with a channel, a channel alone and neither.
    const auto result = compile(
        "X:1\nT:Trio\nM:4/4\nL:1/4\nK:C\nV:A name=\"Flute\"\n%%MIDI program 73\n%%MIDI channel 2\nCDEF|\n"
        "V:B name=\"Drums\"\n%%MIDI channel 10\nCDEF|\nV:C name=\"Bass\"\nCDEF|\n");
    const auto block = part_programs_block(&result);
    ASSERT_TRUE(block);
    // Programs count from 0 and are shown as the source has them, so 73 stays 73. Channel 10 is
    // the percussion channel, so that line names no program.
    EXPECT_EQ(*block,
              "Part instruments at the start of this turn (read-only, from the source; 0-based General MIDI "
              "programs, 1-based score MIDI channels; your own edits are not reflected here):\n"
              "- A \"Flute\": program 73 Flute, channel 2\n"
              "- B \"Drums\": percussion (channel 10)\n"
              "- C \"Bass\": no program declared, no channel declared");
}

TEST(PartProgramsBlock, NoCompileOrAFailedOneGivesNoBlock) {
    EXPECT_FALSE(part_programs_block(nullptr));
    const auto failed = compile("X:1\nK:C\n[[[|\n");
    // Makes sure the source really fails to compile; otherwise the next check would not test the
    // failed case.
    ASSERT_EQ(failed.compiled(), nullptr);
    EXPECT_FALSE(part_programs_block(&failed));
}

}  // namespace
}  // namespace quova_app_assistant
