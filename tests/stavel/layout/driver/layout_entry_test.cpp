// The engraving entry end to end on small scores: its refusals, the casting of measures into systems and pages,
// and a part laid out on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <vector>

#include "stavel/layout/driver/layout_target.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

using testing::leland;
using testing::note;
using testing::score_of;

std::vector<std::string> bars(std::size_t count) {
    const std::string bar = note("C5") + note("D5") + note("E5") + note("F5");
    return std::vector<std::string>(count, bar);
}

base::Result<LayoutScore, LayoutError> paged(const stavel_model::score::Score& score,
                                             std::optional<std::uint64_t> part = std::nullopt,
                                             const style::LayoutStyle& style = {}) {
    return LayoutScore::layout_with_metrics_horizontal_options_and_profile(score, style, leland(), style.horizontal,
                                                                           {part, style::SystemMode::paged()});
}

TEST(LayoutEntry, RefusesWhatCannotBeLaidOut) {
    const auto score = score_of(bars(3));
    const auto out_of_range = paged(score, 3);
    ASSERT_FALSE(out_of_range);
    EXPECT_EQ(out_of_range.error().message(), "part index 3 is out of range for 1 parts");

    style::LayoutStyle style;
    style.horizontal.overrides = std::make_shared<const std::vector<spacing::MeasureWidthOverride>>(
        std::vector<spacing::MeasureWidthOverride>{{3, 20.0}});
    const auto unknown = paged(score, std::nullopt, style);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(),
              "invalid horizontal layout options: UnknownMeasure { measure: 3, measure_count: 3 }");
    // A width that cannot be used is refused as such before any measure is spaced.
    style.horizontal.overrides = std::make_shared<const std::vector<spacing::MeasureWidthOverride>>(
        std::vector<spacing::MeasureWidthOverride>{{1, -4.0}});
    EXPECT_EQ(paged(score, std::nullopt, style).error().message(),
              "invalid horizontal layout options: InvalidWidth { measure: 1 }");

    EXPECT_EQ(paged(stavel_model::score::Score{}).error().message(), "score has no parts");
}

TEST(LayoutEntry, RefusesAMeasureTooCrowdedOrALyricTooLongToSetInStepWithItsSize) {
    // A chord of 200 heads in the first voice and one whole note in each of the other voices, all on the first beat.
    const auto crowded = [](int heads) {
        std::string bar = note("C5", "whole", 16);
        for (int i = 1; i < 200; ++i) {
            bar += testing::chord_note(i % 2 == 0 ? "C5" : "E5", "whole", 16);
        }
        for (int i = 200; i < heads; ++i) {
            bar += testing::backup(16) + note("G4", "whole", 16, "<voice>" + std::to_string(i - 198) + "</voice>");
        }
        return score_of({bar});
    };
    EXPECT_TRUE(paged(crowded(256)));
    const auto refused = paged(crowded(257));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "measure 1 of part 1 has 257 notes starting at one time on staff 1; at most 256 can be engraved");
    // Grace notes stand one after another before the note they lead to, not against each other: a long run of them
    // is no crowd.
    std::string cadenza;
    for (int i = 0; i < 300; ++i) {
        cadenza += "<note><grace slash=\"yes\"/><pitch><step>" + std::string(1, "CDEFGAB"[i % 7]) +
                   "</step><octave>5</octave></pitch><voice>1</voice><type>16th</type></note>";
    }
    EXPECT_TRUE(paged(score_of({cadenza + note("C5", "whole", 16)})));

    // Characters, not bytes: the last is two bytes long.
    const auto sung = [](std::size_t characters) {
        return score_of(
            {note("C5", "whole", 16, "<lyric><text>" + std::string(characters - 1, 'a') + "é</text></lyric>")});
    };
    EXPECT_TRUE(paged(sung(4096)));
    const auto overlong = paged(sung(4097));
    ASSERT_FALSE(overlong);
    EXPECT_EQ(overlong.error().message(),
              "measure 1 of part 1 has a lyric of 4097 characters; at most 4096 can be engraved");
}

TEST(LayoutEntry, LaysOutSlashesThatBeginWithinAMeasureOverNotesWithAccidentals) {
    // In B major the A under the slashes needs a natural that is never drawn; its lyric is placed beside its ink.
    const std::string slashes =
        testing::attributes(R"(<measure-style><slash type="start" use-stems="no"/></measure-style>)");
    const std::string lyric = R"(<lyric number="1"><text>slash, no stem</text></lyric>)";
    const auto layout = paged(score_of({testing::attributes("<key><fifths>5</fifths></key>") + note("A4") + slashes +
                                        note("A3", "quarter", 4, lyric) + note("C5", "half", 8)}));
    EXPECT_TRUE(layout) << layout.error().message();
}

TEST(LayoutEntry, LaysOutAKeyChangeWithinAMeasureAfterTheStepItAlters) {
    // F is natural in B flat and sharp in D: after the change the F sharp, high over the bass staff, shows no sign.
    const auto layout = paged(score_of({testing::attributes("<key><fifths>-2</fifths></key>") + note("F5", "half", 8) +
                                        testing::attributes("<key><fifths>2</fifths></key>"
                                                            "<clef><sign>F</sign><line>4</line></clef>") +
                                        note("F#5", "half", 8)}));
    EXPECT_TRUE(layout) << layout.error().message();
}

TEST(LayoutEntry, LaysOutANoteOverTheStaffInAnExplicitKey) {
    // A key of one sharp, on C: the C sharp over the staff is in the key and shows no sign beside its ledger lines.
    const auto layout = paged(score_of({testing::attributes("<key><key-step>C</key-step><key-alter>1</key-alter>"
                                                            "<key-accidental>sharp</key-accidental></key>") +
                                        note("C#6", "whole", 16)}));
    EXPECT_TRUE(layout) << layout.error().message();
}

TEST(LayoutEntry, CastsMeasuresIntoSystemsAndPages) {
    const auto layout = paged(score_of(bars(150)));
    ASSERT_TRUE(layout) << layout.error().message();
    ASSERT_GT(layout->systems.size(), 1u);
    ASSERT_GT(layout->pages.size(), 1u);
    std::uint32_t next = 0;
    for (const LayoutSystem& system : layout->systems) {
        EXPECT_EQ(system.first_measure, next);
        EXPECT_GT(system.end_measure, system.first_measure);
        next = system.end_measure;
        for (std::uint32_t m = system.first_measure; m < system.end_measure; ++m) {
            EXPECT_EQ(layout->measures[m].system, system.index);
        }
        // Every system fits inside its page.
        const LayoutPage& page = layout->pages[system.page];
        EXPECT_GE(system.page_y, page.y_offset);
        EXPECT_LE(system.page_y + system.height, page.y_offset + page.height + 1e-9);
        EXPECT_LE(system.page_x + system.x_end - system.x_origin, layout->page_width + 1e-9);
    }
    EXPECT_EQ(next, 150u);
    // The first system opens with the part's name, and its opening records how wide that label is.
    ASSERT_FALSE(layout->system_openings->empty());
    EXPECT_GT(layout->system_openings->front().label_width, 0.0);
    EXPECT_GE(layout->system_openings->front().opening_width,
              layout->system_openings->front().label_width + layout->system_openings->front().symbol_reserve);
    for (std::size_t i = 1; i < layout->pages.size(); ++i) {
        EXPECT_EQ(layout->pages[i].first_system, layout->pages[i - 1].end_system);
        EXPECT_DOUBLE_EQ(layout->pages[i].y_offset, layout->pages[i - 1].y_offset + layout->pages[i - 1].height +
                                                        style::LayoutStyle{}.inter_page_gap);
    }
}

// Low notes at one end of a line need no room above high notes at the other end of the next line: two systems stand
// as close as their staves allow unless their ink meets along the line, and where it meets it keeps its white.
TEST(LayoutEntry, TwoSystemsMakeRoomForTheirInkOnlyWhereItMeets) {
    const auto plain = paged(score_of(bars(40)));
    ASSERT_TRUE(plain) << plain.error().message();
    ASSERT_GT(plain->systems.size(), 2u);
    const std::uint32_t first_end = plain->systems[0].end_measure;
    ASSERT_GT(first_end, 2u);
    const std::string low = note("D3") + note("D3") + note("D3") + note("D3");
    const std::string high = note("C7") + note("C7") + note("C7") + note("C7");
    struct Case {
        std::uint32_t low_bar;   // in the first line
        std::uint32_t high_bar;  // in the second
        bool meet;
    };
    style::LayoutStyle style;
    style.last_page_vertical_fill_threshold = 1.0;  // the systems stand at the nominal gap
    for (const Case c : {Case{first_end - 1, first_end, false}, Case{first_end - 1, 2 * first_end - 1, true},
                         Case{0, first_end, true}}) {
        auto measures = bars(40);
        measures[c.low_bar] = low;
        measures[c.high_bar] = high;
        const auto layout = paged(score_of(measures), std::nullopt, style);
        ASSERT_TRUE(layout) << layout.error().message();
        ASSERT_EQ(layout->systems[0].end_measure, first_end);
        ASSERT_EQ(layout->systems[1].end_measure, 2 * first_end);
        ASSERT_EQ(layout->systems[1].page, layout->systems[0].page);
        // The bottom line of the first system's staff and the top line of the second's, on the page.
        const auto line = [&](std::uint32_t s, double below_top) {
            const auto p = std::ranges::find(layout->staff_placements, s, &SystemStaffPlacement::system);
            return layout->systems[s].page_y + p->staff_y + below_top - layout->systems[s].y_origin;
        };
        const double between = line(1, 0.0) - line(0, 4.0);
        // The D's reach four and a half spaces below the first staff, the C's six above the second.
        if (c.meet) {
            EXPECT_GT(between, 12.0) << c.low_bar << " " << c.high_bar;
        } else {
            EXPECT_NEAR(between, style.inter_system_gap, 1e-9) << c.low_bar << " " << c.high_bar;
        }
    }
}

// A title longer than the page is wide is set smaller, between the margins, and the music starts below it.
TEST(LayoutEntry, ALongTitleStaysBetweenTheMargins) {
    auto score = score_of(bars(4));
    stavel_model::score::ScoreCredit title;
    title.credit_types = {"title"};
    stavel_model::score::CreditWords words;
    words.text.text = "String Quartet in B flat major, Opus 133, the Great Fugue, overture and fugue for four strings";
    title.words.push_back(words);
    score.text.credits = {title};
    const style::LayoutStyle style;
    const auto layout = paged(score);
    ASSERT_TRUE(layout) << layout.error().message();
    const auto it = std::ranges::find(*layout->page_texts, PageTextKind::Title, &PageTextObject::kind);
    ASSERT_NE(it, layout->page_texts->end());
    EXPECT_GE(it->bounds.min_x, style.page_margin - 1e-6);
    EXPECT_LE(it->bounds.max_x, layout->page_width - style.page_margin + 1e-6);
    EXPECT_GT(it->bounds.max_x - it->bounds.min_x, 0.9 * (layout->page_width - 2 * style.page_margin));
    EXPECT_GT(layout->systems.front().page_y, it->bounds.max_y);
}

// A new-system or new-page request in the source starts a system only in the mode that honours the source's
// breaks; the automatic mode packs the short bars into one system all the same.
TEST(LayoutEntry, SourceBreaksStartSystemsOnlyWhenHonoured) {
    auto measures = bars(6);
    measures[2] = "<print new-system=\"yes\"/>" + measures[2];
    measures[4] = "<print new-page=\"yes\"/>" + measures[4];
    const auto score = score_of(measures);
    const style::LayoutStyle style;
    const auto starts = [&](style::SystemMode mode) {
        const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            score, style, leland(), style.horizontal, {std::nullopt, mode});
        std::vector<std::uint32_t> firsts;
        if (layout) {
            for (const LayoutSystem& system : layout->systems) {
                firsts.push_back(system.first_measure);
            }
        }
        return firsts;
    };
    EXPECT_EQ(starts(style::SystemMode::paged()), std::vector<std::uint32_t>{0});
    EXPECT_EQ(starts(style::SystemMode::paged_with_source_breaks()), (std::vector<std::uint32_t>{0, 2, 4}));
}

// A system's measures stand on the continuous line where they stood, to the bit, whatever widths the measures of an
// earlier system take within the same system width: justified widths of different notes sum to that width in
// different roundings.
TEST(LayoutEntry, ASystemStandsWhereItStoodWhenAnEarlierSystemTakesOtherWidths) {
    const std::vector<std::string> openings = {
        note("C5") + note("D5") + note("E5") + note("F5"),
        note("C#5") + note("D5", "eighth", 2) + note("E5", "eighth", 2) + note("F#5", "half", 8),
        note("B4", "eighth", 2) + note("C5", "eighth", 2) + note("Db5", "eighth", 2) + note("E5", "eighth", 2) +
            note("F5", "half", 8),
        note("G5", "half", 8) + note("A5", "eighth", 2) + note("Bb5", "eighth", 2) + note("C6", "eighth", 2) +
            note("D6", "eighth", 2),
    };
    const auto second_system = [&](const std::string& opening) {
        auto measures = bars(8);
        measures[0] = opening;
        measures[2] = opening;
        measures[4] = "<print new-system=\"yes\"/>" + measures[4];
        const style::LayoutStyle style;
        const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            score_of(measures), style, leland(), style.horizontal,
            {std::nullopt, style::SystemMode::paged_with_source_breaks()});
        std::vector<double> xs;
        if (layout && layout->systems.size() == 2) {
            for (std::uint32_t m = layout->systems[1].first_measure; m < layout->systems[1].end_measure; ++m) {
                xs.push_back(layout->measures[m].x);
            }
        }
        return xs;
    };
    const std::vector<double> first = second_system(openings.front());
    ASSERT_EQ(first.size(), 4u);
    for (const std::string& opening : openings) {
        const std::vector<double> xs = second_system(opening);
        ASSERT_EQ(xs.size(), first.size());
        for (std::size_t i = 0; i < xs.size(); ++i) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(xs[i]), std::bit_cast<std::uint64_t>(first[i]))
                << "measure " << i + 4 << ": " << xs[i] << " against " << first[i];
        }
    }
}

// A staff that becomes smaller in the middle of a system keeps, for the whole system, the size in force where the
// system starts; the next system starts with the new size.
TEST(LayoutEntry, AStaffSizeChangeTakesEffectAtTheNextSystem) {
    auto measures = bars(40);
    constexpr std::size_t kSmaller = 13;
    measures[kSmaller] =
        "<attributes><staff-details><staff-size>60</staff-size></staff-details></attributes>" + measures[kSmaller];
    const auto layout = paged(score_of(measures));
    ASSERT_TRUE(layout) << layout.error().message();
    ASSERT_GT(layout->systems.size(), 2u);
    bool inside = false;
    for (const LayoutSystem& system : layout->systems) {
        inside = inside || (system.first_measure < kSmaller && kSmaller < system.end_measure);
        const auto placement = std::ranges::find(layout->staff_placements, system.index, &SystemStaffPlacement::system);
        ASSERT_NE(placement, layout->staff_placements.end());
        EXPECT_DOUBLE_EQ(placement->scale, system.first_measure >= kSmaller ? 0.6 : 1.0) << system.index;
        EXPECT_DOUBLE_EQ(placement->staff_height, 4.0 * placement->scale);
    }
    EXPECT_TRUE(inside) << "the change falls inside a system";
    // The notes of a smaller staff are drawn smaller by its scale.
    std::map<std::uint32_t, double> head_height;
    for (const auto& object : *layout->scene.objects) {
        if (object.object_class == collision::ObjectClass::Notehead) {
            const auto& b = object.shapes.shape.bounds();
            head_height.try_emplace(object.owner.system, b.max_y - b.min_y);
        }
    }
    ASSERT_TRUE(head_height.contains(0) && head_height.contains(layout->systems.back().index));
    EXPECT_NEAR(head_height[layout->systems.back().index] / head_height[0], 0.6, 1e-6);
}

// A system shorter than the minimum staff length is widened at its last measure only.
TEST(LayoutEntry, AShortSystemIsWidenedAtItsLastMeasure) {
    const auto score = score_of(bars(2));
    const auto widths = [&](double minimum) {
        style::LayoutStyle style;
        style.min_staff_length = minimum;
        const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::continuous()});
        std::vector<double> out;
        if (layout) {
            for (const LayoutMeasure& measure : layout->measures) {
                out.push_back(measure.width);
            }
        }
        return out;
    };
    const auto natural = widths(0.0);
    ASSERT_EQ(natural.size(), 2u);
    const double minimum = natural[0] + natural[1] + 6.0;
    const auto widened = widths(minimum);
    ASSERT_EQ(widened.size(), 2u);
    EXPECT_DOUBLE_EQ(widened[0], natural[0]);
    EXPECT_NEAR(widened[1], natural[1] + 6.0, 1e-9);
}

// A part laid out alone is titled after the score and the part, and loses the score's title credits only.
TEST(LayoutEntry, PartLayoutIsTitledAfterTheScoreAndThePart) {
    auto score = score_of(std::vector<std::vector<std::string>>{bars(2), bars(2)});
    score.parts[1].name = "Violin";
    const auto credit = [](std::string type) {
        stavel_model::score::ScoreCredit c;
        c.credit_types = {std::move(type)};
        c.words.emplace_back();
        c.words.back().text.text = "words";
        return c;
    };
    score.text.credits = {credit("Title"), credit("TITLE"), credit("subtitle"), credit("titles"), credit("page-title")};
    stavel_model::notation::StyledText sonata;
    sonata.text = "Sonata";
    score.text.title = sonata;
    score.title = "Plain";
    const auto target = profile::PreparedLayoutTarget::prepare(score, 1);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->score().title, "Sonata \u2014 Violin");
    EXPECT_FALSE(target->score().text.title);
    std::vector<std::string> kept;
    for (const auto& c : target->score().text.credits) {
        kept.push_back(c.credit_types.front());
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"titles", "page-title"}));

    score.text.title.reset();
    EXPECT_EQ(profile::PreparedLayoutTarget::prepare(score, 1)->score().title, "Plain \u2014 Violin");
    score.title.reset();
    EXPECT_EQ(profile::PreparedLayoutTarget::prepare(score, 1)->score().title, "Violin");
}

// The scene of a part's layout names the part's place in the score; score-level texts keep part 0.
TEST(LayoutEntry, PartLayoutNamesThePartInTheScore) {
    const auto score = score_of(std::vector<std::vector<std::string>>{bars(30), bars(30), bars(30)});
    const auto layout = paged(score, 2);
    ASSERT_TRUE(layout) << layout.error().message();
    std::size_t heads = 0;
    std::size_t numbers = 0;
    for (const auto& object : *layout->scene.objects) {
        const auto* id = object.key.source_id();
        if (id == nullptr) {
            continue;
        }
        if (object.object_class == collision::ObjectClass::Notehead) {
            ++heads;
            EXPECT_EQ(id->part, 2u);
        } else if (id->component.kind() == stavel_model::identity::ComponentKind::MeasureNumber) {
            ++numbers;
            EXPECT_EQ(id->part, 0u);
        }
    }
    EXPECT_EQ(heads, 120u);
    EXPECT_GT(numbers, 0u);
    for (const auto& element : *layout->scene.placed_elements) {
        EXPECT_EQ(element.part, 0u);
    }
}

// A staff with only rests in a system: drawn and spaced as usual, cut away but spaced, or hidden and collapsed onto
// the staff above, as the style asks; a hidden staff draws no barlines.
TEST(LayoutEntry, EmptyStavesAreCutAwayOrHiddenPerSystem) {
    auto silent = bars(10);
    silent.resize(40, testing::rest("whole", 16));
    const auto score = score_of(std::vector<std::vector<std::string>>{bars(40), silent});
    struct Case {
        bool hide;
        bool cutaway;
        bool visible;
        bool spaced;
    };
    for (const Case c :
         {Case{false, false, true, true}, Case{false, true, false, true}, Case{true, false, false, false}}) {
        style::LayoutStyle style;
        style.hide_empty_staves = c.hide;
        style.cutaway_empty_staves = c.cutaway;
        const auto layout = paged(score, std::nullopt, style);
        ASSERT_TRUE(layout) << layout.error().message();
        const LayoutSystem& last = layout->systems.back();
        ASSERT_GE(last.first_measure, 10u);
        const auto lower = std::ranges::find_if(layout->staff_placements, [&](const SystemStaffPlacement& p) {
            return p.system == last.index && p.lane == 1;
        });
        const auto upper = std::ranges::find_if(layout->staff_placements, [&](const SystemStaffPlacement& p) {
            return p.system == last.index && p.lane == 0;
        });
        ASSERT_NE(lower, layout->staff_placements.end());
        ASSERT_NE(upper, layout->staff_placements.end());
        EXPECT_EQ(lower->visible, c.visible) << c.hide << c.cutaway;
        EXPECT_EQ(lower->spaced, c.spaced) << c.hide << c.cutaway;
        if (!c.spaced) {
            EXPECT_NEAR(lower->staff_y, upper->staff_y + upper->staff_height, 1e-9);
        }
        std::size_t barlines = 0;
        for (const auto& object : *layout->scene.objects) {
            const auto* ref = object.key.synthetic_ref();
            barlines += ref != nullptr && ref->kind == scene::SyntheticKind::Barline && object.owner.lane == 1 &&
                        object.owner.system == last.index;
        }
        EXPECT_EQ(barlines > 0, c.visible) << c.hide << c.cutaway;
        // The staves of the first system all have notes and are drawn whatever the style.
        EXPECT_TRUE(layout->staff_measure_visible(0, 1, 0, 0));
    }
}

// The continuous strip numbers every measure after the first when both settings ask for it, 0.5 before the barline
// and above the top staff; without the continuous setting, or with measure numbers off, it numbers none.
TEST(LayoutEntry, ContinuousStripNumbersEveryMeasureWhenAsked) {
    const auto score = score_of(bars(5));
    const auto numbers = [&](bool show, bool continuous) {
        style::LayoutStyle style;
        style.show_measure_numbers = show;
        style.continuous_measure_numbers = continuous;
        const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::continuous()});
        std::vector<std::pair<std::uint32_t, double>> found;
        if (!layout) {
            return found;
        }
        const double top = layout->staff_placements.front().staff_lane_y;
        for (const auto& object : *layout->scene.objects) {
            const auto* id = object.key.source_id();
            if (id != nullptr && id->component.kind() == stavel_model::identity::ComponentKind::MeasureNumber) {
                const auto& b = object.shapes.shape.bounds();
                EXPECT_NEAR(b.max_x, layout->measures[id->measure].x - 0.5, 1e-6);
                EXPECT_LT(b.max_y, top);
                found.emplace_back(id->measure, b.max_x);
            }
        }
        return found;
    };
    EXPECT_EQ(numbers(true, true).size(), 4u);
    EXPECT_TRUE(numbers(true, false).empty());
    EXPECT_TRUE(numbers(false, true).empty());
}

TEST(LayoutEntry, PartLayoutHasEveryMeasureColumnOfTheScore) {
    const auto score = score_of(std::vector<std::vector<std::string>>{bars(4), bars(6)});
    const auto target = profile::PreparedLayoutTarget::prepare(score, 0);
    ASSERT_TRUE(target);
    const auto& one = target->score();
    ASSERT_EQ(one.parts.size(), 1u);
    ASSERT_EQ(one.parts[0].measures.size(), 6u);
    EXPECT_TRUE(one.parts[0].measures[5].events.empty());
    EXPECT_EQ(one.parts[0].measures[5].number, "6");
    EXPECT_EQ(one.title, "Part");
    const auto layout = paged(score, 1);
    ASSERT_TRUE(layout) << layout.error().message();
    EXPECT_EQ(layout->measures.size(), 6u);
    ASSERT_EQ(layout->lanes.size(), 1u);
    EXPECT_EQ(layout->lanes[0].part, 1u);
}

}  // namespace
}  // namespace stavel_layout

namespace stavel_layout {
namespace {

TEST(LayoutEntry, ContinuousLanesStackOnTheirInk) {
    const auto score = testing::score_of(std::vector<std::vector<std::string>>{
        {note("C6") + note("D6") + note("E6") + note("F6")}, {note("C3") + note("D3") + note("E3") + note("F3")}});
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::continuous()});
    ASSERT_TRUE(layout) << layout.error().message();
    EXPECT_TRUE(layout->pages.empty() || layout->page_texts->empty());
    ASSERT_EQ(layout->lanes.size(), 2u);
    EXPECT_GE(layout->lanes[1].top, layout->lanes[0].bottom - 1e-9);
    for (const SystemStaffPlacement& p : layout->staff_placements) {
        EXPECT_NEAR(p.staff_y, layout->lanes[p.lane].top + p.staff_lane_y, 1e-9);
        // Every lane's ink starts at its top: high notes put the staff well below it.
        EXPECT_GE(p.staff_lane_y, 0.0);
    }
}

}  // namespace
}  // namespace stavel_layout
