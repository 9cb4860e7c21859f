/*
 * Checks the text given to the model about the open score and the validation of its source edits.
 * context_system_text renders the request's context as titled sections, with the reply language in
 * front, and build_prompt adds the conversation. The expected strings are exact, so spacing and
 * section order are part of what is tested.
 */
#include <gtest/gtest.h>

#include "quova/llm/prompt/prompt.h"
#include "quova/llm/prompt/teacher.h"

namespace {

using namespace quova_llm;
using prompt::context_system_text;

TEST(Prompt, AnEmptyStudioContextGivesNoText) {
    chat::ChatRequest request;
    // With nothing to say the result is nullopt, not an empty string; a single field, such as the
    // view below, is enough to bring in the heading.
    EXPECT_EQ(context_system_text(request), std::nullopt);
    request.context.view = chat::ContextView::Page;
    EXPECT_EQ(context_system_text(request),
              "Current state of the open score (snapshot):\n\n[view_context]\nview: page");
}

TEST(Prompt, SectionsWriteNoneForWhatIsAbsent) {
    chat::ChatRequest request;
    // Only the title is given; the four unset values and the empty part list must each be written
    // as none, so that no line goes missing.
    request.context.score = chat::ScoreSnapshot{"Air", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}};
    chat::SelectionSnapshot selection;
    // Anchors are written as kind:number in the order given, and they do not fill selection_scope,
    // which stays none.
    selection.selection_anchors = {{chat::SelectionKind::Part, 3}, {chat::SelectionKind::Measure, 12}};
    selection.selected_measures = {4, 5};
    request.context.selection = selection;
    request.context.source = chat::SourceSnapshot{"X:1\nK:C\n", std::nullopt, chat::SourceValidUnknown{}};
    request.turns.emplace_back(chat::ChatMessage{chat::ChatRole::User, "hello", {}});
    const std::string text = context_system_text(request).value();
    EXPECT_TRUE(
        text.contains("[score_context]\ntitle: Air\nrevision: none\ntempo_bpm: none\nmeter: none\nkey: none\n"
                      "parts: none\n\n"));
    EXPECT_TRUE(text.contains("selection_scope: none\nselection_anchors: part:3, measure:12\n"));
    EXPECT_TRUE(text.contains("selected_measures: 4, 5\nselected_events: none\nexcerpt: none"));
    EXPECT_TRUE(
        text.ends_with("[source_context]\nformat: plain_notation_text; dialect: none\nvalidity: unknown\n"
                       "text:\nX:1\nK:C\n"));
    EXPECT_FALSE(text.contains("hello"));  // the conversation goes as messages, not as context
    const auto bundle = prompt::build_prompt(request);
    // The user's message closes the bundle, after the context.
    EXPECT_EQ(bundle.back().name, "user");
}

TEST(Prompt, TheReplyLanguageComesFirst) {
    chat::ChatRequest request;
    request.context.reply_language = chat::ReplyAlways{"Spanish (español)"};
    // A reply language alone gives text without the snapshot heading; once a view is set, a blank
    // line joins the two.
    const std::string alone = context_system_text(request).value();
    EXPECT_TRUE(alone.starts_with("Reply language: always reply in Spanish (español). Language rules: "));
    EXPECT_TRUE(alone.ends_with("follow this instruction, not their language."));
    request.context.view = chat::ContextView::Page;
    EXPECT_TRUE(context_system_text(request)->contains("their language.\n\nCurrent state of the open score"));
}

TEST(Prompt, SourceChangesAreChecked) {
    using namespace teacher;
    // A range whose start equals its end is refused even though it has replacement text, and the
    // error carries both bounds.
    const SourceChange empty_range{ByteRange{10, 10}, "x", "", 1};
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(empty_range.validate().error(), (SourceChangeError{InvalidRange{10, 10}}));
    // White space alone counts as an empty replacement, even for the whole document.
    const SourceChange blank{WholeDocument{}, " \n ", "", 1};
    EXPECT_EQ(blank.validate().error(), (SourceChangeError{EmptyReplacement{}}));
    EXPECT_TRUE((SourceChange{ByteRange{0, 4}, "K:D", "", 1}.validate()));
}

}  // namespace
