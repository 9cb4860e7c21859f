// Barlines: the strokes of each style, and the closing barline every measure gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>

#include "stavel/layout/pages/system_marks.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

using stavel_model::score::BarStyle;
using system_marks::BarlineStroke;

TEST(BarlineGeometry, StylesStandLeftOfTheirX) {
    // The thicknesses and gaps behind the expected positions are set by hand, so the figures below
    // follow from these four numbers and not from the metrics of a music font.
    metrics::EngravingDefaults d;
    d.thin_barline_thickness = 0.16;
    d.thick_barline_thickness = 0.5;
    d.barline_separation = 0.4;
    d.thin_thick_barline_separation = 0.4;
    const auto heavy = system_marks::barline_geometry(BarStyle::HeavyHeavy, d, 10.0, 0.0, 4.0);
    ASSERT_EQ(heavy.size(), 2u);
    EXPECT_DOUBLE_EQ(std::get<BarlineStroke>(heavy[1]).x0, 10.0 - 2.5 * 0.5 - 0.4);
    const auto final_bar = system_marks::barline_geometry(BarStyle::LightHeavy, d, 10.0, 0.0, 4.0);
    // Strokes come from right to left, and x0 is the centre of a stroke. The thick one is 0.5 wide
    // and ends at x = 10, so its centre is 9.75. The thin one lies beyond the thick one and the
    // 0.4 gap, and half its own 0.16 further: 10 - 0.5 - 0.4 - 0.08 = 9.02.
    EXPECT_DOUBLE_EQ(std::get<BarlineStroke>(final_bar[0]).x0, 10.0 - 0.25);
    EXPECT_DOUBLE_EQ(std::get<BarlineStroke>(final_bar[1]).x0, 10.0 - 0.5 - 0.4 - 0.08);
    // Top and bottom are both 2.0 here: a barline of no height still gets one dot and not an empty
    // list, which is kept for the style None below.
    EXPECT_EQ(system_marks::barline_geometry(BarStyle::Dotted, d, 10.0, 2.0, 2.0).size(), 1u);
    EXPECT_TRUE(system_marks::barline_geometry(BarStyle::None, d, 10.0, 0.0, 4.0).empty());
    d.dashed_barline_dash_length = 0.5;
    d.dashed_barline_gap_length = 0.25;
    // Over a height of 4.0 the five dots fit one at each whole staff space from 0 to 4, both ends
    // counted.
    EXPECT_EQ(system_marks::barline_geometry(BarStyle::Dotted, d, 10.0, 0.0, 4.0).size(), 5u);
    // A dash and its gap take 0.75, so dashes start at 0, 0.75, 1.5, 2.25, 3.0 and 3.75. The sixth
    // still starts inside the height of 4.0, which makes the count 4 / 0.75 = 5.33 rounded up.
    EXPECT_EQ(system_marks::barline_geometry(BarStyle::Dashed, d, 10.0, 0.0, 4.0).size(), 6u);
    // A barline moved so far off that a staff space is lost in rounding still gets its pieces, and ends.
    EXPECT_EQ(system_marks::barline_geometry(BarStyle::Dotted, d, 10.0, 1e17, 1e17 + 4.0).size(), 1u);
    // Near 1e17 neighbouring doubles are 16 apart. Adding 4.0 above gives 1e17 back, a barline of
    // no height, while 64.0 is kept in full. A loop that added 0.75 to y would never move on, so
    // the number of pieces has to be bounded by the height: 64 / 0.75 = 85.3, at most 86.
    EXPECT_LE(system_marks::barline_geometry(BarStyle::Dashed, d, 10.0, 1e17, 1e17 + 64.0).size(), 86u);
    const auto tick = std::get<BarlineStroke>(system_marks::barline_geometry(BarStyle::Tick, d, 10.0, 0.0, 4.0)[0]);
    // A tick is centred on the top of the barline, y = 0, and reaches half a staff space to either
    // side. The bottom at 4.0 has no part in it.
    EXPECT_DOUBLE_EQ(tick.y0, -0.5);
    EXPECT_DOUBLE_EQ(tick.y1, 0.5);
}

/// The barline objects of measure `m`, by the index word of their keys.
std::vector<std::uint32_t> barline_ordinals(const LayoutScore& layout, std::uint32_t m) {
    // The ordinals keep the order of the scene's object list and are not sorted, so the lists the
    // tests compare against also pin the order in which a measure's barlines are placed.
    std::vector<std::uint32_t> out;
    for (const auto& object : *layout.scene.objects) {
        const auto* ref = object.key.synthetic_ref();
        // An object without a synthetic reference is passed over before its fields are read. The
        // measure is optional, and an empty one equals no number. Barlines that carry
        // kPartOwnSymbol are left out because they are not numbered marks of the measure.
        if (ref != nullptr && ref->kind == scene::SyntheticKind::Barline && ref->measure == m &&
            ref->ordinal != scene::kPartOwnSymbol) {
            out.push_back(ref->ordinal);
        }
    }
    return out;
}

TEST(SystemMarks, MeasureWithOnlyALeftMarkStillCloses) {
    using testing::note;
    // Durations are counted in sixteenths, so a whole note is 16, a half 8 and a quarter 4, and
    // this one note fills a bar of 4/4.
    const std::string bar = note("C5", "whole", 16);
    const std::string forward =
        "<barline location=\"left\"><bar-style>heavy-light</bar-style><repeat direction=\"forward\"/></barline>";
    const auto score = testing::score_of({bar, forward + bar, bar});
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, testing::leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    // The message is built only when the check fails, so error() is not called on a layout that
    // succeeded. The assertion also leaves the test before the layout is dereferenced below.
    ASSERT_TRUE(layout) << layout.error().message();
    // The left mark is index 0; the closing barline takes the next index.
    EXPECT_EQ(barline_ordinals(*layout, 1), (std::vector<std::uint32_t>{0, 256}));
    // The last measure has no left mark, so its closing barline takes index 0 itself. The index
    // tells the place among the marks of a measure, not the kind of mark.
    EXPECT_EQ(barline_ordinals(*layout, 2), (std::vector<std::uint32_t>{0}));
}

// The count of a repeat played five times stands over its barline drawn whole: every character from the text face,
// none left to the missing glyph, so that it never shows as a bare "5" where a bar number would stand.
TEST(SystemMarks, ARepeatCountIsDrawnWhole) {
    using testing::note;
    const std::string bar = note("C5", "whole", 16);
    const std::string backward =
        "<barline location=\"right\"><bar-style>light-heavy</bar-style>"
        "<repeat direction=\"backward\" times=\"5\"/></barline>";
    const auto score = testing::score_of({bar + backward, bar});
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, testing::leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    ASSERT_TRUE(layout) << layout.error().message();
    std::vector<std::uint16_t> glyphs;
    for (const auto& object : *layout->scene.objects) {
        const auto* ref = object.key.synthetic_ref();
        if (ref == nullptr || ref->kind != scene::SyntheticKind::RepeatSign) {
            continue;
        }
        // Paint is one list for the whole scene and is tied to an object by the owner's id, so the
        // text of a sign is found by going through all of it. The repeat's dots share the kind
        // RepeatSign, and the test for a TextRun keeps just the glyphs of the count.
        for (const auto& paint : *layout->scene.paint) {
            if (const auto* run = std::get_if<scene::TextRun>(&paint.geometry); run && paint.owner == object.id) {
                for (const auto& glyph : *run->glyphs) {
                    glyphs.push_back(glyph.glyph_id);
                }
            }
        }
    }
    // The size is checked first because an empty list would also hold no zero and pass the next
    // check. Glyph id 0 is the missing glyph of an OpenType font, drawn when a face lacks the
    // character.
    ASSERT_EQ(glyphs.size(), 2u) << "the sign and the digit";
    EXPECT_EQ(std::ranges::count(glyphs, 0), 0);
}

// A repeat's dots stand outside its lines, on the side the repeat opens to: a start repeat reads thick line, thin line,
// dots and an end repeat dots, thin line, thick line, each with the same gap between the dots and the thin line. The
// last note before an end repeat keeps from its dots the room the same note keeps from a plain barline.
TEST(SystemMarks, RepeatDotsStandOutsideTheLinesOnTheSideTheRepeatOpensTo) {
    using testing::note;
    // Each bar has the same four notes, so the last head of bar 0 and that of bar 2 are the same
    // B5 and their distances to what follows can be compared.
    const std::string bar = note("C5") + note("D5") + note("E5") + note("B5");
    const std::string forward =
        "<barline location=\"left\"><bar-style>heavy-light</bar-style><repeat direction=\"forward\"/></barline>";
    const std::string backward =
        "<barline location=\"right\"><bar-style>light-heavy</bar-style><repeat direction=\"backward\"/></barline>";
    // Bar 0 gives the plain barline to measure against. Bar 1 stands between it and the repeat
    // because a start repeat replaces a plain barline right before it, which would leave bar 0
    // with nothing to compare.
    const auto score = testing::score_of({bar, bar, forward + bar + backward, bar});
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, testing::leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    ASSERT_TRUE(layout) << layout.error().message();
    std::array<std::vector<shape::Bounds>, 3> lines;
    std::vector<shape::Bounds> dots;
    // The start value lies far left of any ink on the page, so the first head found replaces it in
    // the std::max below.
    std::array<double, 3> last_head{-1e9, -1e9, -1e9};
    for (const auto& object : *layout->scene.objects) {
        const auto* ref = object.key.synthetic_ref();
        const shape::Bounds& ink = object.shapes.shape.bounds();
        // An object that belongs to no measure gets 3, one past the arrays, and the check m < 3
        // keeps it from being used as an index.
        const auto m = object.owner.measure.value_or(3);
        if (object.object_class == collision::ObjectClass::Notehead && m < 3) {
            last_head[m] = std::max(last_head[m], ink.max_x);
        } else if (ref != nullptr && ref->measure == 2u && ref->kind == scene::SyntheticKind::RepeatSign) {
            dots.push_back(ink);
        } else if (ref != nullptr && ref->measure && *ref->measure < 3u && ref->kind == scene::SyntheticKind::Barline &&
                   ref->ordinal != scene::kPartOwnSymbol) {
            lines[*ref->measure].push_back(ink);
        }
    }
    const auto by_x = [](const shape::Bounds& a, const shape::Bounds& b) { return a.min_x < b.min_x; };
    // After sorting by left edge, index 0 is the start repeat and index 1 the end repeat, whatever
    // order the scene lists them in. Each entry bounds one whole object, so the thick and thin
    // line of a repeat share one box.
    std::ranges::sort(lines[2], by_x);
    std::ranges::sort(dots, by_x);
    ASSERT_EQ(lines[0].size(), 1u);
    ASSERT_EQ(lines[2].size(), 2u);
    ASSERT_EQ(dots.size(), 2u);
    // The thin line faces the dots in both repeats, so the right edge of the start repeat's box
    // and the left edge of the end repeat's box are both edges of a thin line.
    const double start_gap = dots[0].min_x - lines[2][0].max_x;
    const double end_gap = lines[2][1].min_x - dots[1].max_x;
    EXPECT_GT(start_gap, 0.3) << "start repeat: dots after its thin line";
    EXPECT_NEAR(end_gap, start_gap, 1e-9) << "end repeat: dots before its thin line, as far from it";
    EXPECT_NEAR(dots[1].min_x - last_head[2], lines[0][0].min_x - last_head[0], 1e-6)
        << "the last note keeps the room from the dots that it keeps from a plain barline";
}

// A start repeat stands before the ink of its bar's first notes, whatever stands left of their heads: its dots keep
// the same room from an accidental or a grace note as from a plain head, where they stood under the accidental.
TEST(SystemMarks, AStartRepeatStandsBeforeTheAccidentalsAndGracesOfItsFirstNotes) {
    using testing::note;
    const std::string forward =
        "<barline location=\"left\"><bar-style>heavy-light</bar-style><repeat direction=\"forward\"/></barline>";
    const std::string rest_of_bar = note("A4") + note("B4") + note("C5");
    struct Case {
        std::string name;
        std::string first;
    };
    // The plain head has to stay first: its gap becomes the reference that the later cases are
    // held to. In the chord the natural belongs to the lower, added note, so the ink to clear is
    // not that of the first note written.
    const std::vector<Case> cases = {
        {"plain head", note("G4")},
        {"sharp", note("G#4", "quarter", 4, "<accidental>sharp</accidental>")},
        {"natural in a chord",
         note("E5") + testing::chord_note("G4", "quarter", 4, "<accidental>natural</accidental>")},
        {"grace note",
         "<note><grace/><pitch><step>B</step><octave>4</octave></pitch><type>eighth</type></note>" + note("G4")},
    };
    std::optional<double> plain_gap;
    for (const Case& c : cases) {
        const auto score = testing::score_of({note("C5", "whole", 16), forward + c.first + rest_of_bar});
        const style::LayoutStyle style;
        const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            score, style, testing::leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
        ASSERT_TRUE(layout) << c.name << ": " << layout.error().message();
        std::optional<shape::Bounds> dots;
        double first_ink = 1e9;
        for (const auto& object : *layout->scene.objects) {
            const auto* ref = object.key.synthetic_ref();
            const shape::Bounds& ink = object.shapes.shape.bounds();
            if (ref != nullptr && ref->measure == 1u && ref->kind == scene::SyntheticKind::RepeatSign) {
                // The bar has one repeat on one staff, so a single box holds its dots. The branch
                // below takes whatever else in the bar comes from the score itself, heads,
                // accidentals and graces alike, and keeps the leftmost edge.
                dots = ink;
            } else if (ref == nullptr && object.owner.measure == 1u) {
                first_ink = std::min(first_ink, ink.min_x);
            }
        }
        ASSERT_TRUE(dots) << c.name;
        const double gap = first_ink - dots->max_x;
        if (!plain_gap) {
            plain_gap = gap;
            EXPECT_GT(gap, 0.3) << c.name;
        }
        EXPECT_NEAR(gap, *plain_gap, 1e-6) << c.name;
    }
}

// A start repeat inside a system stands in for the plain barline before it, as in a tune whose upbeat is followed
// by "|:"; a barline of another style, a change of key between the two, or a system break keeps both.
TEST(SystemMarks, AStartRepeatInsideASystemReplacesThePlainBarlineBeforeIt) {
    using testing::note;
    const std::string upbeat = note("E5");
    const std::string bar = note("D5", "half", 8) + note("B4");
    const std::string forward =
        "<barline location=\"left\"><bar-style>heavy-light</bar-style><repeat direction=\"forward\"/></barline>";
    const std::string double_bar = "<barline location=\"right\"><bar-style>light-light</bar-style></barline>";
    const std::string new_key = "<attributes><key><fifths>2</fifths></key></attributes>";
    const std::string new_system = "<print new-system=\"yes\"/>";
    struct Case {
        std::string name;
        std::string upbeat;
        std::string head;
        std::size_t closing_barlines;
    };
    // The last number is how many barlines bar 0 keeps: 0 when the start repeat takes the place of
    // its plain barline, 1 when both are drawn.
    const std::vector<Case> cases = {
        {"plain barline", upbeat, forward, 0},
        {"double barline", upbeat + double_bar, forward, 1},
        {"key change", upbeat, forward + new_key, 1},
        {"system break", upbeat, new_system + forward, 1},
    };
    for (const Case& c : cases) {
        const auto score = testing::score_of(
            {"<attributes><time><beats>3</beats><beat-type>4</beat-type></time></attributes>" + c.upbeat, c.head + bar,
             bar});
        const style::LayoutStyle style;
        // The mode that follows source breaks is needed for the last case, whose new-system mark
        // has to put the start repeat at the head of a second system.
        const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            score, style, testing::leland(), style.horizontal,
            {std::nullopt, style::SystemMode::paged_with_source_breaks()});
        ASSERT_TRUE(layout) << c.name << ": " << layout.error().message();
        EXPECT_EQ(barline_ordinals(*layout, 0).size(), c.closing_barlines) << c.name;
        // Bar 1 is the same in all four cases: its start repeat at index 0 and its closing barline
        // at 256. Whatever gives way is bar 0's barline, not the repeat.
        EXPECT_EQ(barline_ordinals(*layout, 1), (std::vector<std::uint32_t>{0, 256})) << c.name;
    }
}

// An ending over system breaks is one piece a system, chained: the first with its number and opening hook, the
// middle ones bare, the last with the closing hook of a stopped ending; a discontinued one closes without a hook.
TEST(SystemMarks, AnEndingOverSystemBreaksIsDrawnPieceByPiece) {
    using testing::note;
    const std::string bar = note("C5") + note("D5") + note("E5") + note("F5");
    // The loop variable is a std::string and not a const char*, so the comparison with "stop"
    // further down compares text and not addresses.
    for (const std::string type : {"stop", "discontinue"}) {
        std::vector<std::string> measures(40, bar);
        measures[2] = "<barline location=\"left\"><ending number=\"1\" type=\"start\"/></barline>" + bar;
        measures[30] = bar + "<barline location=\"right\"><ending number=\"1\" type=\"" + type + "\"/></barline>";
        const style::LayoutStyle style;
        const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            testing::score_of(measures), style, testing::leland(), style.horizontal,
            {std::nullopt, style::SystemMode::paged()});
        ASSERT_TRUE(layout) << layout.error().message();
        const std::uint32_t first_system = layout->measures[2].system;
        const std::uint32_t last_system = layout->measures[30].system;
        // The check also guards the arithmetic below: both numbers are unsigned, so a last system
        // before the first would wrap around to a huge count.
        ASSERT_GE(last_system, first_system + 2) << "the ending runs over at least one whole system";
        std::vector<const scene::PlacedObject*> pieces;
        for (const auto& object : *layout->scene.objects) {
            const auto* ref = object.key.synthetic_ref();
            if (ref != nullptr &&
                (ref->kind == scene::SyntheticKind::Ending || ref->kind == scene::SyntheticKind::Continuation)) {
                pieces.push_back(&object);
            }
        }
        ASSERT_EQ(pieces.size(), last_system - first_system + 1u);
        std::size_t chained = 0;
        for (const auto& r : *layout->scene.relationships) {
            chained += r.kind == scene::RelationshipKind::EndingContinuation;
        }
        EXPECT_EQ(chained, pieces.size() - 1);
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            // Pieces are collected in scene order, so this also requires that they are placed
            // system by system, with no system skipped and none holding two.
            EXPECT_EQ(pieces[k]->owner.system, first_system + k);
            std::size_t lines = 0;
            std::size_t texts = 0;
            for (const auto& p : *layout->scene.paint) {
                if (p.owner == pieces[k]->id) {
                    lines += std::holds_alternative<scene::LineSegment>(p.geometry);
                    texts += std::holds_alternative<scene::TextRun>(p.geometry);
                }
            }
            const bool first = k == 0;
            const bool last = k + 1 == pieces.size();
            // One line for the bracket itself, one for the opening hook and one for the closing
            // hook. With three pieces a stopped ending has 2, 1 and 2 lines, and a discontinued
            // one 2, 1 and 1.
            EXPECT_EQ(lines, 1u + (first ? 1u : 0u) + (last && type == "stop" ? 1u : 0u)) << type << " piece " << k;
            EXPECT_EQ(texts > 0, first) << type << " piece " << k;
        }
    }
}

// A first ending over sixteenths high on ledger lines stands over all of them, its number and hooks clear of the
// beams and stems; the second ending that follows it at the same barline stands level with it, however low its own
// notes; and the audit, measuring each bracket as standing above what it meets, finds nothing to report.
TEST(SystemMarks, EndingsStandLevelOverTheHighNotesOfTheirBars) {
    using testing::note;
    const auto beamed = [](std::string_view pitch, std::string_view first, std::string_view second) {
        return note(pitch, "16th", 1,
                    "<beam number=\"1\">" + std::string(first) + "</beam><beam number=\"2\">" + std::string(second) +
                        "</beam>");
    };
    std::string high;
    for (int group = 0; group < 4; ++group) {
        high += beamed("A6", "begin", "begin") + beamed("C7", "continue", "continue") +
                beamed("E6", "continue", "continue") + beamed("A6", "end", "end");
    }
    const std::string low = note("E5") + note("D5") + note("C5") + note("D5");
    const auto ending = [](std::string_view location, std::string_view number, std::string_view type) {
        return "<barline location=\"" + std::string(location) + "\"><ending number=\"" + std::string(number) +
               "\" type=\"" + std::string(type) + "\"/></barline>";
    };
    const auto score =
        testing::score_of({low, ending("left", "1", "start") + high + ending("right", "1", "stop"),
                           ending("left", "2", "start") + low + ending("right", "2", "discontinue"), low});
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, testing::leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    ASSERT_TRUE(layout) << layout.error().message();
    const auto& objects = *layout->scene.objects;
    std::vector<const scene::PlacedObject*> brackets;
    for (const auto& object : objects) {
        if (object.key.is_ending_piece()) {
            brackets.push_back(&object);
        }
    }
    ASSERT_EQ(brackets.size(), 2u);
    // Heights can be compared only within one system, so the test stops here if a break falls
    // between the two endings.
    ASSERT_EQ(brackets[0]->owner.system, brackets[1]->owner.system);
    const shape::Bounds& first = brackets[0]->shapes.shape.bounds();
    EXPECT_NEAR(first.min_y, brackets[1]->shapes.shape.bounds().min_y, 1e-9) << "the two brackets stand level";
    std::size_t under = 0;
    for (const auto& object : objects) {
        const shape::Bounds& ink = object.shapes.shape.bounds();
        const bool notes = object.object_class == collision::ObjectClass::Notehead ||
                           object.object_class == collision::ObjectClass::Stem ||
                           object.object_class == collision::ObjectClass::Beam ||
                           object.object_class == collision::ObjectClass::LedgerLine;
        // Ink counts as under the bracket when the two overlap in x; touching edges do not count.
        // Only bar 1 is looked at, the one with the high sixteenths.
        if (notes && object.owner.measure == 1u && ink.max_x > first.min_x && ink.min_x < first.max_x) {
            ++under;
            // The bracket's line is its highest ink; the number and hooks hang from it.
            EXPECT_GE(ink.min_y - first.min_y, 0.5) << "object " << object.id << " reaches the bracket";
        }
    }
    // Bar 1 has sixteen noteheads, so more than sixteen objects means that stems, beams or ledger
    // lines were measured too, and that the loop did not pass for want of anything to check.
    EXPECT_GT(under, 16u);
    for (const auto& record : *layout->scene.collisions) {
        if (std::holds_alternative<collision::Unresolved>(record.cause)) {
            // The ids in a collision record serve directly as indexes into the scene's object
            // list. Records with another cause than Unresolved are let through.
            EXPECT_FALSE(objects[record.first.id].key.is_ending_piece() ||
                         objects[record.second.id].key.is_ending_piece())
                << record.first.id << " " << record.second.id << " " << *record.rule;
        }
    }
}

}  // namespace
}  // namespace stavel_layout

namespace stavel_layout {
namespace {

TEST(SystemMarks, GroupBarlinesAndBracesMeetStaffBarlinesWithoutACollision) {
    using testing::note;
    const std::string bar = note("C5", "whole", 16);
    // The backup returns to the start of the bar, so the C3 on the second staff sounds together
    // with the C5 and does not follow it.
    const std::string lower = testing::backup(16) + note("C3", "whole", 16, "<staff>2</staff>");
    std::string xml =
        "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>"
        "<part-group type=\"start\" number=\"1\"><group-symbol>bracket</group-symbol>"
        "<group-barline>yes</group-barline></part-group>"
        "<score-part id=\"P1\"><part-name>Piano</part-name></score-part>"
        "<score-part id=\"P2\"><part-name>Flute</part-name></score-part>"
        "<part-group type=\"stop\" number=\"1\"/></part-list>";
    xml += testing::part_xml({bar + lower, bar + lower}, "P1", 2) + testing::part_xml({bar, bar}, "P2");
    xml += "</score-partwise>";
    const auto parsed = stavel_musicxml::parse_str(xml);
    ASSERT_TRUE(parsed);
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        parsed->score, style, testing::leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    ASSERT_TRUE(layout) << layout.error().message();

    const auto& objects = *layout->scene.objects;
    const auto joins_staves = [&](collision::ObjectId id) {
        const auto* ref = objects[id].key.synthetic_ref();
        return ref != nullptr &&
               (ref->kind == scene::SyntheticKind::GroupBarline || ref->kind == scene::SyntheticKind::GroupSymbol);
    };
    std::size_t joined = 0;
    for (const auto& relationship : *layout->scene.relationships) {
        joined += relationship.kind == scene::RelationshipKind::GroupBarline ? 1 : 0;
    }
    // Without a single group barline relationship the loop below could pass on a score whose
    // staves were never joined, so at least one is required first.
    EXPECT_GT(joined, 0u);
    for (const auto& record : *layout->scene.collisions) {
        if (std::holds_alternative<collision::Unresolved>(record.cause)) {
            EXPECT_FALSE(joins_staves(record.first.id) || joins_staves(record.second.id))
                << record.first.id << " " << record.second.id;
        }
    }
}

}  // namespace
}  // namespace stavel_layout
