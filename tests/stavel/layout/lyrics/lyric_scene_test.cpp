// Lyrics of a few bars engraved end to end: syllables, elisions, hyphens, extenders and verse order.
#include "stavel/layout/lyrics/lyric_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::lyrics {
namespace {

using collision::ObjectClass;
using stavel_model::identity::ComponentKind;
using testing::leland;
using testing::note;
using testing::score_of;

std::string lyric(std::string_view text, std::string_view syllabic = "single", int number = 1,
                  std::string_view extra = "") {
    return "<lyric number=\"" + std::to_string(number) + "\"><syllabic>" + std::string(syllabic) + "</syllabic><text>" +
           std::string(text) + "</text>" + std::string(extra) + "</lyric>";
}

LayoutScore laid_out(const std::vector<std::string>& measures) {
    style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score_of(measures), style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    EXPECT_TRUE(layout) << layout.error().message();
    return std::move(*layout);
}

std::vector<const scene::PlacedObject*> lyrics_of(const LayoutScore& layout, ComponentKind kind) {
    std::vector<const scene::PlacedObject*> found;
    for (const auto& object : *layout.scene.objects) {
        const auto* source = object.key.source_id();
        if (object.object_class == ObjectClass::Lyric && source != nullptr && source->component.kind() == kind) {
            found.push_back(&object);
        }
    }
    return found;
}

TEST(LyricScene, SyllablesAreCentredOnTheirNotesAndJoinedByHyphens) {
    const auto layout =
        laid_out({note("C5", "half", 8, lyric("Glo", "begin")) + note("D5", "half", 8, lyric("ri", "middle")),
                  note("E5", "whole", 16, lyric("a", "end"))});
    const auto syllables = lyrics_of(layout, ComponentKind::LyricText);
    ASSERT_EQ(syllables.size(), 3u);
    EXPECT_EQ(lyrics_of(layout, ComponentKind::LyricHyphen).size(), 2u);
    const auto& box = syllables[0]->shapes.shape.bounds();
    EXPECT_LT(box.min_x, layout.measures[0].x + layout.measures[0].segments[0].x + 1.2);
}

TEST(LyricScene, SyllablesOfOneWordOnShortNotesLeaveRoomForTheirHyphen) {
    // Sixteenths carry long syllables, so the syllables decide the spacing. Between two syllables of one word the
    // hyphen keeps half the clearance of two separate words on either side, not squeezed between them.
    const std::string sixteenths = note("C5", "16th", 1, lyric("Jean", "begin")) +
                                   note("D5", "16th", 1, lyric("nie", "end")) + note("E5", "16th", 1, lyric("with")) +
                                   note("F5", "16th", 1, lyric("thee")) + note("G5", "quarter", 4) +
                                   note("A5", "half", 8);
    const auto layout = laid_out({sixteenths});
    const auto syllables = lyrics_of(layout, ComponentKind::LyricText);
    const auto hyphens = lyrics_of(layout, ComponentKind::LyricHyphen);
    ASSERT_EQ(syllables.size(), 4u);
    ASSERT_EQ(hyphens.size(), 1u);
    const double padding = style::LayoutStyle{}.segment_padding;
    const auto& hyphen = hyphens[0]->shapes.shape.bounds();
    EXPECT_GE(hyphen.min_x - syllables[0]->shapes.shape.bounds().max_x, padding / 2.0 - 1e-6);
    EXPECT_GE(syllables[1]->shapes.shape.bounds().min_x - hyphen.max_x, padding / 2.0 - 1e-6);
}

TEST(LyricScene, AnExtenderEndsUnderTheLastNoteItHolds) {
    // Held through to the bar's last note, and held over two notes before rests and the next syllable: each line
    // ends under its last note's head, never at the barline or over the rests.
    const std::string ah = lyric("Ah", "single", 1, "<extend type=\"start\"/>");
    const auto through = laid_out({note("C5", "quarter", 4, ah) + note("D5") + note("E5") + note("F5")});
    const auto before_rests = laid_out({note("C5", "quarter", 4, ah) + note("D5") + testing::rest() + testing::rest(),
                                        note("E5", "whole", 16, lyric("men"))});
    // A grace note on the way takes no time of the melisma: the line runs on past it.
    const std::string grace = "<note><grace/><pitch><step>E</step><octave>5</octave></pitch><type>eighth</type></note>";
    const auto graced =
        laid_out({note("C5", "quarter", 4, ah) + grace + note("D5") + testing::rest() + testing::rest()});
    for (const auto* layout : {&through, &before_rests, &graced}) {
        const auto extenders = lyrics_of(*layout, ComponentKind::LyricExtender);
        ASSERT_EQ(extenders.size(), 1u);
        const auto& measure = layout->measures[0];
        const std::size_t last = layout == &through ? 3 : 1;
        const double head_right = measure.x + measure.segments[last].x + 1.18;
        EXPECT_LT(extenders[0]->shapes.shape.bounds().max_x, head_right + 1e-9);
        EXPECT_GT(extenders[0]->shapes.shape.bounds().max_x, head_right - 1.0);
    }
}

TEST(LyricScene, TwoVoicesSingingVerseOneGetTwoLines) {
    // Both voices of one staff number their words 1: the lower voice's words take a line of their own below the
    // upper voice's. A syllable both voices sing at one time is printed once, and in the next bar the lower voice's
    // verse 2 stays on its voice's line.
    const auto voice = [](int number, std::string_view stem) {
        return "<voice>" + std::to_string(number) + "</voice><stem>" + std::string(stem) + "</stem>";
    };
    const std::string backup = "<backup><duration>16</duration></backup>";
    const auto sung = [&](std::string_view pitch, std::string_view type, int duration, int v, std::string_view text,
                          int number = 1) {
        return note(pitch, type, duration, voice(v, v == 1 ? "up" : "down") + lyric(text, "single", number));
    };
    const auto layout = laid_out({sung("C5", "quarter", 4, 1, "High") + sung("D5", "quarter", 4, 1, "and") +
                                      sung("E5", "half", 8, 1, "clear") + backup + sung("A4", "half", 8, 2, "Low") +
                                      sung("G4", "quarter", 4, 2, "clear") + sung("G4", "quarter", 4, 2, "hum"),
                                  sung("C5", "quarter", 4, 1, "High") + sung("D5", "quarter", 4, 1, "and") +
                                      sung("E5", "half", 8, 1, "clear") + backup + sung("A4", "half", 8, 2, "Low", 2) +
                                      sung("G4", "quarter", 4, 2, "we", 2) + sung("G4", "quarter", 4, 2, "hum", 2)});
    std::map<std::uint8_t, std::set<double>> lines;  // voice → baselines
    for (const auto* syllable : lyrics_of(layout, ComponentKind::LyricText)) {
        lines[*syllable->owner.voice].insert(std::round((*syllable->attachments)[0].point.y * 1e6) / 1e6);
    }
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[1].size(), 1u);
    ASSERT_EQ(lines[2].size(), 1u);
    EXPECT_GT(*lines[2].begin(), *lines[1].begin() + 1.5);
    // "clear" is sung by both voices on beat 3 of the first bar: once.
    EXPECT_EQ(lyrics_of(layout, ComponentKind::LyricText).size(), 11u);
}

TEST(LyricScene, AHiddenNoteThatPrintsItsSyllableSingsOnTheVerseLine) {
    // Low notes with stems down push the verse line down; the syllable of the hidden note between them, which its
    // print-lyric setting prints, stands on that line too. Without the setting a hidden note's syllable is hidden.
    const auto hidden = [](std::string xml, std::string_view attributes) {
        return xml.replace(0, 6, "<note print-object=\"no\"" + std::string(attributes) + ">");
    };
    const auto down = [](std::string_view pitch, std::string_view text) {
        return note(pitch, "quarter", 4, "<stem>down</stem>" + lyric(text));
    };
    const auto layout = laid_out({down("G4", "sing") + hidden(down("A4", "the"), " print-lyric=\"yes\"") +
                                  hidden(down("B4", "hid"), "") + down("C5", "words")});
    std::set<double> baselines;
    for (const auto* syllable : lyrics_of(layout, ComponentKind::LyricText)) {
        baselines.insert(std::round((*syllable->attachments)[0].point.y * 1e6) / 1e6);
    }
    EXPECT_EQ(lyrics_of(layout, ComponentKind::LyricText).size(), 3u);
    EXPECT_EQ(baselines.size(), 1u);
}

TEST(LyricScene, VersesOfDigitsStackInNumberOrder) {
    EXPECT_TRUE(verse_label_less("2", "10"));
    EXPECT_TRUE(verse_label_less("10", "chorus"));
    EXPECT_FALSE(verse_label_less("10", "2"));
    EXPECT_TRUE(verse_label_less("Alto", "chorus"));
    const auto layout = laid_out(
        {note("C5", "whole", 16, lyric("one", "single", 1) + lyric("two", "single", 2) + lyric("ten", "single", 10))});
    const auto syllables = lyrics_of(layout, ComponentKind::LyricText);
    ASSERT_EQ(syllables.size(), 3u);
    std::map<std::uint64_t, double> baseline;
    for (const auto* s : syllables) {
        baseline[s->key.source_id()->ordinal >> 32] = (*s->attachments)[0].point.y;
    }
    EXPECT_LT(baseline[0], baseline[1]);
    EXPECT_LT(baseline[1], baseline[2]);
}

TEST(LyricScene, AnUndertieIsDrawnBetweenTheSyllablesItJoinsWhereItsRoomIsKept) {
    const auto layout = laid_out({note("C5", "whole", 16,
                                       "<lyric number=\"1\"><syllabic>single</syllabic><text>la</text><elision/>"
                                       "<syllabic>single</syllabic><text>o</text></lyric>")});
    const auto syllables = lyrics_of(layout, ComponentKind::LyricText);
    const auto elisions = lyrics_of(layout, ComponentKind::LyricElision);
    ASSERT_EQ(syllables.size(), 2u);
    ASSERT_EQ(elisions.size(), 1u);
    const auto joined = std::ranges::count_if(*layout.scene.relationships, [](const scene::Relationship& r) {
        return r.kind == scene::RelationshipKind::AttachedTo;
    });
    EXPECT_GE(joined, 2);
    // The undertie touches neither syllable: the lyric's pieces keep their clearance from it on both sides.
    const auto& tie = elisions[0]->shapes.shape.bounds();
    EXPECT_GE(tie.min_x - syllables[0]->shapes.shape.bounds().max_x, 0.2 - 1e-9);
    EXPECT_GE(syllables[1]->shapes.shape.bounds().min_x - tie.max_x, 0.2 - 1e-9);
    // It is drawn as the music font's undertie, and what is drawn is the ink the layout measured: no text face's
    // box for a character it lacks.
    const auto owner = static_cast<std::uint64_t>(elisions[0] - layout.scene.objects->data());
    std::vector<const scene::ScaledGlyph*> drawn;
    for (const auto& primitive : *layout.scene.paint) {
        if (primitive.owner == owner) {
            drawn.push_back(std::get_if<scene::ScaledGlyph>(&primitive.geometry));
        }
    }
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_NE(drawn[0], nullptr);
    ASSERT_TRUE(drawn[0]->name);
    EXPECT_TRUE(drawn[0]->name->starts_with("lyricsElision")) << *drawn[0]->name;
    const auto glyph = leland().glyph(*drawn[0]->name);
    ASSERT_TRUE(glyph);
    const auto box = glyph->bounds();
    EXPECT_NEAR(drawn[0]->origin.x + drawn[0]->scale_x * box.min_x, tie.min_x, 0.05);
    EXPECT_NEAR(drawn[0]->origin.x + drawn[0]->scale_x * box.max_x, tie.max_x, 0.05);
    EXPECT_NEAR(drawn[0]->origin.y + drawn[0]->scale_y * box.max_y, tie.max_y, 0.05);
    // Below the baseline, under the letters, not the height of a line of text.
    EXPECT_LT(tie.max_y - tie.min_y, 0.5);
    EXPECT_GE(tie.min_y, syllables[0]->shapes.shape.bounds().max_y - 0.1);
}

TEST(LyricScene, SyllablesJoinedOnOneShortNoteReadAsOneGroup) {
    // Sixteenths carry the syllables, so the syllables decide the spacing. The gap to the syllables of the notes on
    // either side stays wider than the gap the undertie takes inside the group.
    const std::string elided =
        "<lyric number=\"1\"><syllabic>single</syllabic><text>d</text><elision/>"
        "<syllabic>single</syllabic><text>e</text></lyric>";
    const auto layout = laid_out({note("C5", "16th", 1, lyric("c")) + note("D5", "16th", 1, elided) +
                                  note("E5", "16th", 1, lyric("f")) + note("F5", "16th", 1) + note("G5", "quarter", 4) +
                                  note("A5", "half", 8)});
    const auto syllables = lyrics_of(layout, ComponentKind::LyricText);
    ASSERT_EQ(syllables.size(), 4u);
    const auto box = [&](std::size_t i) { return syllables[i]->shapes.shape.bounds(); };
    const double inside = box(2).min_x - box(1).max_x;
    EXPECT_GT(box(1).min_x - box(0).max_x, inside + 0.2);
    EXPECT_GT(box(3).min_x - box(2).max_x, inside + 0.2);
}

TEST(LyricScene, SyllablesJoinedOnANoteOfASmallStaffShrinkWithItAsOneGroup) {
    // The room between the syllables and the undertie shrinks with the staff, as spacing shrank the group's room:
    // kept at full size it spread the group over the syllables of the notes beside it.
    const std::string elided =
        "<lyric number=\"1\"><syllabic>single</syllabic><text>de</text><elision/>"
        "<syllabic>single</syllabic><text>il</text></lyric>";
    const auto gaps = [&](int size) {
        const auto layout = laid_out({testing::attributes("<staff-details><staff-size>" + std::to_string(size) +
                                                          "</staff-size></staff-details>") +
                                      note("C5", "whole", 16, elided)});
        const auto syllables = lyrics_of(layout, ComponentKind::LyricText);
        const auto elisions = lyrics_of(layout, ComponentKind::LyricElision);
        EXPECT_EQ(syllables.size(), 2u);
        EXPECT_EQ(elisions.size(), 1u);
        if (syllables.size() != 2 || elisions.size() != 1) {
            return std::pair{0.0, 0.0};
        }
        const auto& tie = elisions[0]->shapes.shape.bounds();
        return std::pair{tie.min_x - syllables[0]->shapes.shape.bounds().max_x,
                         syllables[1]->shapes.shape.bounds().min_x - tie.max_x};
    };
    const auto [before, after] = gaps(100);
    const auto [small_before, small_after] = gaps(70);
    EXPECT_NEAR(small_before, 0.7 * before, 0.01);
    EXPECT_NEAR(small_after, 0.7 * after, 0.01);
}

TEST(LyricScene, HyphensAndExtendersOfASmallStaffKeepToItsSyllablesAsDrawn) {
    // The syllables of a small staff shrink towards their left edge; the hyphen between two of them and the
    // extender after the second start where the syllable before them ends as drawn, and keep the staff's size: laid
    // out from the syllables at full size, each started late by a third of its syllable's width on a staff of 70.
    struct Lines {
        double hyphen_off_centre = 0.0;  ///< the hyphen's middle right of the middle of its gap
        double extender_start = 0.0;     ///< from the syllable to its extender
        double extender_end = 0.0;       ///< from the extender's end to the right edge of the head it holds
    };
    const auto lines = [&](int size) {
        const auto layout =
            laid_out({testing::attributes("<staff-details><staff-size>" + std::to_string(size) +
                                          "</staff-size></staff-details>") +
                          note("C5", "half", 8, lyric("Hal", "begin")) +
                          note("D5", "quarter", 4, lyric("lelu", "end", 1, "<extend/>")) + note("E5", "quarter", 4),
                      note("F5", "whole", 16, lyric("now"))});
        const auto syllables = lyrics_of(layout, ComponentKind::LyricText);
        const auto hyphens = lyrics_of(layout, ComponentKind::LyricHyphen);
        const auto extenders = lyrics_of(layout, ComponentKind::LyricExtender);
        EXPECT_EQ(syllables.size(), 3u);
        EXPECT_EQ(hyphens.size(), 1u);
        EXPECT_EQ(extenders.size(), 1u);
        if (syllables.size() != 3 || hyphens.size() != 1 || extenders.size() != 1) {
            return Lines{};
        }
        const auto box = [](const scene::PlacedObject* object) { return object->shapes.shape.bounds(); };
        const double gap_middle = 0.5 * (box(syllables[0]).max_x + box(syllables[1]).min_x);
        // The held note is the first bar's last.
        double head_right = -std::numeric_limits<double>::infinity();
        for (const auto& object : *layout.scene.objects) {
            if (object.object_class == ObjectClass::Notehead && object.owner.measure == 0u) {
                head_right = std::max(head_right, box(&object).max_x);
            }
        }
        return Lines{0.5 * (box(hyphens[0]).min_x + box(hyphens[0]).max_x) - gap_middle,
                     box(extenders[0]).min_x - box(syllables[1]).max_x, head_right - box(extenders[0]).max_x};
    };
    const Lines full = lines(100);
    const Lines small = lines(70);
    EXPECT_NEAR(small.hyphen_off_centre, 0.7 * full.hyphen_off_centre, 1e-6);
    EXPECT_NEAR(small.extender_start, 0.7 * full.extender_start, 1e-6);
    // The head narrows towards its origin, which the lyric takes to lie half the style's head width left of its
    // centre.
    EXPECT_NEAR(small.extender_end, 0.7 * full.extender_end, 0.05);
}

TEST(LyricScene, ALineIntoAWideSyllableAfterASystemBreakClosesTheFirstSystem) {
    // The syllable after the break is far wider than its note: it still starts clear of its system's start, and
    // the hyphen or extender before it closes the first system.
    const std::string bar = note("C5") + note("D5") + note("E5") + note("F5");
    std::vector<std::string> measures(24, bar);
    const auto plain = laid_out(measures);
    ASSERT_GT(plain.systems.size(), 1u);
    const std::string wide = lyric("gainstwhilstamongst", "end");
    for (const auto& [before, kind] :
         {std::pair{lyric("a", "begin"), ComponentKind::LyricHyphen},
          std::pair{lyric("ah", "single", 1, "<extend type=\"start\"/>"), ComponentKind::LyricExtender}}) {
        // The syllables widen their measures, which may move the break; put them around wherever it settles.
        std::uint32_t second = plain.systems[1].first_measure;
        auto with_syllables = measures;
        LayoutScore layout;
        for (int attempt = 0; attempt < 4; ++attempt) {
            with_syllables = measures;
            with_syllables[second - 1] = note("C5") + note("D5") + note("E5") + note("F5", "quarter", 4, before);
            with_syllables[second] = note("C5", "quarter", 4, wide) + note("D5") + note("E5") + note("F5");
            layout = laid_out(with_syllables);
            ASSERT_GT(layout.systems.size(), 1u);
            if (layout.systems[1].first_measure == second) {
                break;
            }
            second = layout.systems[1].first_measure;
        }
        ASSERT_EQ(layout.systems[1].first_measure, second);
        const auto syllables = lyrics_of(layout, ComponentKind::LyricText);
        ASSERT_EQ(syllables.size(), 2u);
        EXPECT_GE(syllables[1]->shapes.shape.bounds().min_x, layout.systems[1].x_origin + 0.6);
        const auto lines = lyrics_of(layout, kind);
        ASSERT_GE(lines.size(), 1u);
        EXPECT_EQ(lines[0]->owner.system, 0u);
        EXPECT_GT(lines[0]->shapes.shape.bounds().min_x, syllables[0]->shapes.shape.bounds().max_x);
        EXPECT_LE(lines[0]->shapes.shape.bounds().max_x, layout.systems[0].x_end + 1e-9);
    }
}

TEST(LyricScene, LyricsOfOnlyAnExtendHoldTheSyllableBeforeThem) {
    const std::string held = "<lyric number=\"1\"><extend/></lyric>";
    const auto layout = laid_out(
        {note("C5", "half", 8, lyric("sing")) + note("D5", "quarter", 4, held) + note("E5", "quarter", 4, held),
         note("F5", "whole", 16, lyric("to"))});
    const auto syllables = lyrics_of(layout, ComponentKind::LyricText);
    ASSERT_EQ(syllables.size(), 2u);
    // One line from the held syllable to the last note it holds, short of the next syllable.
    const auto extenders = lyrics_of(layout, ComponentKind::LyricExtender);
    ASSERT_EQ(extenders.size(), 1u);
    EXPECT_NEAR(extenders[0]->shapes.shape.bounds().min_x, syllables[0]->shapes.shape.bounds().max_x + 0.25, 1e-9);
    const auto& measure = layout.measures[0];
    EXPECT_NEAR(extenders[0]->shapes.shape.bounds().max_x, measure.x + measure.segments[2].x + 1.18 - 0.3, 0.1);
    EXPECT_LT(extenders[0]->shapes.shape.bounds().max_x, syllables[1]->shapes.shape.bounds().min_x - 0.3);
}

}  // namespace
}  // namespace stavel_layout::lyrics
