/*
 * Drives an in-memory ABC source through named tool calls with JSON arguments and checks the text
 * each call returns. A host is built from a source and its revision; edit and write calls change
 * its working copy, validation reports on that copy, and the host is finally consumed to give
 * either a source change or nothing. State builds up inside a host, so tests that need a clean
 * copy construct another one. Help topics and tool definitions are checked as well, and those need
 * no source.
 */
#include "quova/app/assistant/abc_tool_host.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "quova/app/assistant/gm_help.h"

namespace {

using namespace quova_app_assistant;

// Two voices of four quarter notes, filling one 4/4 bar each. The failure cases rely on "V:"
// occurring exactly twice here and "zzz" not at all.
constexpr std::string_view kTwoFlutes =
    "X:1\nT:Duo\nM:4/4\nL:1/4\nK:C\nV:Fl name=\"Flute\"\nCDEF|\nV:Ob name=\"Oboe\"\nEFGA|\n";

TEST(AbcToolHost, ReadingReportsTheRevisionAndTheLineCount) {
    struct Case {
        std::string source;
        std::string reply;
    };
    // A final newline ends the last line and does not start another, so both "a\nb\n" and "a\nb"
    // count two lines, and the empty source counts zero. The source follows the header unchanged,
    // with no newline added.
    const Case cases[] = {
        {"a\nb\n", "revision: 7\nlines: 2\na\nb\n"},
        {"a\nb", "revision: 7\nlines: 2\na\nb"},
        {"", "revision: 7\nlines: 0\n"},
    };
    for (const Case& c : cases) {
        AbcToolHost host(c.source, 7);
        const auto out = host.execute("read_abc", "{}");
        EXPECT_FALSE(out.is_error);
        EXPECT_EQ(out.content, c.reply);
    }
}

TEST(AbcToolHost, CallsThatCannotRunFailAndLeaveTheCopyAlone) {
    struct Case {
        std::string_view name;
        std::string_view arguments;
        std::string_view error;
    };
    // Tool names are matched with case, so READ_ABC is unknown. An edit needs exactly one match:
    // zero and two are refused with different advice. Text of blanks and newlines counts as empty
    // for write_abc.
    const Case cases[] = {
        {"read_abc", "{", "arguments are not valid JSON: "},
        {"READ_ABC", "{}",
         "unknown tool `READ_ABC`; available: read_abc, edit_abc, write_abc, validate_abc, "
         "propose_wiring, abc_help"},
        {"edit_abc", R"({"find":"x"})", "edit_abc requires string fields `find` and `replace`"},
        {"edit_abc", R"({"find":"","replace":"y"})", "`find` must not be empty"},
        {"edit_abc", R"({"find":"zzz","replace":"y"})",
         "`find` matches 0 times; call read_abc and copy the text exactly"},
        {"edit_abc", R"({"find":"V:","replace":"y"})",
         "`find` matches 2 times; add surrounding context to make it unique"},
        {"write_abc", R"({"text":7})", "write_abc requires a string field `text`"},
        {"write_abc", R"({"text":"   \n"})", "refusing to write an empty ABC source"},
        {"propose_wiring", "{}",
         "wiring proposals are not available in this conversation; point the user to the track's bank and channel "
         "chip"},
    };
    for (const Case& c : cases) {
        // A fresh host for each case keeps one call's effect from hiding another's in edited().
        AbcToolHost host(std::string(kTwoFlutes), 1);
        const auto out = host.execute(c.name, c.arguments);
        EXPECT_TRUE(out.is_error) << c.name;
        // Compared as a prefix because the JSON error goes on with the parser's own detail.
        EXPECT_TRUE(out.content.starts_with(c.error)) << out.content;
        EXPECT_FALSE(host.edited());
    }
}

// In "aaa" the text "aa" fits at offsets 0 and 1, but the search resumes after the first match, so
// it counts once and the edit is accepted. An empty replacement deletes the match and leaves "a".
TEST(AbcToolHost, MatchesDoNotOverlap) {
    AbcToolHost host("X:1\nK:C\naaa|\n", 1);
    const auto out = host.execute("edit_abc", R"({"find":"aa","replace":""})");
    EXPECT_TRUE(out.content.starts_with("edit applied — source ")) << out.content;
    EXPECT_EQ(host.working_source(), "X:1\nK:C\na|\n");
}

TEST(AbcToolHost, ValidationListsPartsOrDiagnostics) {
    AbcToolHost host(std::string(kTwoFlutes), 1);
    EXPECT_EQ(host.execute("validate_abc", "null").content, "source is valid; no diagnostics\nparts (2): Flute, Oboe");

    // Removing the key line makes the source invalid, yet the edit still succeeds: the copy is
    // changed and the diagnostics come back in the reply, so a later call can repair it.
    const auto broken = host.execute("edit_abc", R"({"find":"K:C\n","replace":""})");
    EXPECT_FALSE(broken.is_error);
    const auto [status, report] = host.validation_status();
    EXPECT_EQ(status, "invalid");
    EXPECT_TRUE(broken.content.starts_with("edit applied — source invalid\nsource is invalid\n")) << broken.content;
    // The parts list belongs to the valid report; an invalid source gets diagnostics in its place.
    EXPECT_EQ(report.find("parts ("), std::string::npos);
    EXPECT_NE(report.find(" Error: "), std::string::npos) << report;
}

TEST(AbcToolHost, AnEditUndoneByALaterWriteMakesNoChange) {
    AbcToolHost undone(std::string(kTwoFlutes), 3);
    (void)undone.execute("edit_abc", R"({"find":"CDEF","replace":"GABc"})");
    EXPECT_TRUE(undone.edited());
    (void)undone.execute("write_abc", "{\"text\":" + base::json_string_text(kTwoFlutes) + "}");
    // The change is judged by comparing text, not by edited(): writing the starting text back
    // gives no change although an edit was made. The call consumes the host, hence the move.
    EXPECT_EQ(std::move(undone).into_source_change("s"), std::nullopt);

    AbcToolHost edited(std::string(kTwoFlutes), 3);
    const auto written = edited.execute("write_abc", R"({"text":"\n\nX:1\nK:C\nC|\n"})");
    EXPECT_TRUE(written.content.starts_with("source replaced — source ")) << written.content;
    const auto change = std::move(edited).into_source_change("shorter");
    ASSERT_TRUE(change);
    // Leading blank lines survive, so the text is passed on exactly as written.
    EXPECT_EQ(change->text, "\n\nX:1\nK:C\nC|\n");
    EXPECT_EQ(change->rationale, "shorter");
    // The revision is the one the host was built with; writes to the working copy do not advance
    // it.
    EXPECT_EQ(change->expected_source_revision, 3U);
    EXPECT_TRUE(std::holds_alternative<quova_llm::teacher::WholeDocument>(change->target));
}

TEST(AbcToolHost, HelpFindsHostTopicsFirstThenTheLibrarys) {
    // The topic is trimmed and matched without case before lookup.
    EXPECT_EQ(abc_help("  GM ").content, gm_help_topic());
    EXPECT_TRUE(gm_help_topic().ends_with(
        "Sound effects: 120 Guitar Fret Noise; 121 Breath Noise; 122 Seashore; 123 Bird Tweet; 124 Telephone Ring; "
        "125 Helicopter; 126 Applause; 127 Gunshot\n"));
    EXPECT_NE(gm_help_topic().find("\nPiano: 0 Acoustic Grand Piano; 1 "), std::string::npos);
    // The General MIDI table's own names, where banks often shorten them.
    for (std::string_view name :
         {"; 7 Clavinet\n", "; 31 Guitar Harmonics\n", "; 50 Synth Strings 1; 51 Synth Strings 2;",
          "; 62 Synth Brass 1; 63 Synth Brass 2\n"})
        EXPECT_NE(gm_help_topic().find(name), std::string::npos) << name;
    EXPECT_TRUE(abc_help("Score").content.starts_with("# score (host)"));
    AbcToolHost host("", 0);
    // A topic that is not a string is treated as if none was given and yields the topic list, not
    // an error.
    EXPECT_TRUE(host.execute("abc_help", R"({"topic":7})").content.starts_with("orvik ABC notation topics"));
    const auto library = abc_help("staff-grouping");
    EXPECT_FALSE(library.is_error);
    EXPECT_TRUE(library.content.starts_with("# score (")) << library.content.substr(0, 80);
    // The quote in the topic must come back escaped inside the quoted name, and the host's own
    // topics lead the list of available ones.
    const auto unknown = abc_help("nope\"");
    EXPECT_TRUE(unknown.is_error);
    EXPECT_TRUE(unknown.content.starts_with("unknown topic \"nope\\\"\"; available: score, gm, ")) << unknown.content;
}

TEST(AbcToolHost, OffersItsToolsInOrder) {
    std::vector<std::string> names;
    for (const auto& tool : AbcToolHost::tool_defs()) {
        names.push_back(tool.name);
        EXPECT_EQ(*tool.parameters.member("type")->if_string(), "object");
    }
    // Vector equality makes the order part of the check, not just the set of names.
    EXPECT_EQ(names, (std::vector<std::string>{"read_abc", "edit_abc", "write_abc", "validate_abc", "propose_wiring",
                                               "abc_help"}));
}

}  // namespace
