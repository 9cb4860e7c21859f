// A part's written mix (volume, pan) and patch, declared with the part or changed on the way, reach the channels
// it plays on.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "stavel/midi/exporter/export.h"
#include "stavel/musicxml/parse.h"
#include "stavel/performance/plan/compile.h"

namespace stavel_midi::exporter {
namespace {

/// One part for each pan, each playing one note after its pan is set.
std::string panned_parts(const std::vector<std::string>& pans) {
    // Both strings grow in one pass, so the pan at index 0 belongs to P1 in the part list and in
    // the body alike. The caller relies on that order to match an exported part number with its
    // case.
    std::string list;
    std::string music;
    for (std::size_t index = 0; index < pans.size(); ++index) {
        const std::string id = "P" + std::to_string(index + 1);
        list += "<score-part id=\"" + id + "\"><part-name>" + id + "</part-name></score-part>";
        // With one division per quarter, a duration of 4 fills the 4/4 bar. The sound element
        // stands before the note so that its pan is already in force when the note starts.
        music += "<part id=\"" + id + "\"><measure number=\"1\"><attributes><divisions>1</divisions><time>" +
                 "<beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef>" +
                 "</attributes><direction><direction-type><words>pan</words></direction-type><sound pan=\"" +
                 pans[index] +
                 "\"/></direction><note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration>"
                 "<type>whole</type></note></measure></part>";
    }
    return "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>" + list + "</part-list>" + music +
           "</score-partwise>";
}

// Exports every angle in one score, one part per case, and then compares the pan controllers found
// under each part number with the case at the same index.
TEST(MidiPan, AzimuthMapsHardLeftToHardRightAndMirrorsDirectionsBehind) {
    struct Case {
        const char* degrees;
        int controller_value;
    };
    // The values fit a linear spread of -90 to 90 degrees over 0 to 127: -45 gives 45/180 * 127 =
    // 31.75, so 32, and 0 gives 63.5, so 64. Angles behind the listener fold to the front on the
    // same side: 135 counts as 45 and gives 95.25, so 95, while 180 and -180 both count as 0.
    const std::vector<Case> cases = {
        {"-90", 0}, {"-45", 32}, {"0", 64}, {"90", 127}, {"135", 95}, {"180", 64}, {"-180", 64}, {"-135", 32},
    };
    std::vector<std::string> pans;
    for (const Case& c : cases) {
        pans.emplace_back(c.degrees);
    }
    auto parsed = stavel_musicxml::parse_str(panned_parts(pans));
    // The parsed score is dereferenced on the next line, so a failed parse has to end the test
    // here.
    ASSERT_TRUE(parsed.has_value());
    const auto plan = stavel_performance::plan::compile_performance(parsed->score, {}, {});
    ASSERT_TRUE(plan.has_value());
    const auto midi = prepare(*plan, MidiExportOptions{});
    ASSERT_TRUE(midi.has_value()) << error_text(midi.error());

    std::map<std::uint32_t, std::vector<int>> pan_by_part;
    for (const auto& e : midi->events) {
        // For a control change b() is the controller number and c() its value; controller 10 is
        // pan.
        if (e.message.kind() == smf::PreparedMessageKind::ControlChange && e.message.b() == 10) {
            pan_by_part[e.track.part].push_back(e.message.c());
        }
    }
    // An entry appears only when a part sends a pan message, so this size counts the parts that
    // sent one, and a part without pan shows up here.
    ASSERT_EQ(pan_by_part.size(), cases.size());
    for (std::size_t part = 0; part < cases.size(); ++part) {
        // The index operator creates an empty vector for an unknown part. Without this check the
        // loop below would run zero times and the case would pass unseen.
        ASSERT_FALSE(pan_by_part[part].empty()) << cases[part].degrees;
        // Each pan message of the part must hold the expected value, so a centred 64 sent ahead of
        // a written hard left 0 would fail as well.
        for (const int value : pan_by_part[part]) {
            EXPECT_EQ(value, cases[part].controller_value) << cases[part].degrees;
        }
    }
}

/// (tick, controller or -1 for a program change, value) of the channel messages on one channel.
std::vector<std::tuple<std::uint64_t, int, int>> patch_and_mix(const PreparedMidi& midi, int channel) {
    // The tuples keep the order of the event list, so comparing them also checks the order of
    // messages that share a tick. The channel counts from 0, as in the MIDI message itself.
    std::vector<std::tuple<std::uint64_t, int, int>> out;
    for (const auto& e : midi.events) {
        const auto kind = e.message.kind();
        if (kind == smf::PreparedMessageKind::ControlChange && e.message.a() == channel) {
            out.emplace_back(e.tick, e.message.b(), e.message.c());
        } else if (kind == smf::PreparedMessageKind::ProgramChange && e.message.a() == channel) {
            // A program change carries its program in b() and has no second data value. The -1
            // cannot clash with a controller number, since those run from 0 to 127.
            out.emplace_back(e.tick, -1, e.message.b());
        }
    }
    return out;
}

TEST(MidiInstrumentMix, DeclaredVolumePanAndPatchAndLaterChangesReachTheInstrumentsChannel) {
    // Declared: channel 3, bank 2, program 41, volume 80 %, pan hard left. In the second measure a sound element
    // changes the program to 74 and the volume to 50 %; the new patch's setup repeats the pan in force.
    const std::string score =
        "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list><score-part id=\"P1\">"
        "<part-name>Vn</part-name><score-instrument id=\"P1-I1\"><instrument-name>Violin</instrument-name>"
        "</score-instrument><midi-instrument id=\"P1-I1\"><midi-channel>3</midi-channel><midi-bank>2</midi-bank>"
        "<midi-program>41</midi-program><volume>80</volume><pan>-90</pan></midi-instrument></score-part>"
        "</part-list><part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions><time>"
        "<beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>"
        "<note><pitch><step>A</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>"
        "</measure><measure number=\"2\"><direction><direction-type><words>flute</words></direction-type>"
        "<sound><midi-instrument id=\"P1-I1\"><midi-program>74</midi-program><volume>50</volume>"
        "</midi-instrument></sound></direction><note><pitch><step>A</step><octave>4</octave></pitch>"
        "<duration>4</duration><type>whole</type></note></measure></part></score-partwise>";
    auto parsed = stavel_musicxml::parse_str(score);
    ASSERT_TRUE(parsed.has_value());
    const auto plan = stavel_performance::plan::compile_performance(parsed->score, {}, {});
    ASSERT_TRUE(plan.has_value());
    const auto midi = prepare(*plan, MidiExportOptions{});
    ASSERT_TRUE(midi.has_value()) << error_text(midi.error());
    // The second 4/4 measure starts after four quarters; at 480 ticks per quarter that would be
    // tick 1920.
    const std::uint64_t second = 4 * std::uint64_t{midi->ticks_per_quarter};
    using Message = std::tuple<std::uint64_t, int, int>;
    // MusicXML counts channels, banks and programs from 1 and MIDI from 0, so channel 3 is 2,
    // program 41 is 40 and bank 2 is 1, split into controller 0 with 0 and controller 32 with 1.
    // The bank comes before the program because a bank select takes effect with the next program
    // change. Volume scales to 127: 80 % is 101.6, so 102, and 50 % is 63.5, so 64. The whole list
    // is compared, so an extra controller or a repeated bank select would fail.
    EXPECT_EQ(patch_and_mix(*midi, 2), (std::vector<Message>{{0, 0, 0},
                                                             {0, 32, 1},
                                                             {0, -1, 40},
                                                             {0, 7, 102},
                                                             {0, 10, 0},
                                                             {second, -1, 73},
                                                             {second, 7, 64},
                                                             {second, 10, 0}}));
    EXPECT_TRUE(midi->diagnostics.empty());
}

/// One whole note at piano (40 % of forte), the level written on a sound element or on the note itself.
std::string piano_note(bool on_the_note) {
    std::string text =
        "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list><score-part id=\"P1\">"
        "<part-name>P</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\"><attributes>"
        "<divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign>"
        "<line>2</line></clef></attributes>";
    // Each branch ends with a note element left open, which the shared tail fills and closes. The
    // two scores therefore differ only in where the level is written.
    if (on_the_note) {
        text += "<note dynamics=\"40\">";
    } else {
        text +=
            "<direction><direction-type><dynamics><p/></dynamics></direction-type><sound dynamics=\"40\"/>"
            "</direction><note>";
    }
    text +=
        "<pitch><step>C</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note></measure>"
        "</part></score-partwise>";
    return text;
}

TEST(MidiInstrumentMix, DynamicsSoundOnceAsTheVelocityOfTheNotes) {
    // A level written on a sound element sounds as loud as the same level written on the note: the velocity
    // carries it, and no channel expression scales it a second time.
    for (const bool on_the_note : {false, true}) {
        auto parsed = stavel_musicxml::parse_str(piano_note(on_the_note));
        ASSERT_TRUE(parsed.has_value());
        const auto plan = stavel_performance::plan::compile_performance(parsed->score, {}, {});
        ASSERT_TRUE(plan.has_value());
        const auto midi = prepare(*plan, MidiExportOptions{});
        ASSERT_TRUE(midi.has_value());
        std::vector<int> velocities;
        for (const auto& e : midi->events) {
            // Controller 11 is expression. It is checked on all events, whatever their channel or
            // track.
            EXPECT_FALSE(e.message.kind() == smf::PreparedMessageKind::ControlChange && e.message.b() == 11);
            if (e.message.kind() == smf::PreparedMessageKind::NoteOn) {
                velocities.push_back(e.message.c());
            }
        }
        // MusicXML gives dynamics as a percentage of a forte velocity of 90, so 40 % is 36.
        // Comparing with a vector of one element also requires exactly one note-on.
        EXPECT_EQ(velocities, std::vector<int>{36}) << on_the_note;
    }
}

}  // namespace
}  // namespace stavel_midi::exporter
