/*
 * Checks a font context built from the embedded metadata: its glyph answers, the gaps it fills and
 * reports, the parts of its identity, its text shaping, and how real outlines behave in
 * displacement queries. Many tests read one shared context, made on first use and constant from
 * then on, while tests that need other metadata, defaults or glyph metrics build their own through
 * the same loader. Expected values come from a separate parse of the same metadata, from literals,
 * or, for displacement, from a slow sampled reference computed here. Two tests read a glyph list
 * from the source tree, so QUOVA_SOURCE_DIR must point at it.
 */
#include "stavel/paint/font/font_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/geometry/prepared_collision.h"
#include "stavel/paint/metadata/metadata.h"

namespace stavel_paint::font {
namespace {

using namespace stavel_layout::metrics;
namespace fallback = stavel_model::notation::fallback;

// Loads font index 0 each time; an argument left empty means no override. The json is only viewed,
// so the string behind it must live at least until the call returns.
base::Result<FontContext, PaintError> build(std::optional<EngravingDefaults> defaults = std::nullopt,
                                            std::optional<std::pair<std::string, GlyphMetrics>> metrics = std::nullopt,
                                            std::string_view json = leland_metadata_json()) {
    return FontContext::load_with_metadata_json_and_overrides(0, json, defaults, std::move(metrics));
}

// A function-local static, so the context is built once, on first use, and concurrent first calls
// wait for that one build. Tests may keep references and pointers into it for the rest of the run.
const FontContext& leland() {
    static const FontContext context = [] {
        auto built = build();
        // There is no context to return a reference to after a failed build, so the error is
        // recorded first and the process then stops.
        if (!built) {
            ADD_FAILURE() << built.error().message();
            std::abort();
        }
        return std::move(*built);
    }();
    return context;
}

// A second reading of the same json, so tests can compare the context with table entries instead
// of copied numbers. It is static because callers hold references into its maps.
const metadata::Metadata& leland_metadata() {
    static const metadata::Metadata m = *metadata::Metadata::parse(leland_metadata_json());
    return m;
}

TEST(FontContext, AnswersFromTheMetadataWithYDown) {
    const FontContext& c = leland();
    EXPECT_EQ(c.engraving_face_name(), "leland");
    EXPECT_EQ(c.font_index(), 0);
    const auto& box = leland_metadata().glyph_bboxes.at("noteheadBlack");
    const auto metrics = c.glyph("noteheadBlack");
    ASSERT_TRUE(metrics);
    // The metadata measures y upward and the layout downward, so negating y also swaps which edge
    // is the smaller one. A box from y -0.5 to 0.7 becomes -0.7 to 0.5, and south_west takes the
    // negated north edge. Both points therefore stay ordered, with south_west as the minimum
    // corner.
    EXPECT_EQ(metrics->south_west, (Point{box.sw_x, -box.ne_y}));
    EXPECT_EQ(metrics->north_east, (Point{box.ne_x, -box.sw_y}));
    const auto& anchor = leland_metadata().glyphs_with_anchors.at("noteheadBlack").at("stemUpSE");
    // An anchor is a single point, so its y only changes sign and nothing is swapped.
    EXPECT_EQ(c.glyph_anchor("noteheadBlack", "stemUpSE"), (Point{anchor.x, -anchor.y}));
    EXPECT_EQ(c.glyph_codepoint("noteheadBlack"), U'\uE0A4');
    // The gap runs from one beam's edge to the same edge of the next, which is why a whole beam
    // thickness is added to the clear space.
    EXPECT_DOUBLE_EQ(c.beam_gap(), leland_metadata().engraving_defaults.beam_thickness +
                                       leland_metadata().engraving_defaults.beam_spacing);
    EXPECT_EQ(c.text_face_id(), c.context_id().text);
    EXPECT_EQ(c.text_style_id(), c.context_id().styles);
}

TEST(FontContext, FillsMissingAdvancesAndAnchorsWithDiagnostics) {
    const FontContext& c = leland();
    const auto diagnostics = c.diagnostics();
    // Demands exactly one match, so a diagnostic reported twice fails as surely as one that is
    // absent.
    auto has = [&](const FontDiagnostic& d) { return std::ranges::count(diagnostics, d) == 1; };
    // The metadata gives no advance widths, so they come from the face.
    EXPECT_TRUE(has({"glyphAdvanceWidths", "noteheadBlack", FontFallback::OpenTypeAdvance}));
    const auto whole = c.glyph("noteheadWhole");
    ASSERT_TRUE(whole);
    // The substitute is expected only where the metadata has no stem anchor of its own for this
    // glyph; otherwise there would be nothing to fill in.
    if (!leland_metadata().glyphs_with_anchors.contains("noteheadWhole") ||
        !leland_metadata().glyphs_with_anchors.at("noteheadWhole").contains("stemUpSE")) {
        // The substitute stands on the right edge of the box at y 0, the glyph's origin height,
        // not at a corner.
        EXPECT_EQ(c.glyph_anchor("noteheadWhole", "stemUpSE"), (Point{whole->north_east.x, 0}));
        EXPECT_TRUE(has({"stemUpSE", "noteheadWhole", FontFallback::BoundingBoxAnchor}));
    }
    // A clef is no notehead, so it must not be given a stem anchor, though it still answers for
    // its optical center.
    EXPECT_FALSE(c.glyph_anchor("gClef", "stemUpSE"));
    EXPECT_TRUE(c.glyph_anchor("gClef", "opticalCenter"));
    // Diagnostics without a glyph come first, since false sorts before true; the rest go by glyph
    // name, then source, then fallback. The has_value term keeps an absent glyph apart from one
    // with an empty name.
    EXPECT_TRUE(std::ranges::is_sorted(diagnostics, [](const FontDiagnostic& a, const FontDiagnostic& b) {
        return std::tuple(a.glyph.has_value(), a.glyph.value_or(""), a.source, a.fallback) <
               std::tuple(b.glyph.has_value(), b.glyph.value_or(""), b.source, b.fallback);
    }));
    // Equal entries stand next to each other in a sorted list, so looking at neighbours is enough
    // to find any duplicate.
    EXPECT_EQ(std::ranges::adjacent_find(diagnostics), diagnostics.end());
}

TEST(FontContext, GapsInTheMetadataAreFilledFromTheFontOrTheBox) {
    // Boxes the font itself cannot give: an inverted box for a glyph the face has, and boxes for names it lacks.
    std::string json(leland_metadata_json());
    // Position 1 is just after the opening brace, so the new members come first, and the trailing
    // comma joins them to what follows. The gClef box is inverted because its north-east x of 0
    // lies left of its south-west x of 1. The madeUpFlat box has no size at all, yet is still
    // usable.
    json.insert(1, R"("glyphBBoxes": {"gClef": {"bBoxNE": [0, 1], "bBoxSW": [1, 0]},
        "noteheadMadeUp": {"bBoxNE": [1.5, 0.5], "bBoxSW": [0, -0.5]}, "madeUpFlat": {"bBoxNE": [0, 0], "bBoxSW": [0, 0]}},
        "glyphAdvanceWidths": {"noteheadMadeUp": 1.25}, )");
    // The inserted tables come first; the embedded metadata's own ones, later in the text, would win.
    const std::string_view own_boxes = "\"glyphBBoxes\"";
    // The inner search finds the inserted key; starting one character after it makes the outer
    // search land on the embedded key.
    const auto second = json.find(own_boxes, json.find(own_boxes) + 1);
    ASSERT_NE(second, std::string::npos);
    json.replace(second, own_boxes.size(), "\"unreadBoxes\"");
    const auto context = build(std::nullopt, std::nullopt, json);
    ASSERT_TRUE(context) << context.error().message();
    const auto diagnostics = context->diagnostics();
    auto count = [&](const FontDiagnostic& d) { return std::ranges::count(diagnostics, d); };

    // The rejected box is taken from the face, and the reader's note and construction's are one.
    EXPECT_EQ(count({"glyphBBoxes", "gClef", FontFallback::OpenTypeBoundingBox}), 1);
    const auto clef = context->glyph("gClef");
    ASSERT_TRUE(clef);
    // With y pointing down, the top edge is south_west.y, so a tall glyph gives a large negative
    // number here.
    EXPECT_LT(clef->south_west.y, -2.0);  // the treble clef reaches well above its origin
    EXPECT_TRUE(count({"glyphAdvanceWidths", "gClef", FontFallback::OpenTypeAdvance}));

    // A name the face lacks keeps its metadata box and advance, gains stem anchors at its edges as a notehead, and
    // has no outline of its own.
    EXPECT_EQ(context->glyph("noteheadMadeUp"), (GlyphMetrics{{0, -0.5}, {1.5, 0.5}, 1.25}));
    EXPECT_EQ(context->glyph_anchor("noteheadMadeUp", "stemUpSE"), (Point{1.5, 0}));
    EXPECT_EQ(context->glyph_anchor("noteheadMadeUp", "stemDownNW"), (Point{0, 0}));
    // The optical center is half the advance, 1.25 / 2 = 0.625, and not half the box width, which
    // would be 0.75.
    EXPECT_EQ(context->glyph_anchor("noteheadMadeUp", "opticalCenter"), (Point{0.625, 0}));
    EXPECT_EQ(context->glyph_outline("noteheadMadeUp"), nullptr);
    // Without an advance the box width stands in; a glyph that is no notehead gets no stem anchors.
    EXPECT_EQ(context->glyph("madeUpFlat"), (GlyphMetrics{{0, 0}, {0, 0}, 0}));
    EXPECT_EQ(count({"glyphAdvanceWidths", "madeUpFlat", FontFallback::BoundingBoxAdvance}), 1);
    EXPECT_FALSE(context->glyph_anchor("madeUpFlat", "stemUpSE"));
    EXPECT_TRUE(context->glyph_anchor("madeUpFlat", "nominalWidth"));
}

TEST(FontContext, LookupsOfTheMetadataTables) {
    const FontContext& c = leland();
    // Only the first entry of the table is looked at, as one sample shows whether the lookup
    // works; the ligature loop below does the same.
    for (const auto& [base, alternates] : leland_metadata().glyphs_with_alternates) {
        ASSERT_EQ(c.glyph_alternates(base).size(), alternates.size());
        // The lookup runs from a base glyph to its alternates and not back, so this alternate's
        // own name finds nothing.
        EXPECT_TRUE(c.glyph_alternates(alternates.front().name).empty());
        break;
    }
    EXPECT_TRUE(c.glyph_alternates("noSuchGlyph").empty());
    // An empty component list must find no ligature rather than match something by accident.
    EXPECT_FALSE(c.glyph_ligature_for_components({}));
    for (const auto& [name, ligature] : leland_metadata().ligatures) {
        EXPECT_EQ(c.glyph_ligature_for_components(ligature.component_glyphs)->component_glyphs,
                  ligature.component_glyphs);
        // Holds the known components in their own order with one name added at the end. A lookup
        // that compared only the leading components would still find the ligature and fail here.
        auto reversed = ligature.component_glyphs;
        reversed.emplace_back("extra");
        EXPECT_FALSE(c.glyph_ligature_for_components(reversed));
        break;
    }
    // Shows that the loop reached a glyph with a cutout; without it, a table lacking such anchors
    // would pass with nothing checked.
    bool found_cutout = false;
    for (const auto& [glyph, anchors] : leland_metadata().glyphs_with_anchors) {
        if (anchors.contains("cutOutNE")) {
            const auto cutouts = c.glyph_cutouts(glyph);
            ASSERT_TRUE(cutouts);
            // Cutouts are anchors too, so their y is negated like any other anchor's.
            EXPECT_EQ(cutouts->north_east->y, -anchors.at("cutOutNE").y);
            found_cutout = true;
            break;
        }
    }
    EXPECT_TRUE(found_cutout);
    EXPECT_FALSE(c.glyph_cutouts("gClef"));
}

TEST(FontContext, EveryGlyphTheEngraverNamesHasARealOutline) {
    std::ifstream list(std::string(QUOVA_SOURCE_DIR) + "/tests/stavel/paint/font/engraved_glyph_names.txt");
    ASSERT_TRUE(list);
    const FontContext& c = leland();
    const auto diagnostics = c.diagnostics();
    int checked = 0;
    for (std::string name; std::getline(list, name);) {
        // The null notehead is SMuFL's deliberately blank glyph: it has no ink to outline.
        if (name.empty() || name == "noteheadNull") {
            continue;
        }
        ++checked;
        const auto resolved = c.resolve_required_glyph(name);
        // Requested means that the name itself was found and no other glyph was put in its place.
        EXPECT_EQ(resolved.source, RequiredGlyphSource::Requested) << name;
        const GlyphOutline* outline = c.glyph_outline(name);
        ASSERT_NE(outline, nullptr) << name;
        // A glyph drawn as its own box would still have a non-null outline. The diagnostics are
        // searched for that substitute, and the outline is then compared with the box itself, so
        // an unreported substitute is caught as well.
        EXPECT_FALSE(
            std::ranges::count(diagnostics, FontDiagnostic{"glyphOutline", name, FontFallback::BoundingBoxOutline}))
            << name << " has only its box";
        EXPECT_NE(*outline, rectangle_outline(c.glyph(name)->bounds())) << name;
        // The outline must also convert to shape geometry, since the displacement test below
        // builds its shapes from these same names.
        EXPECT_TRUE(stavel_layout::shape::ShapeGeometry::from_glyph_outline(*outline)) << name;
    }
    // Guards against a shortened or nearly empty list, which would let the loop pass while
    // checking next to nothing.
    EXPECT_GT(checked, 200);
    // Glyphs the music font itself lacks come from the supplementary font.
    EXPECT_TRUE(c.glyph_outline("restHBar"));
    EXPECT_TRUE(c.glyph_outline("noteheadXHalf"));
    EXPECT_TRUE(c.glyph_outline("lyricsElision"));
}

TEST(FontContext, IdentityFollowsWhatWasResolved) {
    const FontContext& c = leland();
    const auto again = build();
    ASSERT_TRUE(again);
    // Equal inputs must give equal ids, even for two contexts built separately.
    EXPECT_EQ(again->context_id(), c.context_id());

    EngravingDefaults defaults = c.engraving_defaults();
    // A changed engraving default moves only the fallbacks part of the id among the three
    // compared; the engraving and text parts stay, because the faces are the same.
    defaults.stem_thickness *= 2;
    const auto thicker = build(defaults);
    ASSERT_TRUE(thicker);
    EXPECT_EQ(thicker->engraving_defaults().stem_thickness, defaults.stem_thickness);
    EXPECT_NE(thicker->context_id().fallbacks, c.context_id().fallbacks);
    EXPECT_EQ(thicker->context_id().engraving, c.context_id().engraving);
    EXPECT_EQ(thicker->context_id().text, c.context_id().text);

    // Metrics given for one glyph replace its box and advance whole. Like a changed default, they
    // show in the fallbacks part of the id and leave the engraving part as it was.
    const GlyphMetrics custom{{0, -1}, {2, 1}, 2};
    const auto overridden = build(std::nullopt, std::pair{std::string("noteheadBlack"), custom});
    ASSERT_TRUE(overridden);
    EXPECT_EQ(overridden->glyph("noteheadBlack"), custom);
    EXPECT_NE(overridden->context_id().fallbacks, c.context_id().fallbacks);
    EXPECT_EQ(overridden->context_id().engraving, c.context_id().engraving);
}

TEST(FontContext, NamesSharingAGlyphShareItsOutline) {
    std::string json(leland_metadata_json());
    // Adds a second name for the codepoint that noteheadBlack already has, so two names lead to
    // one glyph of the face.
    json.insert(1, R"("glyphs": {"uniE0A4": {"codepoint": "U+E0A4"}}, )");
    const auto context = build(std::nullopt, std::nullopt, json);
    ASSERT_TRUE(context) << context.error().message();
    ASSERT_NE(context->glyph_outline("uniE0A4"), nullptr);
    EXPECT_EQ(*context->glyph_outline("uniE0A4"), *context->glyph_outline("noteheadBlack"));
    // The extra name must not disturb the outline that the first name had without it.
    EXPECT_EQ(*context->glyph_outline("noteheadBlack"), *leland().glyph_outline("noteheadBlack"));
}

TEST(FontContext, ConstructionFailuresAreSentences) {
    // The font name is a number where a string is required, so reading the metadata fails before
    // any font question arises. The message is the reader's own error behind a fixed prefix.
    const auto bad = build(std::nullopt, std::nullopt, "{\"fontName\": 3}");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, PaintError::Kind::Metadata);
    EXPECT_TRUE(bad.error().message().starts_with("SMuFL metadata failed to parse: invalid type"))
        << bad.error().message();
    // The two empty braces mean no overrides. The metadata is good here, so the failure concerns
    // the font data, and the message names the engraving and text faces as a pair.
    const auto leipzig = FontContext::load_with_metadata_json_and_overrides(2, leland_metadata_json(), {}, {});
    ASSERT_FALSE(leipzig);
    EXPECT_EQ(leipzig.error().message(), "embedded font failed to parse: Leipzig/Academico");
    // An unusable index must come back as an error value too, not as a crash or some default font.
    EXPECT_FALSE(FontContext::load_with_metadata_json_and_overrides(7, leland_metadata_json(), {}, {}));
}

// ---- Text ----

TEST(TextShaping, RunsCarryInkMetricsAndIdentities) {
    const FontContext& c = leland();
    // Empty text at a usable size still has an ascent, since that belongs to the face and size and
    // not to the glyphs. Its ink is absent, which is different from ink with an empty box.
    const ShapedTextRun empty = c.shape_text("", 2.0);
    EXPECT_TRUE(empty.glyphs->empty());
    EXPECT_EQ(empty.advance_x, 0.0);
    EXPECT_FALSE(empty.ink);
    EXPECT_GT(empty.ascent, 0.0);

    const ShapedTextRun word = c.shape_text("Allegro", 2.0);
    // Seven letters must give seven glyphs, so the cluster check below can pair the second glyph
    // with position 1 in the text.
    ASSERT_EQ(word.glyphs->size(), 7u);
    ASSERT_TRUE(word.ink);
    EXPECT_NEAR(word.advance_x, c.text_width("Allegro", 2.0), 1e-9);
    EXPECT_LT(word.ink->bounds().min_y, 0.0);  // ink rises above the baseline, toward smaller y
    EXPECT_EQ(word.style_id, c.text_style_id());
    EXPECT_EQ(word.face_id, c.text_face_id());
    EXPECT_EQ((*word.glyphs)[1].cluster, 1u);
    const ShapedTextRun space = c.shape_text(" ", 2.0);
    // A space has a glyph and moves the pen, but draws nothing.
    EXPECT_FALSE(space.glyphs->front().ink);

    // Zero, negative and infinite sizes give a run with no glyphs and no ascent instead of an
    // error. The run still carries the style that was asked for.
    for (const double bad : {0.0, -1.0, std::numeric_limits<double>::infinity()}) {
        const ShapedTextRun none = c.shape_text("x", bad);
        EXPECT_TRUE(none.glyphs->empty());
        EXPECT_EQ(none.requested_style_id, c.text_style_id());
        EXPECT_EQ(none.ascent, 0.0);
    }
}

// Every engraved text keeps its run's ink for as long as the layout lives, a thousand points or more a word.
TEST(TextShaping, ARunKeepsItsInkOnceAndWithoutSpareRoom) {
    const ShapedTextRun word = leland().shape_text("Allegro ma non troppo", 2.49);
    ASSERT_TRUE(word.ink);
    // The run and its ink are meant to have one list of components between them, so a long score
    // does not pay for the same points twice.
    EXPECT_EQ(word.ink_components, word.ink->shared_components());
    std::size_t contours = 0;
    for (const auto& component : word.ink->components()) {
        // A null result means the component holds some other kind of primitive, whose points could
        // not be inspected below.
        const auto* outline = std::get_if<stavel_layout::shape::FlattenedOutline>(component.primitive().get());
        ASSERT_NE(outline, nullptr);
        for (const auto& contour : *outline->contours()) {
            // A vector grown by appending usually has spare capacity. Equality here means each
            // point list was sized exactly or trimmed before it was stored.
            EXPECT_EQ(contour.points()->capacity(), contour.points()->size());
            ++contours;
        }
    }
    // The text has eighteen letters, and several, such as o and e, have an inner contour as well,
    // so more than 20 is expected. The bound also proves that the loops ran.
    EXPECT_GT(contours, 20u);
}

TEST(TextShaping, ReportsWhatTheTextFaceCannotShow) {
    const FontContext& c = leland();
    // The bytes e6 bc a2 are U+6F22 in UTF-8. It appears twice but is reported once, and the
    // space, tab and newline are not reported at all. Keep a character that is no hex digit right
    // after \xa2: without the tab, the b would be read as part of the escape.
    const ShapedTextRun cjk = c.shape_text("a\xe6\xbc\xa2 \xe6\xbc\xa2\tb\n", 1.0);
    ASSERT_EQ(cjk.fallbacks->size(), 1u);
    EXPECT_EQ(cjk.fallbacks->front(), TextFallback(fallback::Character{U'\u6F22'}));

    auto with_script = [&](const char* script) {
        auto request = *ShapeTextRequest::unstyled("abc", c.text_style_id(), c.text_face_id(), 1.0);
        request.script = std::make_shared<const std::string>(script);
        return c.shape_text_request(request);
    };
    // Script tags match whatever their letter case, so neither spelling counts as a fallback.
    EXPECT_TRUE(with_script("LATN").fallbacks->empty());
    EXPECT_TRUE(with_script("latn").fallbacks->empty());
    const ShapedTextRun greek = with_script("Grek");
    ASSERT_EQ(greek.fallbacks->size(), 1u);
    EXPECT_EQ(greek.fallbacks->front(), TextFallback(fallback::Script{"Grek"}));
    // A script the face lacks is reported, but the text is still shaped, one glyph for each of the
    // three letters.
    EXPECT_EQ(greek.glyphs->size(), 3u);
}

TEST(TextShaping, BoldComesFromTheBoldCutAndItalicLeansTheInk) {
    // The letter's ink is what is drawn: a bold run is shaped from the bold cut, and an italic one leans each point
    // right by its height, so the ink of an "l" reaches further right, by at most the slant times its height.
    const FontContext& c = leland();
    auto shaped = [&](TextLook look) {
        auto request = *ShapeTextRequest::unstyled("l", c.text_style_id(), c.text_face_id(), 2.0);
        request.look = look;
        return c.shape_text_request(request);
    };
    const ShapedTextRun upright = shaped({});
    const ShapedTextRun bold = shaped({TextFace::Bold, 0.0});
    const ShapedTextRun leaning = shaped({TextFace::Regular, kObliqueSlant});
    ASSERT_TRUE(upright.ink && bold.ink && leaning.ink);
    EXPECT_EQ(bold.look.face, TextFace::Bold);
    const auto& plain = upright.ink->bounds();
    EXPECT_GT(bold.ink->bounds().max_x - bold.ink->bounds().min_x, plain.max_x - plain.min_x) << "a bold stem is wider";
    // The top of the letter moves furthest, so the right edge must shift clearly, by more than
    // 0.05 and not just by rounding.
    EXPECT_GT(leaning.ink->bounds().max_x, plain.max_x + 0.05);
    // Ink above the baseline has negative y, so -min_y is its height. The most any point can move
    // is the slant times that height: a slant of 0.2 and a height of 1.5 would allow 0.3.
    EXPECT_LE(leaning.ink->bounds().max_x, plain.max_x + kObliqueSlant * -plain.min_y + 1e-9);
    // The lean is purely sideways, so the top of the ink stays at the same height.
    EXPECT_NEAR(leaning.ink->bounds().min_y, plain.min_y, 1e-9);
    EXPECT_EQ(leaning.advance_x, upright.advance_x) << "the slant moves ink, not the pen";
}

TEST(TextShaping, FeaturesApplyToTheirRange) {
    const FontContext& c = leland();
    auto advance_with = [&](std::optional<std::uint32_t> end) {
        auto request = *ShapeTextRequest::unstyled("AVAVAVAV", c.text_style_id(), c.text_face_id(), 10.0);
        // The entry holds the tag, the value 0 that turns kerning off, the start of the range and
        // its end. An absent end reaches to the end of the text, while 4 covers the first four
        // letters only.
        request.features = stavel_layout::shape::share<TextFeature>({{{'k', 'e', 'r', 'n'}, 0, 0, end}});
        return c.shape_text_request(request).advance_x;
    };
    const double kerned = c.shape_text("AVAVAVAV", 10.0).advance_x;
    const double unkerned = advance_with(std::nullopt);
    const double half = advance_with(4);
    // Equal widths mean that turning kerning off changes nothing in this face, so the range could
    // not be tested.
    if (kerned == unkerned) {
        GTEST_SKIP() << "the text face does not kern these letters";
    }
    // Half the text kerned must lie apart from both extremes. Matching either one would mean the
    // range was ignored or stretched over everything.
    EXPECT_NE(half, kerned);
    EXPECT_NE(half, unkerned);
}

TEST(TextShaping, ConcurrentShapingGivesTheSameRuns) {
    const FontContext& c = leland();
    const ShapedTextRun reference = c.shape_text("Andante cantabile", 3.0);
    std::vector<std::thread> threads;
    // Sized before any thread starts, so the vector never reallocates while threads write to it.
    std::vector<double> advances(4);
    threads.reserve(advances.size());
    for (std::size_t i = 0; i < advances.size(); ++i) {
        // The index is captured by value because the loop variable changes while threads run.
        // Everything else is by reference, so the threads must be joined before this test returns.
        // Each thread writes only its own slot, which needs no lock.
        threads.emplace_back([&, i] {
            for (int k = 0; k < 50; ++k) {
                advances[i] = c.shape_text("Andante cantabile", 3.0).ink->bounds().max_x;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const double a : advances) {
        // Exact equality is intended: the same request must give the same numbers whichever thread
        // asks. Each slot holds the last of its 50 results.
        EXPECT_EQ(a, reference.ink->bounds().max_x);
    }
}

// ---- Real glyphs through the shape queries ----

/// The inked y range on the vertical line at x, from every edge of every contour by the nonzero winding rule.
std::optional<std::pair<double, double>> brute_vertical_extent(const stavel_layout::shape::ContourSet& contours,
                                                               double x) {
    std::vector<std::pair<double, int>> crossings;
    for (const auto& contour : contours) {
        for (std::size_t i = 0; i < contour.size(); ++i) {
            const Point p = contour[i];
            // The modulo joins the last point back to the first, closing the contour.
            const Point q = contour[(i + 1) % contour.size()];
            // Each edge includes its left end and excludes its right end, so a vertex shared by
            // two edges running the same way counts once. A vertical edge meets neither condition,
            // so the division below never has a zero divisor.
            if ((p.x <= x && x < q.x) || (q.x <= x && x < p.x)) {
                // The y is interpolated along the edge: from (0, 0) to (2, 4), x = 0.5 gives 0 +
                // 0.5 * 4 / 2 = 1. The sign records whether the edge runs right or left.
                crossings.emplace_back(p.y + (x - p.x) * (q.y - p.y) / (q.x - p.x), p.x < q.x ? 1 : -1);
            }
        }
    }
    std::ranges::sort(crossings);
    std::optional<double> first;
    std::optional<double> last;
    int winding = 0;
    for (const auto& [y, w] : crossings) {
        const int next = winding + w;
        // Ink starts where the winding leaves zero and ends where it returns. The first start is
        // kept and the end is overwritten each time, so gaps are spanned: ink at 1 to 2 and at 4
        // to 5 gives 1 to 5.
        if (winding == 0 && next != 0 && !first) {
            first = y;
        }
        if (winding != 0 && next == 0) {
            last = y;
        }
        winding = next;
    }
    // A line that merely touches the contour has no ink height and counts as a miss.
    if (!first || !last || *last - *first <= 1e-9) {
        return std::nullopt;
    }
    return std::pair{*first, *last};
}

TEST(GlyphShapes, DisplacementOfRealGlyphsAgreesWithDenseSampling) {
    const FontContext& c = leland();
    std::ifstream list(std::string(QUOVA_SOURCE_DIR) + "/tests/stavel/paint/font/engraved_glyph_names.txt");
    std::vector<std::string> names;
    for (std::string name; std::getline(list, name);) {
        if (!name.empty() && c.glyph_outline(name) != nullptr) {
            names.push_back(name);
        }
    }
    // Must come before the distribution below, because size() - 1 would wrap around for an empty
    // list.
    ASSERT_FALSE(names.empty());
    using namespace stavel_layout::shape;
    // The fixed seed makes the trials repeat from run to run. The distributions may still draw
    // different values with another standard library.
    std::mt19937_64 random(133);
    std::uniform_int_distribution<std::size_t> pick(0, names.size() - 1);
    std::uniform_real_distribution<double> offset(-1.0, 1.0);
    int compared = 0;
    for (int trial = 0; trial < 100; ++trial) {
        const auto ga = ShapeGeometry::from_glyph_outline(*c.glyph_outline(names[pick(random)]));
        const auto gb = ShapeGeometry::from_glyph_outline(*c.glyph_outline(names[pick(random)]));
        ASSERT_TRUE(ga && gb);
        const auto a = EngravingShape::local(std::make_shared<const ShapeGeometry>(*ga));
        const auto b = *EngravingShape::local(std::make_shared<const ShapeGeometry>(*gb))
                            .translated(offset(random), offset(random));
        // Asks how far a must move up to clear b, with 0.2 of space kept between them.
        const auto got = a.minimum_displacement_with_query_policy(b, MoveDirection::Up,
                                                                  DisplacementQueryPolicy::WithApproximationError, 0.2);
        // Reference: at many abscissae, the lowest ink of a and the highest ink of b from every region's scan line.
        std::optional<double> expected;
        const Bounds& ab = a.bounds();
        for (int k = 0; k <= 1500; ++k) {
            // The 1501 sample lines span a's width with both edges included. Where b has no ink
            // the line is skipped, since nothing there can hold a back.
            const double x = ab.min_x + (ab.max_x - ab.min_x) * k / 1500.0;
            auto extent = [&](const EngravingShape& s) -> std::optional<std::pair<double, double>> {
                std::optional<std::pair<double, double>> e;
                for (const PreparedCollisionRegion& region : s.prepared_collision().regions) {
                    if (auto filled = brute_vertical_extent(region.contours(), x)) {
                        // A shape may consist of several regions, so their ranges on this line are
                        // merged into one.
                        e = e ? std::pair{std::min(e->first, filled->first), std::max(e->second, filled->second)}
                              : *filled;
                    }
                }
                return e;
            };
            const auto ea = extent(a);
            const auto eb = extent(b);
            if (ea && eb) {
                // With y pointing down, ea->second is the bottom of a and eb->first the top of b.
                // A bottom at 1.0 and a top at 0.7 need 1.0 - 0.7 + 0.2 = 0.5. The line with the
                // greatest need decides for the whole shape.
                const double d = ea->second - eb->first + 0.2;
                expected = expected ? std::max(*expected, d) : d;
            }
        }
        // A need of zero or less means a is already clear, which corresponds to the query
        // returning nothing.
        if (expected && *expected <= 1e-9) {
            expected.reset();
        }
        if (got && expected) {
            // Sampling can miss the worst line but cannot invent a greater need, so the query must
            // not fall below it beyond rounding. It may exceed it by up to 0.01, for peaks between
            // samples and the approximation the policy allows.
            EXPECT_GE(got->distance, *expected - 1e-7) << trial;
            EXPECT_LE(got->distance, *expected + 0.01) << trial;
            ++compared;
        } else if (expected && *expected > 0.01) {
            ADD_FAILURE() << "trial " << trial << ": no displacement where the sampling needs " << *expected;
        }
    }
    // Many random pairs need no movement at all, so this makes sure that enough of the trials
    // compared real distances.
    EXPECT_GT(compared, 25);
}

}  // namespace
}  // namespace stavel_paint::font
