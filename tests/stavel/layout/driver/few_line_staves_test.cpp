// A staff of other than five lines draws its lines down from its top line, and everything on it stands on those
// lines: its clef counts lines from its own bottom line, so a four-line treble staff's bottom line is E4's; heads
// beyond it take ledger lines from its own outer lines; stems turn at its middle; rests and time signatures centre
// on it, and the marks below it stand under its own bottom line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stavel/layout/driver/layout_target.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

using collision::ObjectClass;
using testing::attributes;
using testing::leland;
using testing::note;
using testing::score_of;

constexpr double kOnLine = 1e-6;

std::string lines_of(int lines) {
    return attributes("<staff-details><staff-lines>" + std::to_string(lines) + "</staff-lines></staff-details>");
}

LayoutScore laid_out(const std::vector<std::string>& bars) {
    const style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score_of(bars), style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    EXPECT_TRUE(layout) << layout.error().message();
    return layout ? std::move(*layout) : LayoutScore{};
}

std::vector<shape::Bounds> boxes_of(const LayoutScore& layout, ObjectClass kind) {
    std::vector<shape::Bounds> boxes;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        if (object.object_class == kind) {
            boxes.push_back(object.shapes.shape.bounds());
        }
    }
    std::ranges::sort(boxes, {}, &shape::Bounds::min_x);
    return boxes;
}

/// The origins of every glyph of the name the scene paints, left to right.
std::vector<shape::Point> glyph_origins(const LayoutScore& layout, std::string_view name) {
    std::vector<shape::Point> origins;
    for (const scene::PaintPrimitive& paint : *layout.scene.paint) {
        if (const auto* glyph = std::get_if<scene::Glyph>(&paint.geometry);
            glyph && glyph->name && *glyph->name == name) {
            origins.push_back(glyph->origin);
        }
    }
    std::ranges::stable_sort(origins, {}, &shape::Point::x);
    return origins;
}

double centre_y(const shape::Bounds& box) {
    return (box.min_y + box.max_y) / 2.0;
}

/// The y of each drawn line of the staff, top first: the staff's ink starts half a line's thickness above its top.
std::vector<double> staff_line_ys(const LayoutScore& layout, int lines) {
    double top = std::numeric_limits<double>::infinity();
    for (const shape::Bounds& box : boxes_of(layout, ObjectClass::Staff)) {
        top = std::min(top, box.min_y);
    }
    top += leland().engraving_defaults().staff_line_thickness / 2.0;
    std::vector<double> ys;
    for (int i = 0; i < lines; ++i) {
        ys.push_back(top + i);
    }
    return ys;
}

TEST(FewLineStaves, AFourLineTrebleStaffPlacesEverySignOnItsOwnLines) {
    // E4 on the bottom line, C4 a ledger line below, F5 one above, A4 in the middle space; then a quarter rest, a
    // half rest and, next bar, a whole-bar rest.
    const auto layout = laid_out({lines_of(4) + attributes("<time><beats>4</beats><beat-type>4</beat-type></time>") +
                                      note("E4") + note("C4") + note("F5") + note("A4"),
                                  testing::rest("quarter", 4) + note("D5") + testing::rest("half", 8),
                                  "<note><rest measure=\"yes\"/><duration>16</duration></note>"});
    const auto line = staff_line_ys(layout, 4);
    const auto staff = boxes_of(layout, ObjectClass::Staff);
    ASSERT_FALSE(staff.empty());
    EXPECT_NEAR(staff.front().max_y - leland().engraving_defaults().staff_line_thickness / 2.0, line[3], kOnLine)
        << "four lines, drawn down from the top";

    const auto heads = boxes_of(layout, ObjectClass::Notehead);
    ASSERT_EQ(heads.size(), 5u);
    EXPECT_NEAR(centre_y(heads[0]), line[3], 0.05) << "E4 on the bottom line";
    EXPECT_NEAR(centre_y(heads[1]), line[3] + 1.0, 0.05) << "C4 a space below it, on a ledger line";
    EXPECT_NEAR(centre_y(heads[2]), line[0] - 1.0, 0.05) << "F5 a space above the top line";
    EXPECT_NEAR(centre_y(heads[3]), line[1] + 0.5, 0.05) << "A4 in the middle space";
    EXPECT_NEAR(centre_y(heads[4]), line[0], 0.05) << "D5 on the top line";

    // One ledger line through the C4 and one through the F5, each cut where the head's ink covers it.
    std::vector<double> ledger_ys;
    for (const shape::Bounds& ledger : boxes_of(layout, ObjectClass::LedgerLine)) {
        ledger_ys.push_back(centre_y(ledger));
    }
    std::ranges::sort(ledger_ys);
    ledger_ys.erase(
        std::unique(ledger_ys.begin(), ledger_ys.end(), [](double a, double b) { return std::abs(a - b) < kOnLine; }),
        ledger_ys.end());
    ASSERT_EQ(ledger_ys.size(), 2u);
    EXPECT_NEAR(ledger_ys[0], line[0] - 1.0, kOnLine) << "through the F5";
    EXPECT_NEAR(ledger_ys[1], line[3] + 1.0, kOnLine) << "through the C4";

    // The A4 in the middle space turns its stem down, as a note on a five-line staff's middle line does.
    const auto stems = boxes_of(layout, ObjectClass::Stem);
    ASSERT_EQ(stems.size(), 5u);
    EXPECT_GT(stems[3].max_y, centre_y(heads[3]) + 1.0) << "A4's stem hangs down";
    EXPECT_LT(stems[0].min_y, centre_y(heads[0]) - 1.0) << "E4's stem rises";

    // The treble clef curls round the second line from the bottom; the time signature's rows centre on the staff.
    const auto clef = glyph_origins(layout, "gClef");
    ASSERT_FALSE(clef.empty());
    EXPECT_NEAR(clef.front().y, line[2], kOnLine);
    const auto fours = glyph_origins(layout, "timeSig4");
    ASSERT_EQ(fours.size(), 2u);
    EXPECT_NEAR((fours[0].y + fours[1].y) / 2.0, (line[0] + line[3]) / 2.0, kOnLine);

    // The rests: the quarter centred, the half rest sitting on the line below the middle and the whole-bar rest
    // hanging from the line above it.
    const auto rests = boxes_of(layout, ObjectClass::Rest);
    ASSERT_EQ(rests.size(), 3u);
    EXPECT_NEAR(centre_y(rests[0]), (line[0] + line[3]) / 2.0, 0.3);
    EXPECT_NEAR(rests[1].max_y, line[2], 0.05) << "the half rest sits on the third line";
    EXPECT_NEAR(rests[2].min_y, line[1], 0.05) << "the whole rest hangs from the second line";
}

TEST(FewLineStaves, EveryLineCountPutsE4OnItsBottomLine) {
    // The treble clef's line 2 counts from the staff's bottom line, whatever the count: E4 stands on that line.
    for (const int lines : {2, 3, 6}) {
        const auto layout = laid_out({lines_of(lines) + note("E4", "whole", 16)});
        const auto line = staff_line_ys(layout, lines);
        const auto heads = boxes_of(layout, ObjectClass::Notehead);
        ASSERT_EQ(heads.size(), 1u) << lines;
        EXPECT_NEAR(centre_y(heads[0]), line.back(), 0.05) << lines << " lines";
        EXPECT_TRUE(boxes_of(layout, ObjectClass::LedgerLine).empty()) << lines << " lines";
    }
}

TEST(FewLineStaves, MarksBelowAStaffOfFewLinesStandAsFarUnderItsBottomLine) {
    // E4 is the bottom line of both staves, its stem up: the dynamic under it and the fermata turned below it keep
    // the same distance from that line on two lines as on five, not three spaces more.
    const std::string dynamic =
        "<direction placement=\"below\"><direction-type><dynamics><p/></dynamics></direction-type></direction>";
    const std::string up = "<stem>up</stem>";
    const auto below_bottom_line = [&](int lines, ObjectClass kind) {
        const auto layout =
            laid_out({lines_of(lines) + dynamic + note("E4", "quarter", 4, up) +
                      note("E4", "quarter", 4, up + "<notations><fermata type=\"inverted\"/></notations>") +
                      note("E4", "half", 8, up)});
        const auto boxes = boxes_of(layout, kind);
        EXPECT_EQ(boxes.size(), 1u) << lines << " lines";
        return boxes.empty() ? 0.0 : boxes.front().min_y - staff_line_ys(layout, lines).back();
    };
    for (const ObjectClass kind : {ObjectClass::Dynamic, ObjectClass::Articulation}) {
        const double five = below_bottom_line(5, kind);
        EXPECT_GT(five, 0.0);
        EXPECT_NEAR(below_bottom_line(2, kind), five, 1e-6) << collision::debug_text(kind);
    }
}

TEST(FewLineStaves, FingeringsBelowAStaffOfFewLinesStandAsFarUnderItsBottomLine) {
    // A fingering written below E4 on the bottom line, its stem up, keeps from that line on two and three lines the
    // distance it keeps on five, not the room of the lines the staff lacks.
    const auto below_bottom_line = [](int lines) {
        const auto layout = laid_out(
            {lines_of(lines) +
             note("E4", "half", 8,
                  "<stem>up</stem><notations><technical><fingering placement=\"below\">2</fingering></technical>"
                  "</notations>") +
             note("E4", "half", 8, "<stem>up</stem>")});
        const auto boxes = boxes_of(layout, ObjectClass::Articulation);
        EXPECT_EQ(boxes.size(), 1u) << lines << " lines";
        return boxes.empty() ? 0.0 : boxes.front().min_y - staff_line_ys(layout, lines).back();
    };
    const double five = below_bottom_line(5);
    EXPECT_GT(five, 1.0);
    for (const int lines : {2, 3}) {
        EXPECT_NEAR(below_bottom_line(lines), five, 1e-6) << lines << " lines";
    }
}

TEST(FewLineStaves, LinesAndTextsBelowAStaffOfFewLinesStandAsFarUnderItsBottomLine) {
    // Under E4s on the bottom line, their stems up, each mark below keeps from that line on two and three lines the
    // distance it keeps on five: a tuplet's bracket, a chord symbol and a figure, a dashed line and a bracket, a
    // pedal line, a trill's wavy line and a segno. Six lines, a tablature's, reach lower than five, and the marks
    // under them stand that much lower, clear of the bottom line.
    const std::string up = "<stem>up</stem>";
    const auto below = [](const std::string& type) {
        return "<direction placement=\"below\"><direction-type>" + type + "</direction-type></direction>";
    };
    const auto triplet = [&](std::string_view tuplet) {
        return "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>" +
               up + "<notations>" + std::string(tuplet) + "</notations>";
    };
    const auto with_halves = [&](const std::string& before, const std::string& between) {
        return before + note("E4", "half", 8, up) + between + note("E4", "half", 8, up);
    };
    struct Case {
        std::string_view name;
        std::string bar;
        ObjectClass kind;
    };
    const std::vector<Case> cases{
        {"tuplet",
         note("E4", "quarter", 4, triplet("<tuplet type=\"start\" bracket=\"yes\" placement=\"below\"/>")) +
             note("E4", "quarter", 4, triplet("")) + note("E4", "quarter", 4, triplet("<tuplet type=\"stop\"/>")) +
             note("E4", "half", 8, up),
         ObjectClass::Tuplet},
        {"chord symbol",
         with_halves("<harmony placement=\"below\"><root><root-step>C</root-step></root><kind>major</kind></harmony>",
                     ""),
         ObjectClass::Text},
        {"figure", with_halves("<figured-bass><figure><figure-number>6</figure-number></figure></figured-bass>", ""),
         ObjectClass::Text},
        {"dashes", with_halves(below("<dashes type=\"start\"/>"), below("<dashes type=\"stop\"/>")),
         ObjectClass::Other},
        {"bracket",
         with_halves(below("<bracket type=\"start\" line-end=\"down\"/>"),
                     below("<bracket type=\"stop\" line-end=\"down\"/>")),
         ObjectClass::Other},
        {"pedal",
         with_halves(below("<pedal type=\"start\" line=\"yes\"/>"), below("<pedal type=\"stop\" line=\"yes\"/>")),
         ObjectClass::Pedal},
        {"wavy line",
         note("E4", "half", 8,
              up + "<notations><ornaments><wavy-line type=\"start\" placement=\"below\"/></ornaments></notations>") +
             note("E4", "half", 8,
                  up + "<notations><ornaments><wavy-line type=\"stop\" placement=\"below\"/></ornaments></notations>"),
         ObjectClass::Articulation},
        {"segno", with_halves(below("<segno/>"), ""), ObjectClass::Other},
    };
    for (const Case& c : cases) {
        // The lowest object of the class: clefs and time signatures share the class of lines and signs.
        const auto under_bottom_line = [&](int lines) {
            const auto layout = laid_out({lines_of(lines) + c.bar});
            const auto boxes = boxes_of(layout, c.kind);
            EXPECT_FALSE(boxes.empty()) << c.name << ", " << lines << " lines";
            double top = -std::numeric_limits<double>::infinity();
            for (const shape::Bounds& box : boxes) {
                top = std::max(top, box.min_y);
            }
            return top - staff_line_ys(layout, lines).back();
        };
        const double five = under_bottom_line(5);
        EXPECT_GT(five, 0.5) << c.name;
        for (const int lines : {2, 3, 6}) {
            EXPECT_NEAR(under_bottom_line(lines), five, 1e-6) << c.name << ", " << lines << " lines";
        }
    }
}

TEST(FewLineStaves, FiguresOverALyricStandAsFarUnderTheBottomLineAsOnFiveLines) {
    // Figures under a half note whose stem hangs below the staff, a lyric under both: the rows of lyrics are first
    // reckoned from the staff's own bottom line too, so the figures are pushed off the lyric as on five lines, not a
    // space higher onto the stem.
    const auto figures_under_bottom_line = [](int lines) {
        const auto layout = laid_out(
            {lines_of(lines) + note("E4", "half", 8) +
             "<figured-bass><figure><figure-number>4</figure-number></figure><figure><figure-number>3</figure-number>"
             "</figure></figured-bass>" +
             note("B4", "half", 8, "<lyric number=\"1\"><syllabic>single</syllabic><text>to</text></lyric>")});
        // The part's name is a text too, beside the staff.
        std::vector<double> tops;
        for (const shape::Bounds& box : boxes_of(layout, ObjectClass::Text)) {
            if (const double below = box.min_y - staff_line_ys(layout, lines).back(); below > 0.0) {
                tops.push_back(below);
            }
        }
        std::ranges::sort(tops);
        return tops;
    };
    const auto five = figures_under_bottom_line(5);
    ASSERT_EQ(five.size(), 2u);
    EXPECT_GT(five[0], 0.5);
    const auto four = figures_under_bottom_line(4);
    ASSERT_EQ(four.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(four[k], five[k], 1e-6) << "figure " << k;
    }
}

TEST(FewLineStaves, FiguresBelowAStemThatHangsUnderTheStaffStandClearOfItInTheirOrder) {
    // B4's stem hangs past a five-line staff's bottom line, and further past that of a staff of fewer lines, where a
    // note on the middle line reaches lower under it: the figures 4 over 3 under it keep clear of its end, 4 first.
    for (const int lines : {5, 3, 2}) {
        const auto layout = laid_out(
            {lines_of(lines) +
             "<figured-bass><figure><figure-number>4</figure-number></figure><figure><figure-number>3</figure-number>"
             "</figure></figured-bass>" +
             note("B4", "half", 8, "<stem>down</stem>") + note("E4", "half", 8, "<stem>up</stem>")});
        const auto stems = boxes_of(layout, ObjectClass::Stem);
        ASSERT_EQ(stems.size(), 2u) << lines;
        ASSERT_GT(stems[0].max_y, staff_line_ys(layout, lines).back()) << lines << " lines: the stem hangs below";
        std::vector<shape::Bounds> figures;
        for (const shape::Bounds& box : boxes_of(layout, ObjectClass::Text)) {
            if (box.min_y > staff_line_ys(layout, lines).back()) {
                figures.push_back(box);
            }
        }
        ASSERT_EQ(figures.size(), 2u) << lines;
        std::ranges::sort(figures, {}, &shape::Bounds::min_y);
        EXPECT_GT(figures[0].min_y, stems[0].max_y + 0.5) << lines << " lines";
        EXPECT_GE(figures[1].min_y, figures[0].max_y) << lines << " lines";
    }
}

TEST(FewLineStaves, ALineCountChangedWithinASystemChangesAtItsBarline) {
    // Five lines, then two from the second bar on the same system: the lines change at the barline, the E4s of the
    // second bar stand on its bottom line as drawn, and its barline is as short as its lines. The barline that
    // closes the first bar keeps the five lines it ends.
    const auto layout =
        laid_out({note("E4", "whole", 16), lines_of(2) + note("E4", "whole", 16), note("E4", "whole", 16)});
    ASSERT_EQ(layout.systems.size(), 1u);
    const auto line = staff_line_ys(layout, 5);
    std::vector<scene::LineSegment> strokes;
    for (const scene::PaintPrimitive& paint : *layout.scene.paint) {
        if (paint.layer == scene::PaintLayer::StaffLines) {
            strokes.push_back(std::get<scene::LineSegment>(paint.geometry));
        }
    }
    const double second_bar = layout.measures[1].x;
    ASSERT_EQ(strokes.size(), 7u);
    for (const scene::LineSegment& stroke : strokes) {
        const bool two_lines = stroke.from.x >= second_bar - kOnLine;
        EXPECT_TRUE(two_lines || stroke.to.x <= second_bar + kOnLine) << "no line crosses the barline";
        if (two_lines) {
            EXPECT_LT(stroke.from.y, line[1] + kOnLine) << "two lines, drawn down from the top";
        }
    }
    const auto heads = boxes_of(layout, ObjectClass::Notehead);
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_NEAR(centre_y(heads[0]), line[4], 0.05) << "on the bottom of five lines";
    EXPECT_NEAR(centre_y(heads[1]), line[1], 0.05) << "on the bottom of two lines";
    const auto barlines = boxes_of(layout, ObjectClass::Barline);
    ASSERT_EQ(barlines.size(), 3u);
    EXPECT_NEAR(barlines[0].max_y - barlines[0].min_y, line[4] - line[0], 0.01);
    EXPECT_NEAR(barlines[1].max_y - barlines[1].min_y, line[1] - line[0], 0.01);
}

TEST(FewLineStaves, MarksBelowBarsBeforeALineCountChangeStandUnderTheirFiveLines) {
    // Five lines until the score gives two where the second system starts: the dynamic under the first bar's E4
    // keeps the distance from its bottom line it keeps on five lines throughout, and the one that opens the second
    // system the distance it keeps on two lines throughout. Reckoned from the first count the part gives, two
    // lines, the first bar's dynamic stood three spaces higher, over its staff.
    const std::string dynamic =
        "<direction placement=\"below\"><direction-type><dynamics><p/></dynamics></direction-type></direction>";
    const std::string bar = dynamic + note("E4") + note("E4") + note("E4") + note("E4");
    // Below the bottom line of its system's staff: the dynamic of the first bar, and of the second system's first.
    const auto under_bottom_lines = [&](const std::string& first_details, const std::string& later_details) {
        std::vector<std::string> bars(24, bar);
        bars[0] = first_details + bar;
        std::uint32_t second = laid_out(bars).systems.at(1).first_measure;
        LayoutScore layout;
        for (int attempt = 0; attempt < 4; ++attempt) {
            auto changed = bars;
            changed[second] = later_details + bar;
            layout = laid_out(changed);
            if (layout.systems.at(1).first_measure == second) {
                break;
            }
            second = layout.systems.at(1).first_measure;
        }
        EXPECT_EQ(layout.systems.at(1).first_measure, second);
        std::map<std::uint32_t, double> bottom;          // by system
        std::map<std::uint32_t, double> top_of_dynamic;  // by measure
        for (const scene::PlacedObject& object : *layout.scene.objects) {
            const auto& box = object.shapes.shape.bounds();
            if (object.object_class == ObjectClass::Staff && !object.owner.measure) {
                bottom[object.owner.system] = box.max_y - leland().engraving_defaults().staff_line_thickness / 2.0;
            } else if (object.object_class == ObjectClass::Dynamic && object.owner.measure) {
                top_of_dynamic[*object.owner.measure] = box.min_y;
            }
        }
        EXPECT_TRUE(top_of_dynamic.contains(0) && top_of_dynamic.contains(second));
        return std::pair{top_of_dynamic[0] - bottom[0], top_of_dynamic[second] - bottom[1]};
    };
    const auto [five, also_five] = under_bottom_lines("", "");
    EXPECT_GT(five, 0.0);
    const auto [two, also_two] = under_bottom_lines(lines_of(2), "");
    const auto [before_change, after_change] = under_bottom_lines("", lines_of(2));
    EXPECT_NEAR(before_change, five, 1e-6);
    EXPECT_NEAR(after_change, also_two, 1e-6);
}

}  // namespace
}  // namespace stavel_layout
