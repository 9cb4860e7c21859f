// Parts that name the same MIDI channel: the first keeps it, the others sound on channels of their own.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "stavel/midi/exporter/export.h"
#include "stavel/musicxml/parse.h"
#include "stavel/performance/plan/compile.h"

namespace stavel_midi::exporter {
namespace {

std::string part_entry(int index, int program) {
    // The instrument entry and its MIDI settings are joined by the same id, built from the part's
    // id, so both places have to change together.
    const std::string id = "P" + std::to_string(index);
    // Every part built here names channel 1, which is the clash under test. MusicXML counts
    // programs from 1, so 41 is sent as program 40 in a MIDI message.
    return "<score-part id=\"" + id + "\"><part-name>Violin " + std::to_string(index) +
           "</part-name><score-instrument id=\"" + id +
           "-I1\"><instrument-name>Violin</instrument-name>"
           "</score-instrument><midi-instrument id=\"" +
           id + "-I1\"><midi-channel>1</midi-channel><midi-program>" + std::to_string(program) +
           "</midi-program></midi-instrument></score-part>";
}

std::string part_music(int index, const char* step) {
    // Three bars of four quarters give each part 12 notes on a single key, so the key alone tells
    // which part a note came from.
    std::string out = "<part id=\"P" + std::to_string(index) + "\">";
    for (int bar = 1; bar <= 3; ++bar) {
        out += "<measure number=\"" + std::to_string(bar) + "\">";
        // The divisions, meter and clef are given once and hold for the later bars.
        if (bar == 1) {
            out +=
                "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                "<clef><sign>G</sign><line>2</line></clef></attributes>";
        }
        for (int beat = 0; beat < 4; ++beat) {
            out += std::string("<note><pitch><step>") + step +
                   "</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>";
        }
        out += "</measure>";
    }
    return out + "</part>";
}

stavel_performance::plan::PerformancePlan two_violins_on_channel_one(int second_program) {
    // The first part plays E4, key 64, with program 41, and the second plays C4, key 60, with the
    // program under test.
    const std::string xml = "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>" + part_entry(1, 41) +
                            part_entry(2, second_program) + "</part-list>" + part_music(1, "E") + part_music(2, "C") +
                            "</score-partwise>";
    auto parsed = stavel_musicxml::parse_str(xml);
    EXPECT_TRUE(parsed.has_value());
    auto plan = stavel_performance::plan::compile_performance(parsed->score, {}, {});
    EXPECT_TRUE(plan.has_value());
    return *plan;
}

TEST(MidiAuthoredChannels, SecondPartOnATakenChannelSoundsOnAChannelOfItsOwn) {
    // Same program (both parts would otherwise mix their volume and pan) and another program.
    for (const int second_program : {41, 43}) {
        // Adds the second program to failure messages, which would otherwise not say which round
        // failed.
        SCOPED_TRACE(second_program);
        const auto plan = two_violins_on_channel_one(second_program);
        // Moving a part to another channel loses no note, so the export has to succeed even when
        // routing issues are set to fail it.
        for (const bool strict : {false, true}) {
            MidiExportOptions options;
            options.fail_on_routing_issue = strict;
            const auto midi = prepare(plan, options);
            ASSERT_TRUE(midi.has_value()) << error_text(midi.error());

            // Sets reduce the twelve equal notes of a part to one key, so a channel shared by both
            // parts would show two keys.
            std::map<int, std::set<int>> keys_by_channel;
            std::map<int, int> program_by_channel;
            std::size_t ons = 0;
            for (const auto& e : midi->events) {
                if (e.message.kind() == smf::PreparedMessageKind::NoteOn) {
                    // For note-on and program change alike, the first value is the channel,
                    // counted from 0, and the second is the key or the program.
                    keys_by_channel[e.message.a()].insert(e.message.b());
                    ++ons;
                } else if (e.message.kind() == smf::PreparedMessageKind::ProgramChange) {
                    program_by_channel[e.message.a()] = e.message.b();
                }
            }
            // Both parts together have 24 notes, and moving one must not drop a note.
            EXPECT_EQ(ons, plan.notes.size());
            // Authored channel 1 is index 0 and stays with the first part; the second part goes to
            // index 1.
            EXPECT_EQ(keys_by_channel, (std::map<int, std::set<int>>{{0, {64}}, {1, {60}}}));
            // The program must follow its part to the new channel, and the first part's channel
            // must keep its own: 41 becomes 40, and 43 becomes 42 on channel 1.
            EXPECT_EQ(program_by_channel, (std::map<int, int>{{0, 40}, {1, second_program - 1}}));

            // One report for the moved part, naming where it went; nothing was dropped.
            ASSERT_EQ(midi->diagnostics.size(), 1U);
            const auto* moved = std::get_if<routing::MidiRoutingDiagnostic>(&midi->diagnostics[0]);
            ASSERT_NE(moved, nullptr);
            // The fields count channels from 0, while the message text counts them from 1 as
            // musicians do.
            EXPECT_EQ(moved->issue.channel, 0U);
            EXPECT_EQ(moved->moved_to, 1U);
            EXPECT_NE(moved->text().find("channel 2 instead of channel 1"), std::string::npos) << moved->text();
        }
    }
}

}  // namespace
}  // namespace stavel_midi::exporter
