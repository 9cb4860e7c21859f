// The assistant copies the help topics' examples into the musician's source, so each one must go through the
// compile step as written: no error, no warning (a note about how a mark is exported is fine), and the MusicXML
// element the topic promises.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "orvik/help/topics.h"
#include "quova/source/orvik.h"

namespace {

using namespace quova_source;

// The contents of a body's fenced blocks marked "abc".
std::vector<std::string> abc_examples(std::string_view markdown) {
    std::vector<std::string> examples;
    std::size_t at = 0;
    while ((at = markdown.find("```abc\n", at)) != std::string_view::npos) {
        const std::size_t start = at + 7;
        const std::size_t end = markdown.find("```", start);
        if (end == std::string_view::npos) {
            break;
        }
        examples.emplace_back(markdown.substr(start, end - start));
        at = end + 3;
    }
    return examples;
}

// The first MusicXML element a body names in its closing sentence about the MusicXML, as in "holds `<clef>`".
std::string promised_element(std::string_view markdown) {
    const std::size_t sentence = markdown.rfind("In the MusicXML");
    if (sentence == std::string_view::npos) {
        return "";
    }
    const std::size_t open = markdown.find("`<", sentence);
    if (open == std::string_view::npos) {
        return "";
    }
    const std::size_t name_end = markdown.find_first_of(" />`", open + 2);
    return std::string(markdown.substr(open + 1, name_end - open - 1));
}

TEST(HelpExamples, EveryExampleCompilesCleanlyAndHoldsWhatItsTopicPromises) {
    for (const orvik_core::agent::AgentTopic& topic : orvik_core::agent::agent_topics()) {
        const std::string promised = promised_element(topic.markdown);
        bool promise_kept = promised.empty();
        for (const std::string& example : abc_examples(topic.markdown)) {
            const model::SourceCompileResult result =
                orvik::SourceCompiler{example, 1, model::SourceKind::Abc}.compile(std::nullopt);
            for (const model::SourceDiagnostic& diagnostic : result.diagnostics) {
                if (diagnostic.severity == model::SourceDiagnosticSeverity::Info) {
                    continue;
                }
                ADD_FAILURE() << topic.name << ": " << diagnostic.code << " " << diagnostic.message;
            }
            const model::CompiledSource* compiled = result.compiled();
            ASSERT_NE(compiled, nullptr) << topic.name;
            ASSERT_NE(compiled->musicxml, nullptr) << topic.name;
            EXPECT_FALSE(compiled->document.parts.empty()) << topic.name;
            promise_kept = promise_kept || compiled->musicxml->find(promised) != std::string::npos;
        }
        EXPECT_TRUE(promise_kept) << topic.name << " promises " << promised;
    }
}

}  // namespace
