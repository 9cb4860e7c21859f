// A part's written pan, an azimuth in degrees, becomes the pan controller of the channels it plays on.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "stavel/midi/exporter/export.h"
#include "stavel/musicxml/parse.h"
#include "stavel/performance/plan/compile.h"

namespace stavel_midi::exporter {
namespace {

/// One part for each pan, each playing one note after its pan is set.
std::string panned_parts(const std::vector<std::string>& pans) {
    // The part list must precede all the parts in the document, so the two strings grow side by
    // side and are joined at the end.
    std::string list;
    std::string music;
    for (std::size_t index = 0; index < pans.size(); ++index) {
        // The same id, counted from P1, links the list entry to its part.
        const std::string id = "P" + std::to_string(index + 1);
        list += "<score-part id=\"" + id + "\"><part-name>" + id + "</part-name></score-part>";
        // The pan direction stands before the note, so it is in force when the note starts. With
        // one division a quarter, duration 4 fills the 4/4 bar.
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

TEST(MidiPan, AzimuthMapsHardLeftToHardRightAndMirrorsDirectionsBehind) {
    struct Case {
        const char* degrees;
        int controller_value;
    };
    // In front, the values fit (degrees + 90) / 180 * 127, rounded: -45 gives 31.75, so 32, and 0
    // gives 63.5, so 64. Directions behind are first mirrored to the front: 135 becomes 45, giving
    // 95.25, so 95, and both 180 and -180 become 0.
    const std::vector<Case> cases = {
        {"-90", 0}, {"-45", 32}, {"0", 64}, {"90", 127}, {"135", 95}, {"180", 64}, {"-180", 64}, {"-135", 32},
    };
    std::vector<std::string> pans;
    for (const Case& c : cases) {
        pans.emplace_back(c.degrees);
    }
    auto parsed = stavel_musicxml::parse_str(panned_parts(pans));
    ASSERT_TRUE(parsed.has_value());
    const auto plan = stavel_performance::plan::compile_performance(parsed->score, {}, {});
    ASSERT_TRUE(plan.has_value());
    const auto midi = prepare(*plan, MidiExportOptions{});
    ASSERT_TRUE(midi.has_value()) << error_text(midi.error());

    std::map<std::uint32_t, std::vector<int>> pan_by_part;
    for (const auto& e : midi->events) {
        // Controller 10 is pan; c() holds its value.
        if (e.message.kind() == smf::PreparedMessageKind::ControlChange && e.message.b() == 10) {
            pan_by_part[e.track.part].push_back(e.message.c());
        }
    }
    ASSERT_EQ(pan_by_part.size(), cases.size());
    for (std::size_t part = 0; part < cases.size(); ++part) {
        // Without this check, a part with no pan message would pass, since the loop below would
        // have nothing to compare.
        ASSERT_FALSE(pan_by_part[part].empty()) << cases[part].degrees;
        // Every pan message of the part must carry the written value, so a centre value sent ahead
        // of it would fail too.
        for (const int value : pan_by_part[part]) {
            EXPECT_EQ(value, cases[part].controller_value) << cases[part].degrees;
        }
    }
}

}  // namespace
}  // namespace stavel_midi::exporter
