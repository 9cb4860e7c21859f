// A score with more parts than a MIDI port has melodic channels: every part still sounds, each on channels of
// its own, the parts beyond the fifteenth on the next port.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "stavel/midi/exporter/export.h"
#include "stavel/musicxml/parse.h"
#include "stavel/performance/plan/compile.h"

namespace stavel_midi::exporter {
namespace {

// A port has sixteen channels, and without the percussion channel fifteen remain. Twenty parts
// therefore fill the first port and put five on the second.
constexpr int kParts = 20;

/// Twenty parts, each with its own program and pan. Without declared channels no part names a channel or a port;
/// with them every part names port 1 and the channels 1 to 16 in turn (11 for 10), as score writers number them.
std::string twenty_parts(bool declared_channels = false) {
    std::string list;
    std::string music;
    // The index counts from 1 to form the ids and programs, whereas the exported events number the
    // parts from 0: P16 is part 15.
    for (int index = 1; index <= kParts; ++index) {
        const std::string id = "P" + std::to_string(index);
        list += "<score-part id=\"" + id + "\"><part-name>Part " + std::to_string(index) +
                "</part-name><score-instrument id=\"" + id + "-I1\"><instrument-name>Voice</instrument-name>" +
                "</score-instrument>";
        if (declared_channels) {
            // The channel wraps after 16, so parts 17 to 20 name channels 1 to 4 again. Part 10
            // moves to 11, which part 11 names too. Several parts thus ask for the same channel of
            // the same port.
            const int channel = (index - 1) % 16 + 1;
            list += "<midi-device id=\"" + id + "-I1\" port=\"1\"/><midi-instrument id=\"" + id +
                    "-I1\"><midi-channel>" + std::to_string(channel == 10 ? 11 : channel) + "</midi-channel>";
        } else {
            list += "<midi-instrument id=\"" + id + "-I1\">";
        }
        // Both branches above leave the midi-instrument element open; it is closed here after the
        // program.
        list += "<midi-program>" + std::to_string(index) + "</midi-program></midi-instrument></score-part>";
        music += "<part id=\"" + id + "\"><measure number=\"1\"><attributes><divisions>1</divisions><time>" +
                 "<beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef>" +
                 "</attributes><direction><direction-type><words>pan</words></direction-type>" +
                 "<sound pan=\"-45\"/></direction>";
        // Four quarters fill the bar and give the count of four note-ons per part that the tests
        // look for.
        for (int beat = 0; beat < 4; ++beat) {
            music +=
                "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration>"
                "<type>quarter</type></note>";
        }
        music += "</measure></part>";
    }
    return "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>" + list + "</part-list>" + music +
           "</score-partwise>";
}

// Compiles the plan once and prepares it twice, with routing issues tolerated and then treated as
// failures. Both runs must succeed without diagnostics, so spreading over two ports must not count
// as a routing issue.
TEST(MidiManyParts, EveryPartSoundsOnChannelsOfItsOwnAcrossPorts) {
    auto parsed = stavel_musicxml::parse_str(twenty_parts());
    ASSERT_TRUE(parsed.has_value());
    const auto plan = stavel_performance::plan::compile_performance(parsed->score, {}, {});
    ASSERT_TRUE(plan.has_value());
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict);
        MidiExportOptions options;
        options.fail_on_routing_issue = strict;
        const auto midi = prepare(*plan, options);
        ASSERT_TRUE(midi.has_value()) << error_text(midi.error());
        EXPECT_TRUE(midi->diagnostics.empty());

        // Every channel message follows the port event of its bundle.
        using PortChannel = std::pair<int, int>;
        // Holds the port last announced for each part while the events are walked in order. A part
        // whose port event has not come yet reads as port 0, because the index operator creates a
        // zero.
        std::map<std::uint32_t, int> port_of_track;
        std::map<std::uint32_t, int> ons_by_part;
        std::map<PortChannel, std::set<std::uint32_t>> parts_by_channel;
        std::map<std::uint32_t, std::set<PortChannel>> pan_channels;
        std::map<std::uint32_t, std::set<PortChannel>> note_channels;
        for (const auto& e : midi->events) {
            const auto part = e.track.part;
            const auto kind = e.message.kind();
            if (kind == smf::PreparedMessageKind::MidiPort) {
                port_of_track[part] = e.message.a();
            } else if (kind == smf::PreparedMessageKind::NoteOn) {
                ++ons_by_part[part];
                // A channel number alone is ambiguous once there are two ports, so the key is port
                // and channel together. A second part playing on the same pair makes its set grow
                // to two, which the last loop catches.
                parts_by_channel[{port_of_track[part], e.message.a()}].insert(part);
                note_channels[part].insert({port_of_track[part], e.message.a()});
            } else if (kind == smf::PreparedMessageKind::ControlChange && e.message.b() == 10) {
                pan_channels[part].insert({port_of_track[part], e.message.a()});
            }
        }
        ASSERT_EQ(ons_by_part.size(), std::size_t{kParts});
        for (const auto& [part, ons] : ons_by_part) {
            EXPECT_EQ(ons, 4) << part;
            // The part's pan reaches the very channel it plays on, not another part's.
            EXPECT_EQ(pan_channels[part], note_channels[part]) << part;
            // The next line reads the first element of this set, so it must not be empty; more
            // than one would mean that the part is split over channels.
            ASSERT_EQ(note_channels[part].size(), 1U) << part;
            // The first member of the pair is the port. Parts 0 to 14 take the fifteen melodic
            // channels of port 0, and parts 15 to 19 go to port 1.
            EXPECT_EQ(note_channels[part].begin()->first, part < 15 ? 0 : 1) << part;
        }
        for (const auto& [channel, parts] : parts_by_channel) {
            EXPECT_EQ(parts.size(), 1U) << channel.first << "/" << channel.second;
            // Channel 9 counted from 0 is MIDI channel 10, the percussion channel, where a melodic
            // part would sound as drums.
            EXPECT_NE(channel.second, 9);
        }
    }
}

// Here the written ports and channels collide, so they cannot all be kept. The test checks that
// each part still gets a channel to itself and leaves open which one it is.
TEST(MidiManyParts, PartsThatAllNameOnePortSpillOverToTheNextWhenItsChannelsAreTaken) {
    auto parsed = stavel_musicxml::parse_str(twenty_parts(true));
    ASSERT_TRUE(parsed.has_value());
    const auto plan = stavel_performance::plan::compile_performance(parsed->score, {}, {});
    ASSERT_TRUE(plan.has_value());
    const auto midi = prepare(*plan, MidiExportOptions{});
    ASSERT_TRUE(midi.has_value()) << error_text(midi.error());

    std::map<std::uint32_t, int> port_of_track;
    std::map<std::uint32_t, int> ons_by_part;
    std::map<std::pair<int, int>, std::set<std::uint32_t>> parts_by_channel;
    for (const auto& e : midi->events) {
        if (e.message.kind() == smf::PreparedMessageKind::MidiPort) {
            port_of_track[e.track.part] = e.message.a();
        } else if (e.message.kind() == smf::PreparedMessageKind::NoteOn) {
            ++ons_by_part[e.track.part];
            parts_by_channel[{port_of_track[e.track.part], e.message.a()}].insert(e.track.part);
        }
    }
    ASSERT_EQ(ons_by_part.size(), std::size_t{kParts});
    for (const auto& [part, ons] : ons_by_part) {
        EXPECT_EQ(ons, 4) << part;
    }
    // Twenty distinct pairs of port and channel with one part on each, checked below, leave
    // exactly one channel for each of the twenty parts. A part spread over two channels would
    // raise this count.
    EXPECT_EQ(parts_by_channel.size(), std::size_t{kParts});
    for (const auto& [channel, parts] : parts_by_channel) {
        EXPECT_EQ(parts.size(), 1U) << channel.first << "/" << channel.second;
        EXPECT_NE(channel.second, 9);
    }
}

// Both kits declare channel 10 and no port. Drums within a part may share the channel, but the two
// parts may not, so the second kit has to move to the same channel of another port.
TEST(MidiManyParts, TheDrumsOfOneKitShareTheirChannelAndAnotherKitTakesTheNextPort) {
    // A kit written as a score instrument for each drum, as score writers declare a drum set, and a second kit.
    std::string list;
    std::string music;
    // The loop variable is a std::string rather than a character pointer because the
    // concatenations below need a string operand.
    for (const std::string part : {"P1", "P2"}) {
        list += "<score-part id=\"" + part + "\"><part-name>Drums</part-name>";
        music += "<part id=\"" + part + "\"><measure number=\"1\"><attributes><divisions>1</divisions><time>" +
                 "<beats>4</beats><beat-type>4</beat-type></time><clef><sign>percussion</sign></clef></attributes>";
        for (const std::string drum : {"36", "38", "42"}) {
            const std::string id = part + "-I" + drum;
            // The drum text is the MIDI key counted from 0, while midi-unpitched counts from 1, so
            // key 36 is written as 37 and expected back as 36.
            list += "<score-instrument id=\"" + id + "\"><instrument-name>" + drum + "</instrument-name>" +
                    "</score-instrument><midi-instrument id=\"" + id + "\"><midi-channel>10</midi-channel>" +
                    "<midi-unpitched>" + std::to_string(std::stoi(drum) + 1) + "</midi-unpitched></midi-instrument>";
            // The instrument element ties the note to the drum declared above. All notes share one
            // display position, so only this id tells the three keys apart.
            music += "<note><unpitched><display-step>C</display-step><display-octave>5</display-octave></unpitched>" +
                     std::string("<duration>1</duration><instrument id=\"") + id + "\"/><type>quarter</type></note>";
        }
        list += "</score-part>";
        music += "</measure></part>";
    }
    auto parsed = stavel_musicxml::parse_str("<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>" +
                                             list + "</part-list>" + music + "</score-partwise>");
    ASSERT_TRUE(parsed.has_value());
    const auto plan = stavel_performance::plan::compile_performance(parsed->score, {}, {});
    ASSERT_TRUE(plan.has_value());
    const auto midi = prepare(*plan, MidiExportOptions{});
    ASSERT_TRUE(midi.has_value()) << error_text(midi.error());

    std::map<std::uint32_t, int> port_of_track;
    std::map<std::uint32_t, std::set<std::tuple<int, int, int>>> drums;  // port, channel, key
    for (const auto& e : midi->events) {
        if (e.message.kind() == smf::PreparedMessageKind::MidiPort) {
            port_of_track[e.track.part] = e.message.a();
        } else if (e.message.kind() == smf::PreparedMessageKind::NoteOn) {
            // For a note-on a() is the channel and b() the key. The port is read from the map, so
            // it must have been recorded from an earlier event of the same part.
            drums[e.track.part].insert({port_of_track[e.track.part], e.message.a(), e.message.b()});
        }
    }
    using Drum = std::tuple<int, int, int>;
    // Set equality demands all three keys on channel 9 of one port and nothing else, so a drum
    // routed to a channel of its own would fail.
    EXPECT_EQ(drums[0], (std::set<Drum>{{0, 9, 36}, {0, 9, 38}, {0, 9, 42}}));
    EXPECT_EQ(drums[1], (std::set<Drum>{{1, 9, 36}, {1, 9, 38}, {1, 9, 42}}));
    // The diagnostics are variants, and only the routing kind is ruled out here; other kinds do
    // not fail the test.
    for (const auto& diagnostic : midi->diagnostics) {
        EXPECT_FALSE(std::holds_alternative<routing::MidiRoutingDiagnostic>(diagnostic));
    }
}

}  // namespace
}  // namespace stavel_midi::exporter
