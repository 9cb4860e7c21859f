/*
 * Seeds a fresh assistant state with the demonstration chat that a choice string selects, then
 * checks what landed in the active conversation. A helper sorts the entries into questions,
 * answers and tool names, which a table of cases compares by count and by opening question.
 * Choices that start no conversation are checked separately, by the absence of questions.
 */
#include "quova/app/frame/demo_chats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace vov = quova_app_assistant;

struct Shown {
    std::vector<std::string> asked;
    std::vector<std::string> answered;
    std::vector<std::string> tools;
};

// Runs seed_demo_chat on a new state, so no case sees the entries of another. A message whose role
// is not User counts as an answer, and an entry that is neither a message nor a tool run is left
// out.
Shown conversation(std::string_view choice) {
    vov::VovidarState state;
    quova_app_frame::seed_demo_chat(state, choice);
    Shown shown;
    for (const auto& entry : *state.active().entries) {
        if (const auto* message = std::get_if<vov::VovidarMessage>(&entry))
            (message->role == vov::ChatRole::User ? shown.asked : shown.answered).push_back(*message->text);
        if (const auto* tool = std::get_if<vov::ToolRun>(&entry))
            shown.tools.push_back(tool->name);
    }
    return shown;
}

TEST(DemoChats, EachChoiceStartsItsConversation) {
    struct Case {
        std::string_view choice;
        std::size_t questions, answers, tools;
        std::string_view first_question;
    };
    const Case cases[] = {
        {"store", 1, 1, 0, "Analyze this piece and tell me how to shape the opening phrase"},
        {"store-harmony", 1, 1, 0, "Check the harmony in bars 1 to 9. Why does the bass feel so inevitable?"},
        {"store-review", 1, 1, 0, "Review the score before I export the PDF"},
        {"1", 2, 2, 0, "analyze this piece"},
        {"2", 3, 3, 0, "analyze this piece"},
        {"3", 4, 4, 1, "analyze this piece"},
    };
    for (const auto& c : cases) {
        const auto shown = conversation(c.choice);
        // The count is asserted, not merely expected, because front() on the next line needs at
        // least one question. A mismatch ends the test here.
        ASSERT_EQ(shown.asked.size(), c.questions) << c.choice;
        EXPECT_EQ(shown.asked.front(), c.first_question) << c.choice;
        EXPECT_EQ(shown.answered.size(), c.answers) << c.choice;
        for (const auto& answer : shown.answered)
            EXPECT_FALSE(answer.empty()) << c.choice;
        EXPECT_EQ(shown.tools.size(), c.tools) << c.choice;
    }
    // Indexing is sound because the loop above has already asserted two questions for choice "1"
    // and would have ended the test otherwise.
    EXPECT_EQ(conversation("1").asked[1], "map the section");
    EXPECT_EQ(conversation("3").tools.front(), "read_abc");
}

TEST(DemoChats, NoneForAnEmptyChoiceZeroOrTheWiringScene) {
    for (std::string_view choice : {"", "0", "wiring"})
        EXPECT_TRUE(conversation(choice).asked.empty()) << choice;
}

}  // namespace
