/*
 * Checks the built-in help topics in two ways: lookup by name or alias, and the markdown bodies.
 * `abc_examples` cuts the fenced ABC blocks out of a body, and the tests run them through the same
 * parser as ordinary tunes, so a parser change that makes an example warn fails here. The order of
 * the topics matters, because the carrier test skips the first one.
 */
#include <gtest/gtest.h>

#include "abc_test_support.h"
#include "orvik/help/topics.h"

namespace {

using orvik_core::agent::agent_topics;
using orvik_core::agent::AgentTopic;
using orvik_core::agent::find_agent_topic;
using orvik_core::diagnostic::Severity;

// Turns a missing topic into an empty string, so the table below can state "no match" as an
// ordinary expected value.
std::string found_name(std::string_view query) {
    const AgentTopic* topic = find_agent_topic(query);
    return topic ? std::string(topic->name) : "";
}

TEST(HelpTopics, LookupByNameAndAliasIgnoringAsciiCase) {
    // Outer spaces and case are ignored, but an inner space is not turned into a hyphen: `time
    // symbol` finds nothing, while `orvik-time-symbol` does.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Score ", "score"},
        {"%%STAVES", "score"},
        {"ht", "harmony-text"},
        {"htx", "harmony-text"},
        {"tuplet", "wide-tuplet"},
        {"backup", "sequence-backup"},
        {"orvik-time-symbol", "time-symbol"},
        {"time symbol", ""},
        {"", ""},
        {" \t", ""},
        {"Orvik-XVoice-Slur", "xvoice-slur"},
    };
    for (const auto& [query, name] : cases) {
        EXPECT_EQ(found_name(query), name) << query;
    }
    // Adding or removing a topic requires a new count here, and a new first or last topic requires
    // a new name below.
    ASSERT_EQ(agent_topics().size(), 24u);
    EXPECT_EQ(agent_topics().front().name, "syntax");
    EXPECT_EQ(agent_topics().back().name, "xvoice-slur");
}

// The ABC examples of a body: the contents of its fenced blocks marked "abc".
std::vector<std::string> abc_examples(std::string_view markdown) {
    std::vector<std::string> examples;
    std::size_t at = 0;
    while ((at = markdown.find("```abc\n", at)) != std::string_view::npos) {
        // 7 is the length of the opening fence with its newline: three backticks, `abc` and the
        // line end. The example starts right after it.
        const std::size_t start = at + 7;
        const std::size_t end = markdown.find("```", start);
        if (end == std::string_view::npos) {
            // A block without a closing fence is dropped, not returned as a partial example.
            break;
        }
        examples.emplace_back(markdown.substr(start, end - start));
        // Moving past the closing fence keeps the search going forward, and the next block is
        // looked for after it.
        at = end + 3;
    }
    return examples;
}

TEST(HelpTopics, EveryExampleIsATuneThatParsesCleanly) {
    for (const AgentTopic& topic : agent_topics()) {
        EXPECT_TRUE(topic.markdown.starts_with("# ")) << topic.name;
        const std::vector<std::string> examples = abc_examples(topic.markdown);
        ASSERT_FALSE(examples.empty()) << topic.name;
        for (const std::string& example : examples) {
            const auto report = orvik_test::parse(example);
            for (const auto& diagnostic : report.diagnostics) {
                // Non-fatal, so one run lists all diagnostics of an example. The ASSERT checks
                // around it end the whole test, including the topics still to come.
                ADD_FAILURE() << topic.name << ": " << diagnostic.code << " " << diagnostic.message << " at \""
                              << orvik_test::text_of(report, diagnostic.span) << "\"";
            }
            ASSERT_FALSE(report.value.music.tunes.empty()) << topic.name;
            ASSERT_FALSE(report.value.fields.tunes.empty()) << topic.name;
            EXPECT_TRUE(report.value.fields.tunes[0].header_state.key) << topic.name << " has a K: field";
            // Adds one per note, chord or rest in the first tune. Rests count, so an example made
            // of rests alone would pass.
            std::size_t sounding = 0;
            for (const auto& line : report.value.music.tunes[0].music_lines) {
                for (const auto& item : line.items) {
                    sounding += item.index() == orvik_test::item::Note || item.index() == orvik_test::item::Chord ||
                                item.index() == orvik_test::item::Rest;
                }
            }
            EXPECT_GT(sounding, 0u) << topic.name;
        }
    }
}

TEST(HelpTopics, CarrierExamplesUseTheirCarrier) {
    // The first topic, `syntax`, is skipped. The others need at least one alias, since
    // `aliases[0]` is read without a check.
    for (const AgentTopic& topic : agent_topics().subspan(1)) {
        const std::string example = abc_examples(topic.markdown).at(0);
        bool spelled = example.find(topic.aliases[0]) != std::string::npos;
        for (const std::string_view alias : topic.aliases) {
            // The first alias may stand anywhere in the example; the others count when they follow
            // `[I:ov `.
            spelled = spelled || example.find("[I:ov " + std::string(alias)) != std::string::npos;
        }
        EXPECT_TRUE(spelled) << topic.name;
    }
}

TEST(HelpTopics, BodiesNameNoCommandLineTool) {
    for (const AgentTopic& topic : agent_topics()) {
        EXPECT_EQ(topic.markdown.find("```sh"), std::string_view::npos) << topic.name;
        EXPECT_EQ(topic.markdown.find("```bash"), std::string_view::npos) << topic.name;
        // The newline before `$` limits the match to a shell prompt at the start of a line, so a
        // `$` inside a line is allowed.
        EXPECT_EQ(topic.markdown.find("\n$ "), std::string_view::npos) << topic.name;
    }
}

}  // namespace
