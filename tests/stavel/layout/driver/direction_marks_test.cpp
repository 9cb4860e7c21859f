// Direction marks through the whole layout pass: a chain of dynamics and a hairpin stands at one height below the
// staff, clear of the notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

using collision::ObjectClass;
using testing::leland;
using testing::note;
using testing::score_of;

// The markup goes in unescaped, so the caller passes whole, well-formed elements. A direction
// takes no time of its own: its position in the bar's string, before or after a note, decides
// where in the bar it stands.
std::string direction(std::string_view type) {
    return "<direction placement=\"below\"><direction-type>" + std::string(type) + "</direction-type></direction>";
}

// Lays the score out in pages with the default style, so system breaks and the vertical spacing
// between systems take part in what the tests measure. The layout is moved out and handed over by
// value, and the pointers a test collects point into its own copy.
LayoutScore paged(const stavel_model::score::Score& score) {
    const style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    EXPECT_TRUE(layout) << layout.error().message();
    return std::move(*layout);
}

// Finds the first attachment with the role, or null when the object has none. The pointer leads
// into the object's attachment list and must not outlive it.
const scene::Attachment* anchor(const scene::PlacedObject& object, scene::AnchorRole role) {
    for (const scene::Attachment& a : *object.attachments) {
        if (a.role == role) {
            return &a;
        }
    }
    return nullptr;
}

// Collects the marks in one pass over the scene, then checks three things: the placed elements
// agree with the scene, the three marks share a height, and the marks are clear of the notes.
TEST(DirectionMarks, PianoCrescendoForteStandAtOneHeightClearOfTheNotes) {
    // The low notes under the hairpin reach further below the staff than those under the two dynamics.
    const auto score = score_of(std::vector<std::string>{
        direction("<dynamics><p/></dynamics>") + direction("<wedge type=\"crescendo\"/>") + note("C5") + note("E3") +
        note("D3") + direction("<wedge type=\"stop\"/>") + direction("<dynamics><f/></dynamics>") + note("C5")});
    const LayoutScore layout = paged(score);
    std::vector<double> heights;
    // Y grows downwards, so the lowest note has the greatest max_y and the highest mark the
    // smallest min_y. Each start value lies far on the wrong side, so that the first box replaces
    // it.
    double lowest_note = -1e9;
    double highest_mark = 1e9;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        const auto& box = object.shapes.shape.bounds();
        if (object.object_class == ObjectClass::Notehead || object.object_class == ObjectClass::LedgerLine ||
            object.object_class == ObjectClass::Stem) {
            lowest_note = std::max(lowest_note, box.max_y);
        } else if (object.object_class == ObjectClass::Dynamic) {
            // Heights are compared by anchor and not by box, because a p, an f and a hairpin have
            // ink of different heights even when they stand on one line.
            heights.push_back(anchor(object, scene::AnchorRole::Placement)->point.y);
            highest_mark = std::min(highest_mark, box.min_y);
        } else if (object.object_class == ObjectClass::Hairpin) {
            heights.push_back(anchor(object, scene::AnchorRole::Start)->point.y);
            highest_mark = std::min(highest_mark, box.min_y);
        }
    }
    // One p, one hairpin and one f. A hairpin cut in pieces would add further heights, and the
    // indices 0 to 2 below rely on there being exactly three.
    ASSERT_EQ(heights.size(), 3u);
    // The placed elements take the marks' final places, measured from the staff's top line.
    const double top = layout.staff_placements.front().staff_lane_y;
    // An element's y counts from the staff while a scene anchor's y is absolute, so the staff's
    // top is added before the two are compared. With a staff at 12 and an element at 7, the anchor
    // is expected at 19.
    std::vector<double> synced;
    for (const auto& element : *layout.scene.placed_elements) {
        if (std::holds_alternative<placed::kind::Dynamic>(element.kind)) {
            synced.push_back(element.y + top);
        }
    }
    std::vector<double> references;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        if (object.object_class == ObjectClass::Dynamic) {
            references.push_back(anchor(object, scene::AnchorRole::Reference)->point.y);
        }
    }
    // The two lists are paired by index, which needs equal lengths and the dynamics in the same
    // order in the placed elements as among the scene's objects.
    ASSERT_EQ(synced.size(), references.size());
    for (std::size_t i = 0; i < synced.size(); ++i) {
        EXPECT_NEAR(synced[i], references[i], 1e-9);
    }
    EXPECT_NEAR(heights[0], heights[1], 1e-6);
    EXPECT_NEAR(heights[1], heights[2], 1e-6);
    // Stricter than clearing only the notes directly above each mark: even the highest mark lies
    // below the lowest ink of the whole bar, so the p and the f go down with the hairpin.
    EXPECT_GT(highest_mark, lowest_note);
}

// Compares the room the lane holds above its staff with the height the beam really takes there,
// both read from the finished layout.
TEST(DirectionMarks, ABeamHighAboveTheStaffKeepsItsRoomInTheLane) {
    // A low and a high eighth beamed with their stems up: the beam stands above the high note's stem tip.
    const auto score =
        score_of(std::vector<std::string>{note("C4", "eighth", 2, "<stem>up</stem><beam number=\"1\">begin</beam>") +
                                          note("C6", "eighth", 2, "<stem>up</stem><beam number=\"1\">end</beam>") +
                                          note("C5", "quarter", 4) + note("C5", "half", 8)});
    const LayoutScore layout = paged(score);
    std::optional<double> staff_top;
    std::optional<double> beam_top;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        const double top = object.shapes.shape.bounds().min_y;
        if (object.object_class == ObjectClass::Staff) {
            // The smallest top is kept, whether the staff or the beam comes as one object or as
            // several.
            staff_top = staff_top ? std::min(*staff_top, top) : top;
        } else if (object.object_class == ObjectClass::Beam) {
            beam_top = beam_top ? std::min(*beam_top, top) : top;
        }
    }
    // Without both a staff and a beam the difference below would have no meaning, so the test
    // stops here.
    ASSERT_TRUE(staff_top && beam_top);
    ASSERT_EQ(layout.lanes.size(), 1u);
    const auto& lane = layout.lanes.front();
    // The left side is the room between the lane's top and its first staff, the right side the
    // beam's rise above the staff plus 0.15. With the staff's top at 10 and the beam's at 7, the
    // lane must hold at least 3.15; the 1e-9 only absorbs rounding.
    EXPECT_GE(lane.staff_offsets.front() - lane.top, *staff_top - *beam_top + 0.15 - 1e-9)
        << "the lane reserves the beam's height above the staff, and a little more";
}

// The placed elements must follow the cut: each piece in the scene has an element with the piece's
// own ends, instead of one element for the whole wedge.
TEST(DirectionMarks, AHairpinCutAtSystemBreaksGivesOnePlacedElementAPiece) {
    const std::string bar = note("C5") + note("D5") + note("E5") + note("F5");
    // The wedge opens before the first note of the first bar and closes after the last note of the
    // last one, so every system break among the 24 bars falls inside it.
    std::vector<std::string> measures(24, bar);
    measures[0] = direction("<wedge type=\"crescendo\"/>") + bar;
    measures[23] = bar + direction("<wedge type=\"stop\"/>");
    const LayoutScore layout = paged(score_of(measures));
    std::vector<const scene::PlacedObject*> pieces;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        if (object.object_class == ObjectClass::Hairpin) {
            pieces.push_back(&object);
        }
    }
    std::vector<const placed::kind::Hairpin*> elements;
    for (const auto& element : *layout.scene.placed_elements) {
        if (const auto* hairpin = std::get_if<placed::kind::Hairpin>(&element.kind)) {
            elements.push_back(hairpin);
        }
    }
    // Proves that the hairpin was really cut. If all bars fitted on one system, the comparison
    // below would pass without testing anything about breaks.
    ASSERT_GT(pieces.size(), 1u);
    ASSERT_EQ(elements.size(), pieces.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        // Pieces and elements are paired in list order. The x values are compared as they are,
        // without the staff offset that a y needs, and must agree almost to the bit.
        EXPECT_DOUBLE_EQ(elements[k]->start_x, anchor(*pieces[k], scene::AnchorRole::Start)->point.x);
        EXPECT_DOUBLE_EQ(elements[k]->end_x, anchor(*pieces[k], scene::AnchorRole::End)->point.x);
    }
}

// In a paged layout the beams are solved before the marks are set as rectangles, so a bracket over a beamed triplet
// keeps its distance from the beam, not only from the stems' nominal length.
TEST(DirectionMarks, ATupletBracketAboveABeamClearsTheBeam) {
    // Entry i of both tables belongs to note i. The bracket opens on the first note and closes on
    // the third; the middle note carries the beam on and has no tuplet mark, hence the empty
    // string.
    const char* marks[] = {"begin", "continue", "end"};
    const char* phases[] = {"<tuplet type=\"start\" bracket=\"yes\" placement=\"above\"/>", "",
                            "<tuplet type=\"stop\"/>"};
    std::string bar;
    for (int i = 0; i < 3; ++i) {
        bar += note("G5", "eighth", 2,
                    std::string("<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
                                "</time-modification><stem>up</stem><beam number=\"1\">") +
                        marks[i] + "</beam><notations>" + phases[i] + "</notations>");
    }
    // The three notes take 2 each, so 6, this rest's 2 and the half rest's 8 make 16, the length
    // of a whole note in these scores.
    bar += "<note><rest/><duration>2</duration><type>eighth</type></note>";
    bar += "<note><rest/><duration>8</duration><type>half</type></note>";
    const LayoutScore layout = paged(score_of(std::vector<std::string>{bar, bar}));
    double beam_top = std::numeric_limits<double>::infinity();
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        // Only the first system's beams count, because the height is measured against the first
        // staff placement. Both bars are identical, so this one height also serves for the second
        // bar's bracket, whichever system it falls on.
        if (object.object_class == ObjectClass::Beam && object.owner.system == 0) {
            beam_top = std::min(beam_top, object.shapes.shape.bounds().min_y);
        }
    }
    const double staff_top = layout.staff_placements.front().staff_lane_y;
    // Negative means above the staff. A beam near or inside the staff would leave the bracket to
    // be placed by the staff, and the distance from the beam would go untested.
    ASSERT_LT(beam_top - staff_top, -1.0) << "the beam stands above the staff";
    std::size_t brackets = 0;
    for (const auto& element : *layout.scene.placed_elements) {
        if (const auto* tuplet = std::get_if<placed::kind::Tuplet>(&element.kind); tuplet && tuplet->above) {
            ++brackets;
            // The greater y is the bracket's lower end, so a sloping bracket is held to the limit
            // at both ends. With the beam 2 above the staff, at -2, the lower end may be no lower
            // than -3.25, or -3.2 with the tolerance.
            EXPECT_LE(std::max(element.y, tuplet->end_y), beam_top - staff_top - 1.25 + 0.05);
        }
    }
    // One bracket for each of the two bars. The count also keeps the loop from passing when it
    // finds no bracket above the staff.
    EXPECT_EQ(brackets, 2u);
}

// Words between the staves of a piano part, late in a crowded measure, would run through the barline that joins the
// two staves. The measure is laid out again with room for them before the barline, or, when they stand on its last
// note or after it, they start the next measure instead.
TEST(DirectionMarks, WordsRunningIntoTheirClosingBarlineGetRoomOrStartTheNextMeasure) {
    const std::string words =
        "<direction placement=\"below\"><direction-type><words>poco a poco crescendo</words>"
        "</direction-type><staff>1</staff></direction>";
    // The upper staff's notes fill 16, so going back 16 puts the lower staff's whole note at the
    // start of the same bar.
    const std::string lower = testing::backup(16) + note("C3", "whole", 16, "<staff>2</staff>");
    const std::vector<const char*> pitches{"C5", "D5", "E5", "F5", "G5", "F5", "E5", "D5"};
    struct Case {
        const char* what;
        std::size_t before;  ///< the eighth the words stand on, or the count of eighths for after the last
        bool in_next_measure;
    };
    // The eighths count from 0, so 5 is the sixth and 7 the last. The value 8 matches no eighth in
    // the loop below, and the words are then appended after it.
    for (const Case& c : {Case{"on the sixth eighth", 5, false}, Case{"on the last eighth", 7, true},
                          Case{"after the last eighth", 8, true}}) {
        std::string crowded;
        for (std::size_t i = 0; i < pitches.size(); ++i) {
            crowded += (i == c.before ? words : "") + note(pitches[i], "eighth", 2);
        }
        crowded += c.before == pitches.size() ? words : "";
        // A second bar gives the words a measure to move into, and room there that is free of the
        // first bar's crowding.
        const std::string plain = note("C5", "whole", 16) + lower;
        const LayoutScore layout = paged(score_of(std::vector<std::string>{crowded + lower, plain}, 2));

        const scene::PlacedObject* word = nullptr;
        std::optional<shape::Bounds> closing;
        const LayoutMeasure& first = layout.measures.front();
        for (const scene::PlacedObject& object : *layout.scene.objects) {
            const auto* source = object.key.source_id();
            if (source != nullptr && source->component.kind() == stavel_model::identity::ComponentKind::Expression) {
                word = &object;
            }
            const auto* ref = object.key.synthetic_ref();
            const shape::Bounds& box = object.shapes.shape.bounds();
            // A measure may own more than one barline; the closing one is the one whose right edge
            // reaches the measure's right edge. The small tolerance keeps rounding from hiding it.
            if (ref != nullptr && ref->kind == scene::SyntheticKind::Barline && ref->measure == 0u &&
                box.max_x >= first.x + first.width - 1e-9) {
                closing = box;
            }
        }
        ASSERT_NE(word, nullptr) << c.what;
        ASSERT_TRUE(closing) << c.what;
        const shape::Bounds& ink = word->shapes.shape.bounds();
        // The words and the barline must overlap in height. Otherwise they could never meet, and
        // their order from left to right would prove nothing.
        ASSERT_TRUE(closing->min_y < ink.max_y && ink.min_y < closing->max_y)
            << c.what << ": the barline joins the staves across the words' height";
        if (c.in_next_measure) {
            EXPECT_GT(ink.min_x, closing->max_x) << c.what;
        } else {
            EXPECT_LT(ink.max_x, closing->min_x) << c.what;
        }
    }
}

// "D.S. al Coda" sends the player back when the bar ends: written on the bar's last note or after it, it ends
// before that bar's closing barline instead of running over, or moving to, the next bar.
TEST(DirectionMarks, WordsThatJumpAtTheBarsEndStayBeforeItsBarline) {
    const std::string jump =
        "<direction placement=\"above\"><direction-type><words>D.S. al Coda</words></direction-type>"
        "<sound dalsegno=\"segno\"/></direction>";
    // The same jump is written after the last note and then on it, since the two spellings give it
    // different places in the bar but must end the same way.
    for (const bool after_last_note : {true, false}) {
        std::string bar = note("C5", "quarter", 4) + note("D5", "quarter", 4) + note("E5", "quarter", 4);
        bar += after_last_note ? note("F5", "quarter", 4) + jump : jump + note("F5", "quarter", 4);
        // Bars follow the jump, so the words have somewhere to run into if they are not held back
        // by the barline.
        const LayoutScore layout =
            paged(score_of(std::vector<std::string>{bar, note("G5", "whole", 16), note("C5", "whole", 16)}));
        const scene::PlacedObject* word = nullptr;
        std::optional<shape::Bounds> closing;
        const LayoutMeasure& first = layout.measures.front();
        for (const scene::PlacedObject& object : *layout.scene.objects) {
            const auto* source = object.key.source_id();
            if (source != nullptr && source->component.kind() == stavel_model::identity::ComponentKind::Expression) {
                word = &object;
            }
            const auto* ref = object.key.synthetic_ref();
            if (ref != nullptr && ref->kind == scene::SyntheticKind::Barline && ref->measure == 0u &&
                object.shapes.shape.bounds().max_x >= first.x + first.width - 1e-9) {
                closing = object.shapes.shape.bounds();
            }
        }
        ASSERT_NE(word, nullptr);
        ASSERT_TRUE(closing);
        const shape::Bounds& ink = word->shapes.shape.bounds();
        // The two checks hold the words from both sides: they end before the closing barline and
        // begin after the start of their bar.
        EXPECT_LT(ink.max_x, closing->min_x) << (after_last_note ? "after" : "on") << " the last note";
        EXPECT_GT(ink.min_x, first.x) << "the words stay in their bar";
    }
}

// A metronome mark that the file writes in the bar before, with an offset that takes it past that bar's end, is a
// tempo of the next bar: it stood at the end of the bar's notes with its note on the barline.
TEST(DirectionMarks, AMarkOffsetPastItsBarsEndStandsAfterTheBarline) {
    // A quarter takes 4 and the bar 16, so an offset of 17 from the bar's start lands 1, a
    // sixteenth, beyond its end.
    const std::string tempo =
        "<direction placement=\"above\"><direction-type><metronome><beat-unit>quarter</beat-unit>"
        "<per-minute>60</per-minute></metronome></direction-type><offset>17</offset></direction>";
    const LayoutScore layout = paged(score_of(std::vector<std::string>{
        tempo + note("C5", "whole", 16), note("E5", "half", 8) + note("G5", "half", 8), note("C5", "whole", 16)}));
    std::optional<shape::Bounds> mark;
    std::optional<shape::Bounds> closing;
    const LayoutMeasure& first = layout.measures.front();
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        const auto* source = object.key.source_id();
        const shape::Bounds& box = object.shapes.shape.bounds();
        if (source != nullptr && source->component.kind() == stavel_model::identity::ComponentKind::Tempo) {
            // The tempo mark may consist of several objects, so their boxes are joined and the
            // checks below apply to the mark as a whole.
            mark = mark ? mark->united(box) : box;
        }
        const auto* ref = object.key.synthetic_ref();
        if (ref != nullptr && ref->kind == scene::SyntheticKind::Barline && ref->measure == 0u &&
            box.max_x >= first.x + first.width - 1e-9) {
            closing = box;
        }
    }
    ASSERT_TRUE(mark);
    ASSERT_TRUE(closing);
    const LayoutMeasure& second = layout.measures[1];
    EXPECT_GT(mark->min_x, closing->max_x);
    // The second bar has two half notes and so two segments, the second of them 8 into the bar.
    // The mark belongs at 1, so it has to begin to the left of that segment, whose x counts from
    // the measure's own.
    ASSERT_EQ(second.segments.size(), 2u);
    EXPECT_LT(mark->min_x, second.x + second.segments[1].x) << "a sixteenth into the next bar";
}

// A hundred and twenty codas on one note: those the travel budget allows stand in a stack, the rest lie on
// one another at its top, and each of those is reported, against the first few of the pile, as a collision
// nothing cleared.
TEST(DirectionMarks, APileOfIdenticalMarksOnOneNoteIsStackedAndReported) {
    constexpr std::size_t kMarks = 120;
    std::string bar;
    for (std::size_t i = 0; i < kMarks; ++i) {
        bar += "<direction placement=\"above\"><direction-type><coda/></direction-type></direction>";
    }
    const LayoutScore layout = paged(score_of(std::vector<std::string>{bar + note("C4", "whole", 16)}));
    std::vector<const scene::PlacedObject*> marks;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        const auto* source = object.key.source_id();
        if (source != nullptr && source->component.kind() == stavel_model::identity::ComponentKind::NavigationSymbol) {
            marks.push_back(&object);
        }
    }
    ASSERT_EQ(marks.size(), kMarks);
    // Marks are grouped by the exact top of their clearance box. Stacked marks each get a key of
    // their own, while those lying on one another share one, so the largest group is the pile.
    std::map<double, std::vector<collision::ObjectId>> by_top;
    for (const scene::PlacedObject* mark : marks) {
        by_top[mark->shapes.clearance_shape.bounds().min_y].push_back(mark->id);
    }
    ASSERT_GT(by_top.size(), 2u) << "some marks are stacked";
    const auto& pile =
        std::ranges::max_element(by_top, {}, [](const auto& entry) { return entry.second.size(); })->second;
    ASSERT_GT(pile.size(), kMarks / 2);
    std::set<std::pair<collision::ObjectId, collision::ObjectId>> reported;
    for (const collision::CollisionRecord& record : *layout.scene.collisions) {
        if (std::holds_alternative<collision::Unresolved>(record.cause)) {
            // The smaller id goes first, so a pair reported in either order, or twice, is stored
            // once and can be looked up in one form.
            reported.insert({std::min(record.first.id, record.second.id), std::max(record.first.id, record.second.id)});
        }
    }
    // The smallest id stands for the first mark of the pile; every other mark in it must be
    // reported against that one.
    const collision::ObjectId first = *std::ranges::min_element(pile);
    for (const collision::ObjectId id : pile) {
        if (id != first) {
            ASSERT_TRUE(reported.contains({first, id})) << first << " and " << id;
        }
    }
    const std::set<collision::ObjectId> piled(pile.begin(), pile.end());
    const auto within = std::ranges::count_if(
        reported, [&](const auto& pair) { return piled.contains(pair.first) && piled.contains(pair.second); });
    // The bound grows with the pile and not with its square. For a pile of 100, reporting every
    // pair would give 4950 records, while at most 800 are allowed.
    EXPECT_LE(static_cast<std::size_t>(within), 8 * pile.size()) << "a few records a mark, not one for every other";
}

// A tempo mark over the last two quarters of a bar reaches the next bar's first note, where a further mark stands;
// three bars fill the line.
TEST(DirectionMarks, AMarkJustAfterATempoMarkStandsApartFromIt) {
    using stavel_model::identity::ComponentKind;
    const std::string half_bar = note("C5") + note("C5");
    // One direction with two parts, words and a metronome mark, which the layout sets as two text
    // objects. The further mark has to keep clear of both.
    const std::string adagio =
        "<direction placement=\"above\"><direction-type><words>Adagio</words></direction-type><direction-type>"
        "<metronome><beat-unit>quarter</beat-unit><per-minute>100</per-minute></metronome></direction-type>"
        "</direction>";
    const std::string equation =
        "<metronome><beat-unit>quarter</beat-unit><beat-unit-dot/><beat-unit>half</beat-unit>"
        "<beat-unit-dot/></metronome>";
    struct Case {
        std::string next;
        ComponentKind kind;
        bool bar_between;  // the marks stand a bar apart and keep one line
    };
    // The first two cases put a mark of a different kind at the start of the very next bar; the
    // third repeats the equation one bar later, where there is no need to lift it.
    for (const Case& c : {Case{equation, ComponentKind::Tempo, false},
                          Case{"<rehearsal>B</rehearsal>", ComponentKind::Rehearsal, false},
                          Case{equation, ComponentKind::Tempo, true}}) {
        std::vector<std::string> bars{"<attributes><time><beats>4</beats><beat-type>4</beat-type></time></attributes>" +
                                      half_bar + adagio + half_bar};
        const std::string marked =
            "<direction placement=\"above\"><direction-type>" + c.next + "</direction-type></direction>" + half_bar;
        // Exactly one of these two bars carries the further mark, and both have the same notes, so
        // only the distance from the tempo mark changes between the cases.
        bars.push_back((c.bar_between ? half_bar : marked) + half_bar);
        bars.push_back((c.bar_between ? marked : half_bar) + half_bar);
        const LayoutScore layout = paged(score_of(bars));
        std::vector<shape::Bounds> tempo;
        std::optional<shape::Bounds> mark;
        for (const scene::PlacedObject& object : *layout.scene.objects) {
            const auto* source = object.key.source_id();
            if (object.object_class != ObjectClass::Text || source == nullptr) {
                continue;
            }
            const ComponentKind kind = source->component.kind();
            // The equation and the Adagio's metronome are both of the tempo kind, so the measure
            // index tells them apart: 0 for the Adagio, 1 or 2 for the further mark.
            if (source->measure == (c.bar_between ? 2u : 1u) && kind == c.kind) {
                mark = object.shapes.shape.bounds();
            } else if (source->measure == 0 && (kind == ComponentKind::Expression || kind == ComponentKind::Tempo)) {
                tempo.push_back(object.shapes.shape.bounds());
            }
        }
        ASSERT_TRUE(mark) << c.next;
        ASSERT_EQ(tempo.size(), 2u) << c.next;
        const double clearance = 0.4 - 1e-6;  // the text clearance
        for (const shape::Bounds& text : tempo) {
            // A gap is negative where the boxes overlap in that direction. Enough room in one
            // direction will do: a mark starting only 0.1 after the text passes if it stands at
            // least 0.4 above or below it.
            const double beside = mark->min_x - text.max_x;
            const double over = std::max(text.min_y - mark->max_y, mark->min_y - text.max_y);
            EXPECT_TRUE(beside >= clearance || over >= clearance) << c.next << ": " << beside << ", " << over;
            if (c.bar_between) {
                // The mark's bottom lies below the text's top, so it has not been raised clear
                // over the tempo mark when the distance between them already separates the two.
                EXPECT_GT(mark->max_y, text.min_y) << "on one line";
            }
        }
    }
}

}  // namespace
}  // namespace stavel_layout
