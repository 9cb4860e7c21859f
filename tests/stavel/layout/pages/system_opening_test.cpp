// What opens a system: the barline that joins the staves of all its parts, and the one brace of a keyboard part.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "stavel/layout/driver/casting_off.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"
#include "stavel/musicxml/parse.h"

namespace stavel_layout {
namespace {

using testing::note;

/// A score of the parts, each given by its staff count, with the part-list text between the score parts written
/// where `groups` says: the text before the score part of that index.
stavel_model::score::Score score_with_parts(const std::vector<int>& staves,
                                            const std::vector<std::pair<std::size_t, std::string>>& groups = {},
                                            const std::string& after_last = "") {
    std::string xml = "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>";
    for (std::size_t p = 0; p < staves.size(); ++p) {
        for (const auto& [before, text] : groups) {
            if (before == p) {
                xml += text;
            }
        }
        xml += "<score-part id=\"P" + std::to_string(p + 1) + "\"><part-name>Part " + std::to_string(p + 1) +
               "</part-name></score-part>";
    }
    xml += after_last + "</part-list>";
    for (std::size_t p = 0; p < staves.size(); ++p) {
        std::string bar = note("C5", "whole", 16);
        if (staves[p] > 1) {
            bar += "<backup><duration>16</duration></backup>" + note("C3", "whole", 16, "<staff>2</staff>");
        }
        xml += testing::part_xml({bar, bar}, "P" + std::to_string(p + 1), staves[p]);
    }
    xml += "</score-partwise>";
    auto parsed = stavel_musicxml::parse_str(xml);
    EXPECT_TRUE(parsed.has_value()) << xml;
    return parsed ? std::move(parsed->score) : stavel_model::score::Score{};
}

LayoutScore paged(const stavel_model::score::Score& score) {
    const style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, testing::leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    EXPECT_TRUE(layout) << layout.error().message();
    return layout ? std::move(*layout) : LayoutScore{};
}

std::vector<const scene::PlacedObject*> synthetic_objects(const LayoutScore& layout, scene::SyntheticKind kind,
                                                          std::uint32_t ordinal) {
    std::vector<const scene::PlacedObject*> found;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        const auto* ref = object.key.synthetic_ref();
        if (ref != nullptr && ref->kind == kind && ref->ordinal == ordinal) {
            found.push_back(&object);
        }
    }
    return found;
}

TEST(SystemOpening, ASystemOfSeveralPartsOpensWithABarlineThroughAllItsStaves) {
    const std::string bracket =
        "<part-group type=\"start\" number=\"1\"><group-symbol>bracket</group-symbol></part-group>";
    const std::string bracket_end = "<part-group type=\"stop\" number=\"1\"/>";
    struct Case {
        const char* name;
        stavel_model::score::Score score;
        bool systemic;
    };
    const Case cases[] = {
        {"three parts without a group", score_with_parts({1, 1, 1}), true},
        {"a voice and a piano in a bracket", score_with_parts({1, 2}, {{0, bracket}}, bracket_end), true},
        {"one part of one staff", score_with_parts({1}), false},
        {"a piano alone, opened by its own barline", score_with_parts({2}), false},
    };
    for (const Case& c : cases) {
        const LayoutScore layout = paged(c.score);
        const auto barlines = synthetic_objects(layout, scene::SyntheticKind::GroupBarline, scene::kPartOwnSymbol);
        if (!c.systemic) {
            EXPECT_TRUE(barlines.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(barlines.size(), layout.systems.size()) << c.name;
        const scene::PlacedObject& barline = *barlines.front();
        EXPECT_EQ(barline.owner.system, 0u) << c.name;
        EXPECT_EQ(barline.owner.lane, 0u) << c.name;
        // From the top line of the first staff to the bottom line of the last, in the first lane's coordinates.
        const auto& placements = layout.staff_placements;
        const auto first = std::ranges::find_if(placements, [](const auto& p) { return p.system == 0; });
        const auto last =
            std::ranges::find_if(placements.rbegin(), placements.rend(), [](const auto& p) { return p.system == 0; });
        const double origin = first->staff_y - first->staff_lane_y;
        const shape::Bounds& box = barline.shapes.shape.bounds();
        EXPECT_NEAR(box.min_y, first->staff_lane_y, 1e-9) << c.name;
        EXPECT_NEAR(box.max_y, last->staff_y + last->staff_height - origin, 1e-9) << c.name;
        EXPECT_NEAR(box.max_x, layout.measures.front().x, 1e-9) << c.name;
        // The part names end clear of it.
        for (const scene::PlacedObject& object : *layout.scene.objects) {
            if (object.object_class == collision::ObjectClass::Text && object.owner.system == 0 &&
                object.shapes.shape.bounds().max_x < box.max_x) {
                EXPECT_LE(object.shapes.shape.bounds().max_x, box.min_x - 0.5) << c.name;
            }
        }
    }
}

// A quartet's bracket reaches over to the barline that opens each system, as a printed bracket does: the audit
// takes the two for one piece of furniture and reports no collision between them.
TEST(SystemOpening, ABracketMeetsTheOpeningBarlineByDesign) {
    const std::string bracket =
        "<part-group type=\"start\" number=\"1\"><group-symbol>bracket</group-symbol></part-group>";
    const LayoutScore layout =
        paged(score_with_parts({1, 1, 1, 1}, {{0, bracket}}, "<part-group type=\"stop\" number=\"1\"/>"));
    std::set<scene::ObjectId> barlines;
    for (const auto* object : synthetic_objects(layout, scene::SyntheticKind::GroupBarline, scene::kPartOwnSymbol)) {
        barlines.insert(object->id);
    }
    std::set<scene::ObjectId> brackets;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        const auto* ref = object.key.synthetic_ref();
        if (ref != nullptr && ref->kind == scene::SyntheticKind::GroupSymbol) {
            brackets.insert(object.id);
        }
    }
    ASSERT_FALSE(barlines.empty());
    ASSERT_EQ(brackets.size(), 4 * barlines.size());
    std::size_t allowed = 0;
    for (const collision::CollisionRecord& record : *layout.scene.collisions) {
        const bool pair = (barlines.contains(record.first.id) && brackets.contains(record.second.id)) ||
                          (barlines.contains(record.second.id) && brackets.contains(record.first.id));
        if (pair) {
            EXPECT_FALSE(std::holds_alternative<collision::Unresolved>(record.cause));
            allowed += std::holds_alternative<collision::AllowedContact>(record.cause) ? 1 : 0;
        }
    }
    EXPECT_GT(allowed, 0u);
}

// A keyboard part that the part list also wraps in a braced group of its own, as some programs write it, shows
// one brace and keeps no room for a second.
TEST(SystemOpening, AKeyboardPartInABracedGroupOfItsOwnHasOneBrace) {
    const std::string brace = "<part-group type=\"start\" number=\"1\"><group-symbol>brace</group-symbol></part-group>";
    const std::string brace_end = "<part-group type=\"stop\" number=\"1\"/>";
    const LayoutScore grouped = paged(score_with_parts({1, 2}, {{1, brace}}, brace_end));
    const LayoutScore plain = paged(score_with_parts({1, 2}));
    std::size_t braces = 0;
    for (const scene::PlacedObject& object : *grouped.scene.objects) {
        const auto* ref = object.key.synthetic_ref();
        braces += ref != nullptr && ref->kind == scene::SyntheticKind::GroupSymbol && object.owner.system == 0;
    }
    EXPECT_EQ(braces, 1u);
    ASSERT_FALSE(grouped.system_openings->empty());
    EXPECT_DOUBLE_EQ(grouped.system_openings->front().symbol_reserve, plain.system_openings->front().symbol_reserve);
    EXPECT_DOUBLE_EQ(grouped.measures.front().x, plain.measures.front().x);
}

// A line whose first bar changes the key (and the time) opens with them after its clef, where every other line has
// its key, and its first note stands where the first note of a line without a change does, also in a bar whose
// width is fixed.
TEST(SystemOpening, AKeyChangedWhereALineStartsStandsAfterItsClef) {
    struct Case {
        const char* what;
        std::string change;
        std::size_t signs;  // what the changed line opens with: its clef, key and perhaps time
        double note_room;   // how closely the first note's room from the last sign matches the next line's
        bool fixed_width;   // the caller fixed the width of the bar that opens the changed line
    };
    // A time signature keeps a little more room after it than a key does.
    const std::string key = "<key><fifths>-5</fifths></key>";
    const std::string key_and_time = key + "<time><beats>3</beats><beat-type>4</beat-type></time>";
    const std::vector<Case> cases{
        {"key", key, 2, 1e-6, false},
        {"key and time", key_and_time, 3, 0.7, false},
        {"key, fixed width", key, 2, 1e-6, true},
        {"key and time, fixed width", key_and_time, 3, 0.7, true},
    };
    const auto fixed = std::make_shared<const std::vector<spacing::MeasureWidthOverride>>(
        std::vector<spacing::MeasureWidthOverride>{{3, 30.0}});
    for (const Case& c : cases) {
        const std::string whole = note("Ab4", "whole", 16);
        const std::string three = note("Ab4", "half", 12, "<dot/>");
        std::vector<std::string> bars(9);
        for (std::size_t i = 0; i < bars.size(); ++i) {
            bars[i] = i < 3 || c.signs == 2 ? whole : three;
        }
        bars[0] = testing::attributes(
                      "<key><fifths>-4</fifths></key><time><beats>4</beats><beat-type>4</beat-type>"
                      "</time><clef><sign>G</sign><line>2</line></clef>") +
                  bars[0];
        bars[3] = "<print new-system=\"yes\"/>" + testing::attributes(c.change) + bars[3];
        bars[6] = "<print new-system=\"yes\"/>" + bars[6];
        const style::LayoutStyle style;
        spacing::HorizontalLayoutOptions widths = style.horizontal;
        if (c.fixed_width) {
            widths.overrides = fixed;
        }
        const auto laid = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            testing::score_of(bars), style, testing::leland(), widths,
            {std::nullopt, style::SystemMode::paged_with_source_breaks()});
        ASSERT_TRUE(laid) << laid.error().message();
        const LayoutScore& layout = *laid;
        ASSERT_EQ(layout.systems.size(), 3u) << c.what;
        if (c.fixed_width) {
            EXPECT_NEAR(layout.measures.at(3).width, 30.0, 1e-9) << c.what;
        }
        // Per later line: its opening signs left to right, and its first notehead.
        std::vector<std::vector<shape::Bounds>> openings(3);
        std::vector<double> first_head(3, 1e9);
        for (const scene::PlacedObject& object : *layout.scene.objects) {
            const std::uint32_t system = object.owner.system;
            if (system == 0 || system > 2) {
                continue;
            }
            const auto* ref = object.key.synthetic_ref();
            if (ref != nullptr && ref->kind == scene::SyntheticKind::BoundaryAttribute &&
                object.object_class == collision::ObjectClass::Other && object.owner.measure == 3 * system) {
                openings[system].push_back(object.shapes.shape.bounds());
            }
            if (object.object_class == collision::ObjectClass::Notehead && object.owner.measure == 3 * system) {
                first_head[system] = std::min(first_head[system], object.shapes.shape.bounds().min_x);
            }
        }
        for (auto& signs : openings) {
            std::ranges::sort(signs, {}, &shape::Bounds::min_x);
        }
        ASSERT_EQ(openings[1].size(), c.signs) << c.what;
        // The next line repeats the clef and the key, as every line does.
        ASSERT_EQ(openings[2].size(), 2u) << c.what;
        EXPECT_NEAR(openings[1][1].min_x - openings[1][0].max_x, openings[2][1].min_x - openings[2][0].max_x, 0.3)
            << c.what;
        for (std::size_t i = 1; i < c.signs; ++i) {
            EXPECT_LT(openings[1][i].min_x - openings[1][i - 1].max_x, 0.8) << c.what << " sign " << i;
        }
        // The first note keeps from the last sign the room it keeps on the next line, where the key is the last.
        EXPECT_NEAR(first_head[1] - openings[1].back().max_x, first_head[2] - openings[2].back().max_x, c.note_room)
            << c.what;
    }
}

// A line that opens with a key change holds as many bars as a line that opens with the same key unchanged: the
// opening draws the change after the clef, where every line has its key, so the first bar keeps no room for it and
// the line breaks no sooner for it.
TEST(SystemOpening, ALineOpeningWithAKeyChangeHoldsAsManyBars) {
    for (const char* type : {"whole", "half", "quarter", "eighth"}) {
        SCOPED_TRACE(type);
        const std::string bar = [&] {
            const int each = std::string(type) == "whole"     ? 16
                             : std::string(type) == "half"    ? 8
                             : std::string(type) == "quarter" ? 4
                                                              : 2;
            std::string notes;
            for (int t = 0; t < 16; t += each) {
                notes += note("Bb4", type, each);
            }
            return notes;
        }();
        std::vector<std::string> bars(48, bar);
        bars[0] = testing::attributes(
                      "<key><fifths>-4</fifths></key><time><beats>4</beats><beat-type>4</beat-type>"
                      "</time><clef><sign>G</sign><line>2</line></clef>") +
                  bar;
        bars[1] = "<print new-system=\"yes\"/>" + testing::attributes("<key><fifths>-5</fifths></key>") + bar;
        bars[24] = "<print new-system=\"yes\"/>" + bar;
        const style::LayoutStyle style;
        const auto laid = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            testing::score_of(bars), style, testing::leland(), style.horizontal,
            {std::nullopt, style::SystemMode::paged_with_source_breaks()});
        ASSERT_TRUE(laid) << laid.error().message();
        std::map<std::uint32_t, std::uint32_t> bars_from;  // by first bar of each line
        for (const SystemCastingOff& line : *laid->casting_off) {
            bars_from[line.first_measure] = line.end_measure - line.first_measure;
        }
        ASSERT_TRUE(bars_from.contains(1) && bars_from.contains(24));
        EXPECT_EQ(bars_from[1], bars_from[24]);
    }
}

// A time changed where a line starts needs more room than the line's opening keeps. The opening draws it after its
// clef all the same, and what the bar opens with stands after it: the line and hook of an ending at the bar's left
// edge, or a start repeat in the bar's leading.
TEST(SystemOpening, ATimeChangedUnderAnEndingStandsBeforeIt) {
    struct Case {
        const char* what;
        std::string barline;
    };
    const std::vector<Case> cases{
        {"ending", "<barline location=\"left\"><ending number=\"1\" type=\"start\"/></barline>"},
        {"start repeat",
         "<barline location=\"left\"><bar-style>heavy-light</bar-style><repeat direction=\"forward\"/></barline>"},
    };
    for (const Case& c : cases) {
        const std::string bar = note("C5", "whole", 16);
        std::vector<std::string> bars(6, bar);
        bars[3] = "<print new-system=\"yes\"/>" + c.barline +
                  testing::attributes("<time><beats>2</beats><beat-type>4</beat-type></time>") + note("C5", "half", 8);
        bars[4] = note("C5", "half", 8);
        bars[5] = note("C5", "half", 8);
        const style::LayoutStyle style;
        const auto laid = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            testing::score_of(bars), style, testing::leland(), style.horizontal,
            {std::nullopt, style::SystemMode::paged_with_source_breaks()});
        ASSERT_TRUE(laid) << laid.error().message();
        ASSERT_EQ(laid->systems.size(), 2u) << c.what;
        std::vector<shape::Bounds> signs;
        std::vector<shape::Bounds> opened;  // the bar's barlines and ending on the second line
        for (const scene::PlacedObject& object : *laid->scene.objects) {
            if (object.owner.system != 1 || object.owner.measure != 3) {
                continue;
            }
            const auto* ref = object.key.synthetic_ref();
            if (ref != nullptr && ref->kind == scene::SyntheticKind::BoundaryAttribute &&
                object.object_class == collision::ObjectClass::Other) {
                signs.push_back(object.shapes.shape.bounds());
            }
            if (object.object_class == collision::ObjectClass::Barline ||
                (ref != nullptr && ref->kind == scene::SyntheticKind::Ending)) {
                opened.push_back(object.shapes.shape.bounds());
            }
        }
        ASSERT_EQ(signs.size(), 2u) << c.what << ": the clef and the time";
        ASSERT_FALSE(opened.empty()) << c.what;
        const double time_end = std::max(signs[0].max_x, signs[1].max_x);
        for (const shape::Bounds& box : opened) {
            EXPECT_GT(box.min_x, time_end) << c.what;
        }
        for (const collision::CollisionRecord& record : *laid->scene.collisions) {
            const bool unresolved = std::holds_alternative<collision::Unresolved>(record.cause);
            EXPECT_FALSE(unresolved && (record.first.object_class == collision::ObjectClass::Barline ||
                                        record.second.object_class == collision::ObjectClass::Barline))
                << c.what << ": ids " << record.first.id << ", " << record.second.id;
        }
    }
}

}  // namespace
}  // namespace stavel_layout
