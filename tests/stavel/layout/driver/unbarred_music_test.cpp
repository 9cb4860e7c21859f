// Music without barlines breaks into lines at its note columns and stays on the page; barred music is not cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "stavel/layout/driver/casting_off.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"
#include "stavel/musicxml/parse.h"

namespace stavel_layout {
namespace {

using testing::note;

LayoutScore paged(const stavel_model::score::Score& score, const spacing::HorizontalLayoutOptions& options = {}) {
    const style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, testing::leland(), options, {std::nullopt, style::SystemMode::paged()});
    EXPECT_TRUE(layout) << layout.error().message();
    return layout ? std::move(*layout) : LayoutScore{};
}

/// Where a notehead stands: its system and its left edge on the page.
struct Head {
    std::size_t system = 0;
    double x = 0.0;
};

/// The notehead of each event, each checked to lie on its page and to name the one measure.
std::map<std::uint32_t, Head> noteheads_on_the_page(const LayoutScore& layout) {
    std::map<std::uint32_t, Head> events;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        const auto* source = object.key.source_id();
        if (source == nullptr || source->component.kind() != stavel_model::identity::ComponentKind::Notehead) {
            continue;
        }
        const LayoutSystem& system = layout.systems.at(object.owner.system);
        const shape::Bounds& box = object.shapes.shape.bounds();
        EXPECT_GE(system.page_x + box.min_x - system.x_origin, 0.0) << "event " << source->event;
        EXPECT_LE(system.page_x + box.max_x - system.x_origin, layout.page_width) << "event " << source->event;
        EXPECT_EQ(source->measure, 0u);
        events.emplace(source->event, Head{object.owner.system, system.page_x + box.min_x - system.x_origin});
    }
    return events;
}

TEST(UnbarredMusic, OneLongMeasureBreaksIntoLinesAndEveryNoteStaysOnThePage) {
    constexpr std::size_t kNotes = 400;
    const char* steps[] = {"C5", "D5", "E5", "F5", "G5", "F5", "E5", "D5"};
    std::string bar;
    for (std::size_t i = 0; i < kNotes; ++i) {
        bar += note(steps[i % 8], "quarter", 4);
    }
    const auto score = testing::score_of(std::vector<std::string>{bar});
    const LayoutScore layout = paged(score);
    ASSERT_GT(layout.systems.size(), 10u);
    EXPECT_GT(layout.pages.size(), 1u);
    const auto events = noteheads_on_the_page(layout);
    EXPECT_EQ(events.size(), kNotes);
    EXPECT_EQ(events.rbegin()->first, kNotes - 1);
    // Notes of one length stand evenly along a line, across the joins where the bar was cut as well: within a tenth
    // of a space, the overhang of a down-stem on the left of its head where a piece begins.
    std::map<std::size_t, std::pair<double, double>> steps_of_line;  // the narrowest and the widest step
    for (auto at = events.begin(), next = std::next(at); next != events.end(); ++at, ++next) {
        if (at->second.system == next->second.system) {
            const double step = next->second.x - at->second.x;
            auto [line, fresh] = steps_of_line.try_emplace(at->second.system, step, step);
            line->second = {std::min(line->second.first, step), std::max(line->second.second, step)};
        }
    }
    for (const auto& [line, range] : steps_of_line) {
        EXPECT_NEAR(range.first, range.second, 0.1) << "system " << line;
    }
    // Every line but the last is filled to its end, as barred music is.
    for (std::size_t s = 0; s + 1 < layout.systems.size(); ++s) {
        const LayoutSystem& system = layout.systems[s];
        EXPECT_NEAR(system.page_x + system.x_end - system.x_origin,
                    layout.page_width - style::LayoutStyle{}.page_margin, 1.0)
            << "system " << s;
    }
}

// Every line after the first opens with its clef and key, then the leading space a barline leaves before the first
// note, whether the line starts at a barline or inside a cut bar: the cut gives the space back where a line starts.
TEST(UnbarredMusic, ALineThatStartsInsideACutBarOpensAsAfterABarline) {
    const auto first_heads = [](const LayoutScore& layout) {
        std::map<std::size_t, double> first;  // by system from the second, the leftmost head's x on its page
        for (const scene::PlacedObject& object : *layout.scene.objects) {
            const auto* source = object.key.source_id();
            if (source == nullptr || source->component.kind() != stavel_model::identity::ComponentKind::Notehead ||
                object.owner.system == 0) {
                continue;
            }
            const LayoutSystem& system = layout.systems.at(object.owner.system);
            const double x = system.page_x + object.shapes.shape.bounds().min_x - system.x_origin;
            auto [at, added] = first.try_emplace(object.owner.system, x);
            at->second = std::min(at->second, x);
        }
        return first;
    };
    const std::string key = testing::attributes("<key><fifths>3</fifths></key>");
    std::string chant = key;
    std::vector<std::string> bars;
    for (int i = 0; i < 400; ++i) {
        chant += note(i % 2 == 0 ? "C5" : "E5", "quarter", 4);
        if (i % 4 == 0) {
            bars.push_back(i == 0 ? key : "");
        }
        bars.back() += note(i % 2 == 0 ? "C5" : "E5", "quarter", 4);
    }
    const auto barred = first_heads(paged(testing::score_of(bars)));
    const auto unbarred = first_heads(paged(testing::score_of(std::vector<std::string>{chant})));
    ASSERT_GT(barred.size(), 3u);
    ASSERT_GT(unbarred.size(), 3u);
    const double after_barline = barred.begin()->second;
    for (const auto& [system, x] : barred) {
        EXPECT_NEAR(x, after_barline, 1e-6) << "barred system " << system;
    }
    for (const auto& [system, x] : unbarred) {
        EXPECT_NEAR(x, after_barline, 1e-6) << "unbarred system " << system;
    }
}

// A cadenza of one long bar, cut into lines: an accidental holds to the end of the bar across every cut within a
// line, so a note repeats no sign the line has shown it, and one that returns to the key shows its natural. A line
// that starts inside the bar restates what its notes need after the sign of the line before: the first note of a
// pitch there shows its sign wherever it is off the key or off what the bar last set that pitch to.
TEST(UnbarredMusic, AccidentalsHoldThroughALongBarAndAreRestatedWhereItsLinesStart) {
    struct Case {
        std::string name;
        int fifths = 0;
    };
    // The steps a player reads the key for, each written as the pitch it sounds and its alteration.
    struct Pitch {
        const char* text;
        char step;
        int octave;
        int alter;
    };
    constexpr Pitch kPitches[] = {{"A4", 'A', 4, 0}, {"A4", 'A', 4, 0},  {"F5", 'F', 5, 0}, {"F#5", 'F', 5, 1},
                                  {"C5", 'C', 5, 0}, {"C#5", 'C', 5, 1}, {"B4", 'B', 4, 0}, {"Bb4", 'B', 4, -1},
                                  {"G4", 'G', 4, 0}, {"A4", 'A', 4, 0},  {"E5", 'E', 5, 0}, {"D5", 'D', 5, 0}};
    constexpr std::size_t kNotes = 180;
    for (const Case& c : {Case{"C major", 0}, Case{"D major", 2}}) {
        SCOPED_TRACE(c.name);
        const auto in_key = [&](char step) { return c.fifths == 2 && (step == 'F' || step == 'C') ? 1 : 0; };
        std::string bar = testing::attributes("<key><fifths>" + std::to_string(c.fifths) + "</fifths></key>");
        std::vector<Pitch> played;
        unsigned seed = 7;
        for (std::size_t i = 0; i < kNotes; ++i) {
            seed = seed * 1103515245u + 12345u;
            played.push_back(kPitches[(seed >> 16) % std::size(kPitches)]);
            bar += note(played.back().text, "quarter", 4);
        }
        const LayoutScore layout =
            paged(testing::score_of(std::vector<std::string>{bar, note(played.back().text, "whole", 16)}));
        ASSERT_GE(layout.systems.size(), 3u);
        std::map<std::uint32_t, std::size_t> line_of;  // by event of the long bar
        std::set<std::uint32_t> signed_notes;
        for (const scene::PlacedObject& object : *layout.scene.objects) {
            const auto* source = object.key.source_id();
            if (source == nullptr || source->measure != 0) {
                continue;
            }
            if (source->component.kind() == stavel_model::identity::ComponentKind::Notehead) {
                line_of[source->event] = object.owner.system;
            } else if (source->component.kind() == stavel_model::identity::ComponentKind::Accidental) {
                signed_notes.insert(source->event);
            }
        }
        ASSERT_EQ(line_of.size(), kNotes);
        std::vector<std::uint32_t> events;  // of the notes, in order
        for (const auto& [event, system] : line_of) {
            events.push_back(event);
        }
        ASSERT_GT(line_of.at(events.back()), line_of.at(events.front()) + 1)
            << "the bar runs over three lines at least";
        std::map<std::pair<char, int>, int> in_bar;   // the alteration the bar last set, by step and octave
        std::map<std::pair<char, int>, int> in_line;  // the same, since the line began
        std::size_t line = 0;
        for (std::size_t e = 0; e < kNotes; ++e) {
            SCOPED_TRACE("note " + std::to_string(e + 1) + ", " + played[e].text);
            if (line_of.at(events[e]) != line) {
                line = line_of.at(events[e]);
                in_line.clear();
            }
            const std::pair<char, int> place{played[e].step, played[e].octave};
            const int alter = played[e].alter;
            bool needs_sign = false;
            if (const auto shown = in_line.find(place); shown != in_line.end()) {
                needs_sign = shown->second != alter;
            } else {
                const auto set = in_bar.find(place);
                needs_sign = alter != in_key(played[e].step) || (set != in_bar.end() && set->second != alter);
            }
            EXPECT_EQ(signed_notes.contains(events[e]), needs_sign) << "line " << line;
            in_bar[place] = alter;
            in_line[place] = alter;
        }
        // The signs restated after a line's start inside the bar fit the line packing made for it.
        ASSERT_TRUE(layout.casting_off);
        for (const SystemCastingOff& system : *layout.casting_off) {
            EXPECT_LE(system.minimum_width, system.target_width + 1e-9) << "system " << system.system << " overflows";
        }
    }
}

// A line that starts inside a long bar on a note tied from the line before restates the note's sharp, and the tie
// carried into the line is drawn as where the line starts at a barline on a note held over it: as long, with the
// same room before the sign, not a stub over it.
TEST(UnbarredMusic, ATieCarriedIntoALineInsideALongBarHasTheRoomItHasAfterABarline) {
    const std::string tie_on = "<notations><tied type=\"start\"/></notations>";
    const std::string tie_in = "<notations><tied type=\"stop\"/></notations>";
    // The widths of the ties that run from a line's opening to a restated sign, by system.
    const auto carried_ties = [](const LayoutScore& layout) {
        std::map<std::size_t, double> first_sign;  // by system: the left edge of its first accidental
        for (const scene::PlacedObject& object : *layout.scene.objects) {
            if (object.object_class == collision::ObjectClass::Accidental) {
                const double left = object.shapes.shape.bounds().min_x;
                auto [at, added] = first_sign.try_emplace(object.owner.system, left);
                at->second = std::min(at->second, left);
            }
        }
        std::map<std::size_t, double> widths;
        for (const scene::PlacedObject& object : *layout.scene.objects) {
            const auto sign = first_sign.find(object.owner.system);
            const shape::Bounds& tie = object.shapes.shape.bounds();
            if (object.object_class == collision::ObjectClass::Tie && object.owner.system > 0 &&
                sign != first_sign.end() && tie.min_x < sign->second) {
                widths[object.owner.system] = tie.max_x - tie.min_x;
            }
        }
        return widths;
    };
    std::string long_bar;
    std::vector<std::string> bars;
    for (int i = 0; i < 120; ++i) {
        long_bar += note("D#5", "quarter", 4, i % 2 == 0 ? tie_on : tie_in);
        bars.push_back(note("D#5", "quarter", 4, tie_in) + note("D#5", "quarter", 4, tie_on));
    }
    bars.front() = testing::attributes("<time><beats>2</beats><beat-type>4</beat-type></time>") +
                   note("D#5", "quarter", 4) + note("D#5", "quarter", 4, tie_on);
    const auto at_barlines = carried_ties(paged(testing::score_of(bars)));
    const auto in_the_bar =
        carried_ties(paged(testing::score_of(std::vector<std::string>{long_bar, note("C5", "whole", 16)})));
    ASSERT_FALSE(at_barlines.empty());
    ASSERT_FALSE(in_the_bar.empty());
    for (const auto& [system, width] : in_the_bar) {
        EXPECT_NEAR(width, at_barlines.begin()->second, 0.05) << "system " << system;
    }
}

// A chant of one syllable a note stands as evenly across the joins where its bar was cut as inside them: a syllable
// wider than its note reaches back under the piece before, as it would inside one bar, where its room from the
// piece's left edge had set it that much later.
TEST(UnbarredMusic, SyllablesStandEvenlyAcrossTheCuts) {
    std::string chant;
    const char* syllables[] = {"Ky", "ri", "e", "lux"};
    for (int i = 0; i < 150; ++i) {
        chant += note("A4", "quarter", 4,
                      std::string("<lyric number=\"1\"><syllabic>single</syllabic><text>") + syllables[i % 4] +
                          "</text></lyric>");
    }
    const LayoutScore layout = paged(testing::score_of(std::vector<std::string>{chant}));
    ASSERT_GT(layout.measures.size(), 10u);
    std::map<std::uint32_t, std::pair<std::size_t, double>> heads;  // by event: system, x on the page
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        const auto* source = object.key.source_id();
        if (source != nullptr && source->component.kind() == stavel_model::identity::ComponentKind::Notehead) {
            const LayoutSystem& system = layout.systems.at(object.owner.system);
            heads[source->event] = {object.owner.system,
                                    system.page_x + object.shapes.shape.bounds().min_x - system.x_origin};
        }
    }
    // Within each line, the step from one syllable to the next is the same wherever the line's bar was cut.
    std::map<std::pair<std::size_t, std::uint32_t>, std::pair<double, double>> steps;  // (line, syllable): range
    for (auto at = heads.begin(), next = std::next(at); next != heads.end(); ++at, ++next) {
        if (at->second.first == next->second.first) {
            const double step = next->second.second - at->second.second;
            auto [range, fresh] = steps.try_emplace({at->second.first, at->first % 4}, step, step);
            range->second = {std::min(range->second.first, step), std::max(range->second.second, step)};
        }
    }
    for (const auto& [line, range] : steps) {
        EXPECT_NEAR(range.first, range.second, 0.1) << "line " << line.first << " after " << syllables[line.second];
    }
}

// A line of unbarred music ends between beam groups, never inside one: groups of three eighths, as in 6/8.
TEST(UnbarredMusic, LinesEndBetweenBeamGroups) {
    constexpr std::uint32_t kGroups = 160;
    const char* beams[] = {"begin", "continue", "end"};
    std::string bar;
    for (std::uint32_t i = 0; i < 3 * kGroups; ++i) {
        bar +=
            note(i % 6 < 3 ? "G4" : "D5", "eighth", 2, std::string("<beam number=\"1\">") + beams[i % 3] + "</beam>");
    }
    const LayoutScore layout = paged(testing::score_of(std::vector<std::string>{bar}));
    ASSERT_GT(layout.systems.size(), 3u);
    const auto systems = noteheads_on_the_page(layout);
    ASSERT_EQ(systems.size(), 3 * kGroups);
    for (std::uint32_t group = 0; group < kGroups; ++group) {
        EXPECT_EQ(systems.at(3 * group).system, systems.at(3 * group + 2).system) << "group " << group;
    }
}

// A keyboard cadenza: the right hand plays on while the left waits under one rest as long as the bar. The rest does
// not hold the bar on one line; it ends where the first line does.
TEST(UnbarredMusic, ACadenzaOverARestBreaksIntoLines) {
    constexpr std::uint32_t kNotes = 300;
    std::string bar;
    for (std::uint32_t i = 0; i < kNotes; ++i) {
        bar += note(i % 2 == 0 ? "E5" : "G5", "quarter", 4, "<voice>1</voice><staff>1</staff>");
    }
    const std::string length = std::to_string(4 * kNotes);
    bar += "<backup><duration>" + length + "</duration></backup><note><rest measure=\"yes\"/><duration>" + length +
           "</duration><voice>5</voice><staff>2</staff></note>";
    const LayoutScore layout = paged(testing::score_of(std::vector<std::string>{bar}, 2));
    EXPECT_GT(layout.systems.size(), 3u);
    EXPECT_EQ(noteheads_on_the_page(layout).size(), kNotes);
}

// A part that rests through a bar another part's cadenza makes longer than a line shows its rest once on every line
// the bar takes, its fermata once, where the rest begins: a player meets a rest on each line and reads one bar. So
// for the bar's rest, also when it is written shorter than the cadenza, for a rest written as long as the bar, and for
// a piano resting in both staves.
TEST(UnbarredMusic, APartRestingThroughACutBarShowsItsRestOnceOnEveryLine) {
    constexpr std::uint32_t kNotes = 300;
    const std::string held = "<notations><fermata type=\"upright\"/></notations>";
    const struct {
        const char* rest;
        std::uint32_t length;
        int staves;
    } cases[] = {{"<rest measure=\"yes\"/>", 4 * kNotes, 1},
                 {"<rest measure=\"yes\"/>", 2 * kNotes, 1},
                 {"<rest/>", 4 * kNotes, 1},
                 {"<rest measure=\"yes\"/>", 4 * kNotes, 2}};
    for (const auto& [rest, length, staves] : cases) {
        SCOPED_TRACE(std::string(rest) + " of " + std::to_string(length) + " on " + std::to_string(staves));
        std::string cadenza;
        for (std::uint32_t i = 0; i < kNotes; ++i) {
            cadenza += note(i % 2 == 0 ? "E5" : "G5", "quarter", 4);
        }
        std::string resting;
        for (int staff = 1; staff <= staves; ++staff) {
            resting += (staff > 1 ? testing::backup(static_cast<int>(length)) : std::string()) + "<note>" + rest +
                       "<duration>" + std::to_string(length) + "</duration><staff>" + std::to_string(staff) +
                       "</staff>" + held + "</note>";
        }
        const auto parsed = stavel_musicxml::parse_str(
            "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>"
            "<score-part id=\"P1\"><part-name>Clarinet</part-name></score-part>"
            "<score-part id=\"P2\"><part-name>Piano</part-name></score-part></part-list>" +
            testing::part_xml({cadenza}, "P1") + testing::part_xml({resting}, "P2", staves) + "</score-partwise>");
        ASSERT_TRUE(parsed);
        const LayoutScore layout = paged(parsed->score);
        ASSERT_GT(layout.systems.size(), 3u);
        std::map<std::pair<std::uint32_t, int>, int> rests;  // by system and staff
        int fermatas = 0;
        for (const scene::PlacedObject& object : *layout.scene.objects) {
            rests[{object.owner.system, object.owner.staff}] +=
                object.object_class == collision::ObjectClass::Rest && object.owner.lane == 1;
            fermatas += object.object_class == collision::ObjectClass::Articulation;
        }
        EXPECT_EQ(fermatas, staves);
        for (const LayoutSystem& system : layout.systems) {
            for (int staff = 0; staff < staves; ++staff) {
                EXPECT_EQ((rests[{system.index, staff}]), 1) << "system " << system.index << ", staff " << staff;
            }
        }
    }
}

// A line that opens inside a rest of a cut bar (not the bar's rest) shows what remains of it, in rests of their own
// length, so that the part's staff adds up from the line's start to its next note; the rest is not drawn again whole,
// which would read as more rest than there is. So for a piano that waits out a clarinet's cadenza over several lines
// and comes in at its end, and for one that plays a quarter and rests a whole note, over and over, under a run of
// 32nds.
TEST(UnbarredMusic, ALineThatOpensInsideARestShowsWhatRemainsOfIt) {
    using stavel_model::ratio::Ratio;
    const auto pitch = [](int i) { return std::string(1, "CDEFGAB"[i % 7]); };
    const auto beamed_32nds = [&](int count) {
        std::string run;
        for (int i = 0; i < count; ++i) {
            const char* beam = i % 8 == 0 ? "begin" : i % 8 == 7 ? "end" : "continue";
            run += "<note><pitch><step>" + pitch(i) +
                   "</step><octave>5</octave></pitch><duration>1</duration>"
                   "<type>32nd</type><beam number=\"1\">" +
                   beam + "</beam></note>";
        }
        return run;
    };
    const auto quarters = [&](int count) {
        std::string run;
        for (int i = 0; i < count; ++i) {
            run += "<note><pitch><step>" + pitch(i) +
                   "</step><octave>5</octave></pitch><duration>8</duration>"
                   "<type>quarter</type></note>";
        }
        return run;
    };
    const std::string c4 =
        "<note><pitch><step>C</step><octave>4</octave></pitch><duration>8</duration>"
        "<type>quarter</type></note>";
    const auto rest = [](int duration, const char* type) {
        return "<note><rest/><duration>" + std::to_string(duration) + "</duration>" +
               (*type != 0 ? "<type>" + std::string(type) + "</type>" : std::string()) + "</note>";
    };
    std::string waiting = c4 + rest(8 * 295, "");
    for (int i = 0; i < 4; ++i) {
        waiting += c4;
    }
    std::string playing;
    for (int i = 0; i < 12; ++i) {
        playing += c4 + rest(32, "whole");
    }
    const struct {
        const char* name;
        std::string cadenza;
        std::string piano;
        std::vector<Ratio> note_times;  // of the piano's notes, by event of its bar, in whole notes
    } cases[] = {
        {"waiting out the cadenza",
         quarters(300),
         waiting,
         {Ratio(0, 1), Ratio(), Ratio(296, 4), Ratio(297, 4), Ratio(298, 4), Ratio(299, 4)}},
        {"a quarter and a whole rest", beamed_32nds(12 * 40), playing,
         [] {
             std::vector<Ratio> times;
             for (int i = 0; i < 12; ++i) {
                 times.insert(times.end(), {Ratio(5 * i, 4), Ratio()});
             }
             return times;
         }()},
    };
    for (const auto& [name, cadenza, piano, note_times] : cases) {
        SCOPED_TRACE(name);
        const std::string opening = "<attributes><divisions>8</divisions></attributes>";
        const auto parsed = stavel_musicxml::parse_str(
            "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>"
            "<score-part id=\"P1\"><part-name>Clarinet</part-name></score-part>"
            "<score-part id=\"P2\"><part-name>Piano</part-name></score-part></part-list>"
            "<part id=\"P1\"><measure number=\"1\">" +
            opening + cadenza + "</measure></part><part id=\"P2\"><measure number=\"1\">" + opening + piano +
            "</measure></part></score-partwise>");
        ASSERT_TRUE(parsed);
        const LayoutScore layout = paged(parsed->score);
        ASSERT_GT(layout.systems.size(), 3u);
        const auto system_at = [&](double x) {
            const auto after = std::ranges::find_if(layout.systems, [&](const LayoutSystem& s) { return x < s.x_end; });
            return static_cast<std::size_t>(after - layout.systems.begin());
        };
        // The piano's first note on each line, as (x, time), and its rests' lengths and x.
        std::map<std::size_t, std::pair<double, Ratio>> first_note;
        for (const scene::PlacedObject& object : *layout.scene.objects) {
            const auto* source = object.key.source_id();
            if (source == nullptr || source->part != 1 ||
                source->component.kind() != stavel_model::identity::ComponentKind::Notehead) {
                continue;
            }
            const double x = object.shapes.shape.bounds().min_x;
            auto [at, added] = first_note.try_emplace(object.owner.system, x, note_times.at(source->event));
            if (x < at->second.first) {
                at->second = {x, note_times.at(source->event)};
            }
        }
        std::map<std::size_t, std::vector<std::pair<double, Ratio>>> rests;
        for (const placed::PlacedElement& element : *layout.scene.placed_elements) {
            const auto* drawn = std::get_if<placed::kind::Rest>(&element.kind);
            if (drawn != nullptr && element.part == 1) {
                const Ratio undotted = stavel_model::music::undotted_value(drawn->duration);
                Ratio value = undotted;
                for (int dot = 1; dot <= drawn->dots; ++dot) {
                    value = value + undotted * Ratio(1, 1 << dot);
                }
                rests[system_at(element.x)].emplace_back(element.x, drawn->measure_rest ? Ratio() : value);
            }
        }
        for (const LayoutSystem& system : layout.systems) {
            if (system.index == 0) {
                continue;
            }
            SCOPED_TRACE("system " + std::to_string(system.index));
            const Ratio opens = Ratio(
                static_cast<std::int64_t>(std::lround(layout.measures.at(system.first_measure).qstamp_start * 8.0)),
                32);
            const auto note = first_note.find(system.index);
            Ratio before;
            for (const auto& [x, value] : rests[system.index]) {
                before = before + (note == first_note.end() || x < note->second.first ? value : Ratio());
            }
            if (note != first_note.end()) {
                EXPECT_EQ(before, note->second.second - opens);
                continue;
            }
            // Waiting through the whole line, the piano shows a rest, and no more rest than it waits.
            EXPECT_FALSE(rests[system.index].empty());
            const auto next = std::ranges::find_if(note_times, [&](const Ratio& time) { return time > opens; });
            ASSERT_NE(next, note_times.end());
            EXPECT_LE(before, *next - opens);
        }
    }
}

// A part laid out on its own that rests through another part's cadenza keeps the bar on one line with its one rest:
// only the part that plays the cadenza is cut into lines.
TEST(UnbarredMusic, APartAloneIsCutOnlyWhereItsOwnMusicIsLong) {
    constexpr std::uint32_t kNotes = 300;
    std::string cadenza;
    for (std::uint32_t i = 0; i < kNotes; ++i) {
        cadenza += note(i % 2 == 0 ? "E5" : "G5", "quarter", 4);
    }
    const std::string resting =
        "<note><rest measure=\"yes\"/><duration>" + std::to_string(4 * kNotes) + "</duration></note>";
    const auto score = testing::score_of(
        std::vector<std::vector<std::string>>{{cadenza, note("C5", "whole", 16)}, {resting, note("C5", "whole", 16)}});
    const style::LayoutStyle style;
    const auto part_alone = [&](std::uint64_t part) {
        auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            score, style, testing::leland(), {}, {part, style::SystemMode::paged()});
        EXPECT_TRUE(layout) << layout.error().message();
        return layout ? std::move(*layout) : LayoutScore{};
    };
    EXPECT_GT(part_alone(0).systems.size(), 3u);
    const LayoutScore resting_part = part_alone(1);
    EXPECT_EQ(resting_part.systems.size(), 1u);
    EXPECT_EQ(std::ranges::count(*resting_part.scene.objects, collision::ObjectClass::Rest,
                                 &scene::PlacedObject::object_class),
              1);
}

// A width given for a measure after a long one stays with that measure; the long one given a width stays whole.
TEST(UnbarredMusic, GivenWidthsKeepTheirMeasures) {
    std::string chant;
    for (int i = 0; i < 200; ++i) {
        chant += note(i % 2 == 0 ? "A4" : "C5", "quarter", 4);
    }
    const std::string closing = note("G4", "whole", 16);
    const auto score = testing::score_of(std::vector<std::string>{chant, closing});
    const auto widths = [](std::vector<spacing::MeasureWidthOverride> given) {
        return spacing::HorizontalLayoutOptions{
            std::make_shared<const std::vector<spacing::MeasureWidthOverride>>(std::move(given))};
    };
    const LayoutScore later = paged(score, widths({{1, 30.0}}));
    ASSERT_GT(later.measures.size(), 2u);
    EXPECT_NEAR(later.measures.back().width, 30.0, 1e-9);
    const LayoutScore whole = paged(score, widths({{0, 400.0}}));
    EXPECT_EQ(whole.measures.size(), 2u);
}

TEST(UnbarredMusic, BarredMusicIsNotCut) {
    std::string bar;
    for (int i = 0; i < 16; ++i) {
        bar += note(i % 2 == 0 ? "C5" : "E5", "16th", 1);
    }
    const auto score = testing::score_of(std::vector<std::string>(12, bar));
    const LayoutScore layout = paged(score);
    EXPECT_EQ(layout.measures.size(), 12u);
}

}  // namespace
}  // namespace stavel_layout
