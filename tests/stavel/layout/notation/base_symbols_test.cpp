// Base symbols: the ink of rests, clefs, keys and times, and their scene objects matched to the events they show.
#include <gtest/gtest.h>

#include "scene_fixture.h"
#include "stavel/layout/attributes/accidental_glyphs.h"
#include "stavel/layout/attributes/staff_frame.h"
#include "stavel/layout/notation/base_symbols.h"
#include "stavel/layout/notation/scene_frame.h"
#include "stavel/layout/support/filtered_font.h"

namespace stavel_layout::notation {
namespace {

namespace music = stavel_model::music;
using collision::ObjectClass;
using stavel_layout::testing::attributes;
using stavel_layout::testing::leland;
using stavel_layout::testing::note;
using stavel_layout::testing::rest;
using stavel_layout::testing::score_of;
using testing::objects_of;
using testing::SceneFixture;

// Keeps the names in paint order and passes over paint that is not a glyph, such as a ledger line
// drawn as a box. The tests below rely on both: they index the paint by the position of a name,
// and a drawn line has to be looked for separately.
std::vector<std::string> glyph_names(const BaseSymbolGeometry& geometry) {
    std::vector<std::string> names;
    for (const auto& [layer, paint] : geometry.paint) {
        if (const auto* glyph = std::get_if<scene::Glyph>(&paint)) {
            names.push_back(*glyph->name);
        }
    }
    return names;
}

// Holds what base_symbol_geometry needs besides the element and the font. The members are
// initialised in the order they are declared, so the fixture must stay before the profiles, which
// are built from its score.
struct Ink {
    SceneFixture fixture{score_of({note("C4", "whole", 16)}, 2)};
    prepare::StaffProfiles profiles = prepare::StaffProfiles::build(fixture.score);
    prepare::ShapeCache cache;

    // Builds the ink of one symbol without a scene. The element stands at x 10, a number that the
    // anchor and ledger line checks below repeat, and y counts downwards from the staff's top
    // line. The result is empty for a symbol that shows nothing.
    std::optional<BaseSymbolGeometry> of(placed::PlacedKind kind, double y = 0.0,
                                         const metrics::EngravingMetrics& font = leland()) {
        const placed::PlacedElement element{std::move(kind), 0, 10.0, y, 0};
        return base_symbol_geometry(element, 0, {fixture.measures, fixture.lanes, profiles, font, cache});
    }
};

// An octave change is drawn either within the clef's own glyph or as a number beside a plain clef.
// That number is seven steps for each octave plus one: a change of 3 gives 7 * 3 + 1 = 22, and one
// of -2 gives 15.
TEST(BaseSymbols, ClefsShowTheirOctaveByGlyphOrByDigits) {
    Ink ink;
    struct Case {
        music::ClefSign sign;
        std::int8_t change;
        std::vector<std::string> glyphs;
        // Read just for the cases drawn with digits; for a clef of a single glyph the value has no
        // effect.
        bool digits_above;
    };
    const std::vector<Case> cases = {
        {music::ClefSign::G, 1, {"gClef8va"}, false},
        {music::ClefSign::G, 3, {"gClef", "timeSig2", "timeSig2"}, true},
        {music::ClefSign::C, -2, {"cClef", "timeSig1", "timeSig5"}, false},
        {music::ClefSign::F, -1, {"fClef8vb"}, false},
    };
    for (const Case& c : cases) {
        const auto geometry = ink.of(placed::kind::Clef{1.0, music::Clef{c.sign, std::nullopt, c.change}}, 3.0);
        ASSERT_TRUE(geometry.has_value());
        const auto names = glyph_names(*geometry);
        // The change is an eight-bit integer, which a stream would print as a character, hence the
        // conversion to int.
        EXPECT_EQ(names, c.glyphs) << c.glyphs.front() << " " << int(c.change);
        // The clef is painted first and its digits follow, so entry 1 is the first digit. As y
        // grows downwards, a digit above the clef has the smaller y.
        if (names.size() > 1) {
            const auto& digit = std::get<scene::Glyph>(geometry->paint[1].second);
            const auto& clef = std::get<scene::Glyph>(geometry->paint[0].second);
            EXPECT_EQ(digit.origin.y < clef.origin.y, c.digits_above);
            EXPECT_DOUBLE_EQ(digit.size, 0.55);
        }
    }
    // A clef without a sign gives no geometry at all, rather than geometry with empty paint.
    EXPECT_FALSE(ink.of(placed::kind::Clef{1.0, music::Clef{music::ClefSign::None, std::nullopt, 0}}).has_value());
}

TEST(BaseSymbols, ATablatureClefStandsCentredOnItsStaffWhateverLineItNames) {
    // Placed at the staff's middle whatever line it names, the glyph is drawn about its own middle there.
    for (const std::uint8_t lines : {4, 6}) {
        // The line count is written into the score because the profiles and lanes handed over
        // below come from it, and the glyph expected depends on it.
        SceneFixture fixture(score_of({attributes("<clef><sign>TAB</sign><line>5</line></clef><staff-details>"
                                                  "<staff-lines>" +
                                                  std::to_string(lines) + "</staff-lines></staff-details>") +
                                       note("C4", "whole", 16)}));
        const auto profiles = prepare::StaffProfiles::build(fixture.score);
        prepare::ShapeCache cache;
        const music::Clef tab{music::ClefSign::Tab, 5, 0};
        const placed::PlacedElement element{placed::kind::Clef{1.0, tab}, 0, 10.0, attributes::clef_y(tab, lines), 0};
        const auto geometry =
            base_symbol_geometry(element, 0, {fixture.measures, fixture.lanes, profiles, leland(), cache});
        ASSERT_TRUE(geometry.has_value());
        const auto& clef = std::get<scene::Glyph>(geometry->paint.front().second);
        EXPECT_EQ(*clef.name, lines == 4 ? "4stringTabClef" : "6stringTabClef");
        const shape::Bounds box = geometry->shape.bounds();
        // Lines stand one unit apart from 0, so the middle is 1.5 for four lines and 2.5 for six.
        // The check uses the box of the ink, since the glyph's origin need not be its middle.
        EXPECT_NEAR((box.min_y + box.max_y) / 2.0, (lines - 1) / 2.0, 0.05) << int{lines};
    }
}

TEST(BaseSymbols, KeysCancelBeforeOrAfterAndExplicitKeysUseTheFontsAccidental) {
    Ink ink;
    // No fifths with three flats cancelled before: three naturals at the flats' places B, E, A.
    music::KeySignature cancelled{music::TraditionalKey{0, music::KeyCancel{-3, music::CancelLocation::Left}}, {}, {}};
    // The key has no fifths of its own, so whatever is painted here comes from the cancellation
    // alone.
    const auto naturals = ink.of(placed::kind::KeySignature{cancelled, music::Clef{}});
    ASSERT_TRUE(naturals.has_value());
    ASSERT_EQ(glyph_names(*naturals), (std::vector<std::string>(3, "accidentalNatural")));
    // A step is half a space. The top line is F5 under a treble clef, so E5, the second flat's
    // place, is at 0.5.
    EXPECT_DOUBLE_EQ(std::get<scene::Glyph>(naturals->paint[1].second).origin.y, 0.5);  // E under a treble clef
    // The seventh flat of a bass clef stands 4.5 below the top line, also when a key octave names it.
    music::KeySignature flats{music::TraditionalKey{-7, std::nullopt}, {}, {}};
    const music::Clef bass{music::ClefSign::F, std::int16_t{4}, 0};
    // The seventh flat is F, the last of B, E, A, D, G, C, F. The top line of a bass clef is A3
    // and F2 lies nine steps lower, so 9 * 0.5 = 4.5, the space under the bottom line.
    EXPECT_DOUBLE_EQ(std::get<scene::Glyph>(ink.of(placed::kind::KeySignature{flats, bass})->paint[6].second).origin.y,
                     4.5);
    // Names octave 2 for the seventh accidental, which is the octave it already had by default, so
    // its place must not change.
    flats.octaves = {{7, 2, false}};
    EXPECT_DOUBLE_EQ(std::get<scene::Glyph>(ink.of(placed::kind::KeySignature{flats, bass})->paint[6].second).origin.y,
                     4.5);
    // Any of the accidentals of an explicit key draws with its own glyph, or the font's stand-in for it.
    for (const auto accidental :
         {stavel_model::notation::Accidental::SlashFlat, stavel_model::notation::Accidental::SharpUp,
          stavel_model::notation::Accidental::Koron, stavel_model::notation::Accidental::QuarterSharp}) {
        // The alteration stays at 1/1 for all four accidentals, so the glyph has to follow the
        // accidental that is named and not the alteration.
        music::KeySignature explicit_key{
            music::NonTraditionalKey{{{music::Step::F, Ratio(1, 1), music::KeyAccidental{accidental, std::nullopt}}}},
            {},
            {}};
        const auto geometry = ink.of(placed::kind::KeySignature{explicit_key, music::Clef{}});
        ASSERT_TRUE(geometry.has_value());
        EXPECT_EQ(glyph_names(*geometry),
                  (std::vector<std::string>{std::string(attributes::available_accidental_name(leland(), accidental))}));
    }
}

// The time is 3+2 over 8. The numerator is painted from left to right and the beat type comes
// last, so the 8 is entry 3. Placed at the middle line, 2.0, the rows stand one space above and
// below it, at 1.0 and 3.0.
TEST(BaseSymbols, AdditiveTimesCentreTheirNumeratorOverTheBeatType) {
    Ink ink;
    const music::TimeSignature time{music::MeasuredTime{{{{3, 2}, 8}}, music::TimeSymbol::Normal}};
    const auto geometry = ink.of(placed::kind::TimeSignature{time, music::TimeSymbol::Normal}, 2.0);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(glyph_names(*geometry), (std::vector<std::string>{"timeSig3", "timeSigPlus", "timeSig2", "timeSig8"}));
    const auto& three = std::get<scene::Glyph>(geometry->paint[0].second);
    const auto& eight = std::get<scene::Glyph>(geometry->paint[3].second);
    EXPECT_DOUBLE_EQ(three.origin.y, 1.0);
    EXPECT_DOUBLE_EQ(eight.origin.y, 3.0);
    EXPECT_GT(eight.origin.x, three.origin.x);  // the wider numerator starts left of the beat type
}

TEST(BaseSymbols, TheDigitsOfATimeNumberNeverOverlap) {
    // A 4 is wider than a 0: at a zero's pitch two 4s run into each other.
    Ink ink;
    const auto geometry = ink.of(placed::kind::TwoNumberTime{44, 4}, 2.0);
    ASSERT_TRUE(geometry.has_value());
    ASSERT_EQ(glyph_names(*geometry), (std::vector<std::string>{"timeSig4", "timeSig4", "timeSig4"}));
    const auto& first = std::get<scene::Glyph>(geometry->paint[0].second);
    const auto& second = std::get<scene::Glyph>(geometry->paint[1].second);
    const auto& denominator = std::get<scene::Glyph>(geometry->paint[2].second);
    const auto four = *leland().glyph("timeSig4");
    // The pitch is the advance width of the digit actually drawn. The next check compares the ink
    // itself: the second digit's left edge may not lie before the first one's right edge.
    EXPECT_DOUBLE_EQ(second.origin.x - first.origin.x, four.advance_width);
    EXPECT_GE(second.origin.x + four.south_west.x, first.origin.x + four.north_east.x);
    // The pair is two advances wide and the lower 4 is one, which leaves half an advance on each
    // side.
    EXPECT_DOUBLE_EQ(denominator.origin.x, first.origin.x + four.advance_width / 2.0);  // centred under the pair
    // A narrower row is centred by its own advances over the wider one.
    const auto three_four = ink.of(placed::kind::TwoNumberTime{3, 4}, 2.0);
    ASSERT_TRUE(three_four.has_value());
    const double three = leland().glyph("timeSig3")->advance_width;
    // Here the numerator is the narrower row, so the 3 starts half the difference of the two
    // advances to the right of the 4. The tolerance takes up the rounding of the subtraction.
    EXPECT_NEAR(std::get<scene::Glyph>(three_four->paint[0].second).origin.x -
                    std::get<scene::Glyph>(three_four->paint[1].second).origin.x,
                (four.advance_width - three) / 2.0, 1e-12);
}

// The rest is given as a dotted half to show that a whole-measure rest ignores its written value:
// it paints the whole rest alone, while the quarter rest further down keeps both of its dots.
TEST(BaseSymbols, AWholeMeasureRestHangsCentredInItsMeasureWithoutDots) {
    Ink ink;
    const auto geometry = ink.of(placed::kind::Rest{true, music::NoteBase::Half, 1, 1}, 2.0);
    ASSERT_TRUE(geometry.has_value());
    ASSERT_EQ(glyph_names(*geometry), (std::vector<std::string>{"restWhole"}));
    const auto& glyph = std::get<scene::Glyph>(geometry->paint[0].second);
    const auto& measure = ink.fixture.measures[0];
    const double advance = leland().glyph("restWhole")->advance_width;
    // The glyph is drawn from its left side, so half its advance is taken off the middle of the
    // measure's content. The placed x of 10 plays no part in the ink, though the anchor still
    // keeps it.
    EXPECT_DOUBLE_EQ(glyph.origin.x, (measure.content_x_start + measure.content_x_end) / 2.0 - advance / 2.0);
    // A whole rest hangs from the line above its reference, so 2.0 becomes 1.0.
    EXPECT_DOUBLE_EQ(glyph.origin.y, 1.0);
    EXPECT_DOUBLE_EQ(geometry->anchor.x, 10.0);
    EXPECT_EQ(glyph_names(*ink.of(placed::kind::Rest{false, music::NoteBase::Quarter, 2, 1})),
              (std::vector<std::string>{"restQuarter", "augmentationDot", "augmentationDot"}));

    // A one-line staff has no line above the rest's reference: the rest hangs from the staff's one line.
    SceneFixture one_line(score_of(
        {attributes("<staff-details><staff-lines>1</staff-lines></staff-details>") + note("C4", "whole", 16)}));
    const auto profiles = prepare::StaffProfiles::build(one_line.score);
    prepare::ShapeCache cache;
    // The last number in the rest is its staff's line count. With one line the rest is not raised
    // by a space, so its glyph stays at 2.0.
    const placed::PlacedElement element{placed::kind::Rest{true, music::NoteBase::Half, 0, 1, 1}, 0, 10.0, 2.0, 0};
    const auto hanging =
        base_symbol_geometry(element, 0, {one_line.measures, one_line.lanes, profiles, leland(), cache});
    ASSERT_TRUE(hanging.has_value());
    EXPECT_DOUBLE_EQ(std::get<scene::Glyph>(hanging->paint[0].second).origin.y, 2.0);
}

// A half rest is judged by the line at its own y and a whole rest by the line at y - 1. On five
// lines from 0 to 4, a whole rest at 5.0 hangs from the bottom line and needs no ledger, while at
// 6.0 it hangs from 5 and does. A half rest at 4.5 is in a space, so it gets none.
TEST(BaseSymbols, AWholeOrHalfRestBeyondTheStaffCarriesItsLedgerLine) {
    Ink ink;
    const auto rest = [](music::NoteBase base, bool whole_bar = false) {
        return placed::kind::Rest{whole_bar, base, 0, 1};
    };
    const struct {
        const char* what;
        placed::kind::Rest rest;
        double y;  // of the placed rest below the top line; a whole rest hangs from the line above it
        const char* glyph;
    } cases[] = {
        {"a half rest on the middle line", rest(music::NoteBase::Half), 2.0, "restHalf"},
        {"a half rest on the bottom line", rest(music::NoteBase::Half), 4.0, "restHalf"},
        {"a half rest on the line below the staff", rest(music::NoteBase::Half), 5.0, "restHalfLegerLine"},
        {"a half rest on the line above the staff", rest(music::NoteBase::Half), -1.0, "restHalfLegerLine"},
        {"a half rest in the space below the staff", rest(music::NoteBase::Half), 4.5, "restHalf"},
        {"a whole rest hanging from the bottom line", rest(music::NoteBase::Whole), 5.0, "restWhole"},
        {"a whole rest hanging from the line below", rest(music::NoteBase::Whole), 6.0, "restWholeLegerLine"},
        {"a whole rest hanging from the line above", rest(music::NoteBase::Whole), 0.0, "restWholeLegerLine"},
        {"a whole-bar rest lowered for a second voice", rest(music::NoteBase::Half, true), 6.0, "restWholeLegerLine"},
        {"a quarter rest far above the staff", rest(music::NoteBase::Quarter), -3.0, "restQuarter"},
    };
    for (const auto& c : cases) {
        const auto geometry = ink.of(c.rest, c.y);
        ASSERT_TRUE(geometry.has_value()) << c.what;
        EXPECT_EQ(glyph_names(*geometry), (std::vector<std::string>{c.glyph})) << c.what;
    }
    // The staff's own lines count: the line under a four-line staff is its fifth, on which a half rest standing a
    // space and a half below the staff's middle sits; a one-line staff has no ledgers.
    const struct {
        std::uint8_t lines;
        double y;
        const char* glyph;
    } staves[] = {{4, 3.5, "restHalfLegerLine"}, {1, 4.0, "restHalf"}};
    for (const auto& [lines, y, glyph] : staves) {
        SceneFixture fixture(score_of(
            {attributes("<staff-details><staff-lines>" + std::to_string(lines) + "</staff-lines></staff-details>") +
             note("C4", "whole", 16)}));
        const auto profiles = prepare::StaffProfiles::build(fixture.score);
        prepare::ShapeCache cache;
        // The line count is given twice, in the score for the staff and in the rest for its own
        // drawing, and the two must agree.
        const placed::PlacedElement element{placed::kind::Rest{false, music::NoteBase::Half, 0, 1, lines}, 0, 10.0, y,
                                            0};
        const auto geometry =
            base_symbol_geometry(element, 0, {fixture.measures, fixture.lanes, profiles, leland(), cache});
        ASSERT_TRUE(geometry.has_value());
        EXPECT_EQ(glyph_names(*geometry), (std::vector<std::string>{glyph})) << lines << " lines";
    }
}

TEST(BaseSymbols, AFontWithoutTheLedgerRestGlyphsGetsTheLineDrawn) {
    Ink ink;
    // Uses the real font but with the two combined glyphs marked as missing, so the ledger line
    // has to be painted as a box of its own beside the plain half rest.
    stavel_layout::testing::FilteredFont font(leland());
    font.missing = {"restHalfLegerLine", "restWholeLegerLine"};
    const auto geometry = ink.of(placed::kind::Rest{false, music::NoteBase::Half, 0, 2}, 5.0, font);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(glyph_names(*geometry), (std::vector<std::string>{"restHalf"}));
    // Finds the line by its layer, so the test does not depend on whether it is painted before or
    // after the rest.
    const auto line = std::ranges::find_if(
        geometry->paint, [](const auto& paint) { return paint.first == scene::PaintLayer::StaffLines; });
    ASSERT_NE(line, geometry->paint.end());
    const auto& box = std::get<shape::Bounds>(line->second);
    const auto& defaults = leland().engraving_defaults();
    const auto rest = leland().glyph("restHalf");
    EXPECT_NEAR((box.min_y + box.max_y) / 2.0, staff_top(ink.fixture.lanes, 0, 0) + 5.0, 1e-9);
    EXPECT_NEAR(box.max_y - box.min_y, defaults.leger_line_thickness, 1e-9);
    // The line reaches past the rest's ink on both sides by the font's ledger extension. It is
    // measured from the glyph's ink edges and not from its advance width.
    EXPECT_NEAR(box.min_x, 10.0 + rest->south_west.x - defaults.leger_line_extension, 1e-9);
    EXPECT_NEAR(box.max_x, 10.0 + rest->north_east.x + defaults.leger_line_extension, 1e-9);
}

// The score has three rests and the scene is given four to place. A rest matched to an event takes
// that event's key and voice, and each event is used once; the rest left over gets a synthetic
// key.
TEST(BaseSymbolScene, RestsTakeTheNearestUnusedEventAndTheRestGetKeysOfTheirOwn) {
    SceneFixture fixture(score_of({rest() + rest() + rest("half", 8)}));
    // A third quarter rest with no event left to show.
    fixture.elements.push_back({placed::kind::Rest{false, music::NoteBase::Quarter, 0, 1}, 0, 30.0, 2.0, 0});
    // The scene is built from the fixture's elements as they are at this call, so the extra rest
    // must be added before it.
    const auto scene = fixture.build();
    const auto rests = objects_of(scene.builder, ObjectClass::Rest);
    ASSERT_EQ(rests.size(), 4u);
    std::vector<std::uint32_t> events;
    for (const auto* rest : rests) {
        if (const auto* source = rest->key.source_id()) {
            events.push_back(source->event);
            EXPECT_EQ(source->component.kind(), stavel_model::identity::ComponentKind::Rest);
            EXPECT_EQ(rest->owner.voice, std::optional<std::uint8_t>(1));
        } else {
            EXPECT_EQ(rest->key.synthetic_ref()->kind, scene::SyntheticKind::BaseSymbol);
            // The ordinal of a synthetic key is the element's index in the fixture's list, here
            // the last one.
            EXPECT_EQ(rest->key.synthetic_ref()->ordinal, fixture.elements.size() - 1);
        }
    }
    // With four rests in total, three events in this list also prove that exactly one rest took
    // the synthetic branch.
    EXPECT_EQ(events, (std::vector<std::uint32_t>{0, 1, 2}));
}

// Three copies of one key are placed. The first two take source keys with ordinals 0 and 1, and
// the third finds none left and becomes synthetic.
TEST(BaseSymbolScene, AKeyWithoutCancellationMayBeShownTwice) {
    SceneFixture fixture(
        score_of({attributes("<key><fifths>2</fifths></key><clef><sign>G</sign><line>2</line></clef>") +
                  note("D4", "whole", 16)}));
    std::size_t keys = 0;
    for (const auto& element : fixture.elements) {
        keys += std::holds_alternative<placed::kind::KeyRun>(element.kind) ||
                std::holds_alternative<placed::kind::KeySignature>(element.kind);
    }
    ASSERT_GE(keys, 1u);
    const auto first = std::ranges::find_if(fixture.elements, [](const auto& e) {
        return std::holds_alternative<placed::kind::KeyRun>(e.kind) ||
               std::holds_alternative<placed::kind::KeySignature>(e.kind);
    });
    // Copied by value because push_back may reallocate the list, which would leave the iterator
    // dangling.
    const placed::PlacedElement key = *first;
    // Tops the list up to three keys however many the fixture placed itself. The cast keeps the
    // subtraction signed, so more than three would give a negative bound and no copies instead of
    // a huge count.
    for (int copy = 0; copy < 3 - static_cast<int>(keys); ++copy) {
        fixture.elements.push_back(key);
    }
    const auto scene = fixture.build();
    std::vector<std::uint64_t> ordinals;
    std::size_t synthetic = 0;
    for (const auto& object : scene.builder.objects()) {
        if (const auto* source = object.key.source_id();
            source && source->component.kind() == stavel_model::identity::ComponentKind::KeySignature) {
            ordinals.push_back(source->ordinal);
        } else if (const auto* ref = object.key.synthetic_ref(); ref && ref->kind == scene::SyntheticKind::BaseSymbol) {
            ++synthetic;
        }
    }
    EXPECT_EQ(ordinals, (std::vector<std::uint64_t>{0, 1}));
    // This counts synthetic base symbols of every kind, so it also requires that the clef and the
    // other symbols of the score found their sources.
    EXPECT_EQ(synthetic, 1u);
}

}  // namespace
}  // namespace stavel_layout::notation
