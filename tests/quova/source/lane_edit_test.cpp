/*
 * Compiles small ABC tunes and compares the text that the lane edits return after a lane's program
 * or channel is changed. The tests of the edits build their source with compiled(), which puts a
 * shared header before the body, and read the outcome through body_of(), which takes that header
 * off again. The expected strings therefore show just the lines an edit may touch. A refused edit
 * gives an empty optional, and the last test calls the line scanners directly.
 */
#include <gtest/gtest.h>

#include "quova/source/channel_edit.h"
#include "quova/source/instrument_edit.h"
#include "quova/source/orvik.h"

namespace {

using namespace quova_source;
using channel_edit::set_lane_channel;
using instrument_edit::set_lane_program;

// K: closes an ABC tune header, so each body starts in the music part and decides for itself which
// voices there are.
constexpr std::string_view header = "X:1\nT:Duet\nM:4/4\nL:1/4\nK:C\n";

// A function that returns a value cannot use ASSERT, so a failed compile is recorded with
// ADD_FAILURE and the test goes on with an empty source.
model::CompiledSource compiled(std::string_view body) {
    std::string text(header);
    text.append(body);
    const auto result = orvik::SourceCompiler{std::move(text), 1, model::SourceKind::Abc}.compile(std::nullopt);
    if (result.compiled() == nullptr) {
        ADD_FAILURE() << "does not compile: " << body;
        return {};
    }
    return *result.compiled();
}

/// The edited text without the shared tune header.
std::optional<std::string> body_of(std::optional<std::string> text) {
    // Text that does not start with the header comes back whole, so an edit that disturbs the
    // header fails the comparison instead of being hidden.
    if (text && text->starts_with(header)) {
        return text->substr(header.size());
    }
    return text;
}

TEST(LaneMidiEdits, ProgramAndChannelLinesOfTheLaneAreRewritten) {
    const auto source = compiled("V:RH\nCDEF|\nV:LH clef=bass\n%%MIDI program 1 33\nC,D,E,F,|\n");
    // With two numbers on the line the first is the channel and the second the program: here 33
    // becomes 40 and channel 1 stays, while the channel edit below turns 1 into 5 and keeps 33.
    EXPECT_EQ(body_of(set_lane_program(source, "P2", 40)),
              "V:RH\nCDEF|\nV:LH clef=bass\n%%MIDI program 1 40\nC,D,E,F,|\n");
    EXPECT_EQ(body_of(set_lane_channel(source, "P2", 5)),
              "V:RH\nCDEF|\nV:LH clef=bass\n%%MIDI program 5 33\nC,D,E,F,|\n");
    // The first lane has no such line: one goes in after its header.
    EXPECT_EQ(body_of(set_lane_program(source, "+1", 40)), std::nullopt);
    // A sign after the P is accepted, so "P+1" names the first lane, whereas "+1" lacks the P and
    // is refused.
    EXPECT_EQ(body_of(set_lane_program(source, "P+1", 40)),
              "V:RH\n%%MIDI program 40\nCDEF|\nV:LH clef=bass\n%%MIDI program 1 33\nC,D,E,F,|\n");
    for (std::string_view lane : {"P0", "P3", "Px", "p1", "P", "P1 "}) {
        EXPECT_FALSE(set_lane_program(source, lane, 40)) << lane;
    }
}

TEST(LaneMidiEdits, OneNumberIsAProgramAndAWordMustEndTheDirective) {
    const auto source = compiled("V:A\n%%MIDI program 33\n%%MIDI programme 5\nCDEF|\n");
    // The longer word "programme" is not taken for the directive, so its 5 stays.
    EXPECT_EQ(body_of(set_lane_program(source, "P1", 40)), "V:A\n%%MIDI program 40\n%%MIDI programme 5\nCDEF|\n");
    // A lone number gives no channel to rewrite, so a channel line is added straight after the
    // voice header.
    EXPECT_EQ(body_of(set_lane_channel(source, "P1", 5)),
              "V:A\n%%MIDI channel 5\n%%MIDI program 33\n%%MIDI programme 5\nCDEF|\n");
}

TEST(LaneMidiEdits, AChannelLineUnderAnyVoiceOfTheLaneSuffices) {
    const auto source = compiled("%%score {A B}\nV:A\nCDEF|\nV:B\n%%MIDI channel 2\nCDEF|\n");
    EXPECT_EQ(body_of(set_lane_channel(source, "P1", 3)), "%%score {A B}\nV:A\nCDEF|\nV:B\n%%MIDI channel 3\nCDEF|\n");
}

TEST(LaneMidiEdits, InstrumentCarrierGainsProgramThenName) {
    const auto source = compiled("V:A\n%%orvik-musicxml-instrument id=I1  \nCDEF|\n");
    // The two spaces that end the carrier line are dropped before the new attributes are added.
    EXPECT_EQ(body_of(set_lane_program(source, "P1", 40)),
              "V:A\n%%orvik-musicxml-instrument id=I1 program=40 name=\"Violin\"\nCDEF|\n");
    EXPECT_EQ(body_of(set_lane_channel(source, "P1", 4)), "V:A\n%%orvik-musicxml-instrument id=I1 channel=4\nCDEF|\n");

    const auto named = compiled("V:A\n%%orvik-musicxml-instrument id=I1 program=3 name=\"Old\" channel=2\nCDEF|\n");
    // 128 lies past the last MIDI program, 127, yet it is written, with a name that says so; the
    // channel after the name is kept.
    EXPECT_EQ(body_of(set_lane_program(named, "P1", 128)),
              "V:A\n%%orvik-musicxml-instrument id=I1 program=128 name=\"Unknown Program\" channel=2\nCDEF|\n");
    EXPECT_EQ(body_of(set_lane_channel(named, "P1", 16)),
              "V:A\n%%orvik-musicxml-instrument id=I1 program=3 name=\"Old\" channel=16\nCDEF|\n");
}

TEST(LaneMidiEdits, RefusedChannelsPercussionAndTunesWithoutVoiceHeaders) {
    const auto source = compiled("V:A\nCDEF|\n");
    // 0 and 17 fall outside 1 to 16, and 10 is the General MIDI percussion channel.
    for (std::uint8_t channel : {0, 10, 17}) {
        EXPECT_FALSE(set_lane_channel(source, "P1", channel)) << int{channel};
    }
    EXPECT_FALSE(set_lane_channel(compiled("V:A\n%%MIDI channel 10\nCDEF|\n"), "P1", 3));
    EXPECT_FALSE(set_lane_program(compiled("CDEF|\n"), "P1", 3));
}

TEST(LaneMidiEdits, LineEndingsFollowTheCompiledText) {
    auto source = compiled("V:A\nCDEF|");
    EXPECT_EQ(body_of(set_lane_program(source, "P1", 1)), "V:A\n%%MIDI program 1\nCDEF|");
    // Just the text is swapped for one with CRLF endings; the edited text has plain line feeds
    // throughout.
    source.abc = header;
    source.abc.append("V:A\r\nCDEF|\r\n");
    EXPECT_EQ(body_of(set_lane_program(source, "P1", 1)), "V:A\n%%MIDI program 1\nCDEF|\n");
}

TEST(LaneMidiEdits, LineScans) {
    using instrument_edit::IntegerSpan;
    using instrument_edit::leading_integer_spans;
    // Spans are byte offsets with an exclusive end: in " 1 40" the 1 is {1, 2} and the 40 is {3,
    // 5}.
    EXPECT_EQ(leading_integer_spans(" 1 40", 2), (std::vector<IntegerSpan>{{1, 2}, {3, 5}}));
    EXPECT_EQ(leading_integer_spans(" 40", 2), (std::vector<IntegerSpan>{{1, 3}}));
    EXPECT_TRUE(leading_integer_spans(" 40x", 2).empty());
    EXPECT_EQ(leading_integer_spans(" 7 x 9", 2), (std::vector<IntegerSpan>{{1, 2}}));
    // U+00A0 counts as a space and takes two bytes in UTF-8, so the 7 starts at offset 2.
    EXPECT_EQ(leading_integer_spans("\u00a07\u3000", 2), (std::vector<IntegerSpan>{{2, 3}}));
    EXPECT_EQ(instrument_edit::voice_header_id("V: RH clef=treble"), "RH");
    EXPECT_FALSE(instrument_edit::voice_header_id("V:  "));
    EXPECT_FALSE(instrument_edit::voice_header_id(" V:A"));
    EXPECT_EQ(channel_edit::directive_rest("%%MIDI channel", "%%MIDI channel"), "");
    EXPECT_FALSE(channel_edit::directive_rest("%%MIDI channels 2", "%%MIDI channel"));
    EXPECT_FALSE(instrument_edit::replace_attribute_number("a program=x", "program=", 4));
    EXPECT_EQ(instrument_edit::replace_attribute_number("program=12 program=3", "program=", 4), "program=4 program=3");
}

}  // namespace
