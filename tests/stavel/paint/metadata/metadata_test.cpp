/*
 * Checks the metadata reader on small JSON texts: what it accepts, what it refuses, and what it
 * drops or repairs while noting a diagnostic. Most cases are read against a registry of four names
 * made here, so whether a glyph name is known depends on that table and not on the embedded one.
 * Two outcomes are kept apart throughout. Some input fails the whole read with a message and a
 * position, while an entry that reads well but cannot be used is left out and the rest of the
 * metadata survives.
 */
#include "stavel/paint/metadata/metadata.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace stavel_paint::metadata {
namespace {

using stavel_layout::metrics::FontDiagnostic;
using stavel_layout::metrics::FontFallback;

// Each entry holds a codepoint, a description and an optional alternate codepoint. The tests rely
// on names such as notAGlyph and nope being absent, so adding names here can change what they
// prove.
Registry small_registry() {
    Registry registry;
    registry["noteheadBlack"] = {0xE0A4, "", std::nullopt};
    registry["brace"] = {0xE000, "", std::nullopt};
    registry["flag8thUp"] = {0xE240, "", std::nullopt};
    registry["gClef"] = {0xE050, "", 0x1D11E};
    return registry;
}

// A failed read is recorded and empty metadata returned, so the test goes on and its later checks
// run against nothing. Use it only for input that is meant to be readable.
Metadata parse_ok(std::string_view json) {
    auto parsed = Metadata::parse_with_registry(json, small_registry());
    if (!parsed) {
        ADD_FAILURE() << parsed.error().text;
        return {};
    }
    return std::move(*parsed);
}

// Requires exactly one match, so a repeated diagnostic fails too.
bool has(const Metadata& m, const FontDiagnostic& d) {
    return std::ranges::count(m.diagnostics, d) == 1;
}

TEST(Codepoints, AcceptOnlyPrefixedScalarValues) {
    // The prefix may be in either case, one more plus sign may follow it, and leading zeros do not
    // count toward a length limit.
    for (const char* ok : {"U+E06E", "u+e06e", "0XE06E", "0xe06e", "U++E06E", "U+0000E06E"}) {
        EXPECT_EQ(parse_codepoint(ok), U'\uE06E') << ok;
    }
    // Refused are values without a prefix or digits, a minus sign, the surrogate U+D800, and
    // U+110000, which is just past the last Unicode value. U+1000000000 does not fit in 32 bits,
    // so it must be caught before it wraps to something valid.
    for (const char* bad : {"E06E", "uniE06E", "U+", "U+-1", "U+D800", "U+110000", "U+1000000000", "U+E0G0", "U+ E0"}) {
        EXPECT_FALSE(parse_codepoint(bad)) << bad;
    }
}

TEST(MetadataReader, MinimalMetadataTakesEveryDefault) {
    const Metadata m = parse_ok(R"({"fontName": "Test", "fontVersion": 2})");
    // A version may be a number, and its text is kept as written: 2 gives "2", and 1.0 further
    // down gives "1.0", not "1".
    EXPECT_EQ(m.font_version, "2");
    EXPECT_FALSE(m.design_size);
    EXPECT_TRUE(m.text_font_families.empty());
    // The count is exact, so adding a default that is reported when missing means changing this
    // number as well.
    EXPECT_EQ(m.diagnostics.size(), 29u);
    EXPECT_EQ(m.diagnostics.front(),
              (FontDiagnostic{"staffLineThickness", std::nullopt, FontFallback::SmuflEngravingDefault}));
    EXPECT_EQ(m.engraving_defaults.stem_thickness, 0.12);
    EXPECT_EQ(m.engraving_defaults.h_bar_thickness, 1.0);
    EXPECT_EQ(parse_ok(R"({"fontName": "T", "fontVersion": 1.0})").font_version, "1.0");
}

TEST(MetadataReader, ReadingErrorsNameTheProblemAndPlace) {
    struct Case {
        const char* json;
        const char* starts;
    };
    for (const Case c :
         {Case{R"({"fontVersion": "1"})", "missing field `fontName`"},
          Case{R"({"fontName": "a", "fontName": "b", "fontVersion": "1"})", "duplicate field `fontName`"},
          Case{R"({"fontName": "a", "fontVersion": true})", "data did not match any variant"},
          Case{R"({"fontName": "a", "fontVersion": "1", "glyphBBoxes": {"x": "box"}})",
               "invalid type: string \"box\", expected struct GlyphBBox"},
          Case{R"({"fontName": "a", "fontVersion": "1", "sizeRange": [1]})", "invalid length "},
          Case{R"({"fontName": "a", "fontVersion": "1", "designSize": -3})", "invalid value"},
          Case{R"({"fontName": "a", "fontVersion": "1"} x)", "syntax error"},
          Case{R"({"fontName": "a", "fontVersion": "1", "ligatures": {"l": {"codepoint": 5, "componentGlyphs": []}}})",
               "invalid type: integer `5`"}}) {
        const auto parsed = Metadata::parse_with_registry(c.json, small_registry());
        ASSERT_FALSE(parsed) << c.json;
        EXPECT_TRUE(parsed.error().text.starts_with(c.starts)) << parsed.error().text;
        EXPECT_NE(parsed.error().text.find(" at line 1 column "), std::string::npos) << parsed.error().text;
    }
    // Two hundred nested arrays must come back as an error instead of using up the stack.
    std::string deep(200, '[');
    deep += std::string(200, ']');
    EXPECT_FALSE(Metadata::parse_with_registry(deep, small_registry()));
}

TEST(MetadataReader, RegistryCodepointsAreStrict) {
    // The registry is the reference for all names, so one bad codepoint fails the whole read. In a
    // font's own tables the same mistake costs only the entry, as the uniF403 ligature shows
    // below.
    const auto bad = Metadata::parse_registry_text(R"({"noteheadBlack": {"codepoint": "E0A4", "description": ""}})");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().text.starts_with("invalid SMuFL Unicode codepoint \"E0A4\"")) << bad.error().text;
    const auto good = Metadata::parse_registry_text(
        R"({"gClef": {"codepoint": "U+E050", "description": "G clef", "alternateCodepoint": "U+1D11E"}})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->at("gClef").alternate_codepoint, U'\U0001D11E');
}

TEST(MetadataReader, SizesAreCheckedAgainstEachOther) {
    struct Case {
        const char* fields;
        bool design;
        bool range;
    };
    // A size of 0 is dropped, as is a range that starts at 0 or runs backwards, while a range with
    // equal ends is kept. When a design size of 20 lies outside the range 25 to 30, the range is
    // given up and the design size stays.
    for (const Case c : {Case{R"("designSize": 0)", false, false}, Case{R"("sizeRange": [0, 10])", false, false},
                         Case{R"("sizeRange": [10, 5])", false, false}, Case{R"("sizeRange": [5, 5])", false, true},
                         Case{R"("designSize": 20, "sizeRange": [25, 30])", true, false}}) {
        const Metadata m = parse_ok(std::string(R"({"fontName": "T", "fontVersion": "1", )") + c.fields + "}");
        EXPECT_EQ(m.design_size.has_value(), c.design) << c.fields;
        EXPECT_EQ(m.size_range.has_value(), c.range) << c.fields;
    }
}

TEST(MetadataReader, GeometryKeyedByCodepointReachesTheGlyphName) {
    const Metadata both = parse_ok(R"({"fontName": "T", "fontVersion": "1", "glyphBBoxes": {
        "U+E0A4": {"bBoxNE": [9, 9], "bBoxSW": [0, 0]},
        "noteheadBlack": {"bBoxNE": [1.18, 0.5], "bBoxSW": [0, -0.5]},
        "U+F123": {"bBoxNE": [1, 1], "bBoxSW": [0, 0]},
        "flag8thUp": {"bBoxNE": [0, 1], "bBoxSW": [1, 0]}}})");
    // The same glyph is listed by codepoint and by name, and the entry by name wins, so the width
    // is 1.18 and not 9.
    EXPECT_EQ(both.glyph_bboxes.at("noteheadBlack"), (GlyphBBox{1.18, 0.5, 0, -0.5}));
    // No registry name has this codepoint, so the entry stays under the key it came with.
    EXPECT_TRUE(both.glyph_bboxes.contains("U+F123"));
    // Its north-east x of 0 lies left of its south-west x of 1, so the box is inverted; it is
    // dropped and reported.
    EXPECT_FALSE(both.glyph_bboxes.contains("flag8thUp"));
    EXPECT_TRUE(has(both, {"glyphBBoxes", "flag8thUp", FontFallback::OpenTypeBoundingBox}));

    // With no entry by name to compete, the box given by codepoint is stored under the glyph's
    // name.
    const Metadata only_code = parse_ok(R"({"fontName": "T", "fontVersion": "1", "glyphBBoxes": {
        "U+E0A4": {"bBoxNE": [1, 1], "bBoxSW": [0, 0]}},
        "glyphAdvanceWidths": {"noteheadBlack": -0.0, "brace": -0.01}})");
    EXPECT_TRUE(only_code.glyph_bboxes.contains("noteheadBlack"));
    // Negative zero is not less than zero, so it passes as an advance, whereas -0.01 is dropped
    // and reported.
    EXPECT_TRUE(only_code.glyph_advance_widths.contains("noteheadBlack"));
    EXPECT_TRUE(has(only_code, {"glyphAdvanceWidths", "brace", FontFallback::OpenTypeAdvance}));
}

TEST(MetadataReader, FontTablesDropConflictsAndUnknownNames) {
    const Metadata m = parse_ok(R"({"fontName": "T", "fontVersion": "1",
        "optionalGlyphs": {"optA": {"codepoint": "U+F400"}, "optB": {"codepoint": "U+F400", "classes": [" "]},
                           "optC": {"codepoint": "U+E000"}, "optD": {"codepoint": "U+F401", "classes": ["x"]}},
        "ligatures": {"lig": {"codepoint": "U+F402", "componentGlyphs": ["brace", "notAGlyph"]},
                      "lig2": {"codepoint": "uniF403", "componentGlyphs": ["brace"]}},
        "glyphsWithAlternates": {"brace": {"alternates": [{"name": "braceSmall", "codepoint": "U+F404"}]},
                                 "notInRegistry": {"alternates": [{"name": "x1", "codepoint": "U+F405"}]},
                                 "flag8thUp": {"alternates": []}},
        "sets": {"blankType": {"type": " ", "glyphs": [{"name": "m", "codepoint": "U+F406", "alternateFor": "brace"}]},
                 "flagsShort": {"type": "flagsShort", "glyphs": [
                     {"name": "s1", "codepoint": "U+F407", "alternateFor": "flag8thUp"},
                     {"name": "s2", "codepoint": "U+F408", "alternateFor": "nope"}]}},
        "glyphs": {"uniF5DD": {"codepoint": "0XF5DD"}, "bad": {"codepoint": "uniE000"}, "far": {"codepoint": "U+1D100"}}})");
    EXPECT_EQ(m.optional_glyphs.size(), 1u);  // optA and optB conflict, optC lies outside the optional range
    EXPECT_TRUE(m.optional_glyphs.contains("optD"));
    EXPECT_TRUE(has(m, {"optionalGlyphs", "optA", FontFallback::RejectedInvalidMetadata}));
    EXPECT_TRUE(has(m, {"optionalGlyphs", "optB", FontFallback::RejectedInvalidMetadata}));
    // The first ligature names a component the registry lacks, and the second writes its codepoint
    // without an accepted prefix, so neither is kept.
    EXPECT_TRUE(m.ligatures.empty());
    // Only brace remains: notInRegistry is an unknown base, and flag8thUp lists no alternates. An
    // unknown base is reported along with the alternate under it.
    EXPECT_EQ(m.glyphs_with_alternates.size(), 1u);
    // The base is not written in the entry itself; it is filled in from the key above it.
    EXPECT_EQ(m.glyphs_with_alternates.at("brace").front().base, "brace");
    EXPECT_TRUE(has(m, {"glyphsWithAlternates", "x1", FontFallback::RejectedInvalidMetadata}));
    EXPECT_TRUE(has(m, {"glyphsWithAlternates", "notInRegistry", FontFallback::RejectedInvalidMetadata}));
    EXPECT_TRUE(has(m, {"glyphsWithAlternates", "flag8thUp", FontFallback::RejectedInvalidMetadata}));
    ASSERT_EQ(m.sets.size(), 1u);
    // An unknown alternateFor costs only that member, so s1 stays in its set while s2 is dropped.
    EXPECT_EQ(m.sets[0].members.size(), 1u);
    EXPECT_TRUE(has(m, {"sets", "blankType", FontFallback::RejectedInvalidMetadata}));
    // A set with a blank type is rejected whole and reported once, under its own name, with no
    // further note for its members.
    EXPECT_FALSE(std::ranges::count(m.diagnostics, FontDiagnostic{"sets", "m", FontFallback::RejectedInvalidMetadata}));
    EXPECT_TRUE(has(m, {"sets", "s2", FontFallback::RejectedInvalidMetadata}));
    // uniF5DD and far are kept. The third entry fails because of its codepoint text, uniE000,
    // which lacks the U+ or 0x prefix.
    EXPECT_EQ(m.production_codepoints.size(), 2u);
    EXPECT_TRUE(has(m, {"glyphs", "bad", FontFallback::RejectedInvalidMetadata}));
}

TEST(MetadataReader, TextFamiliesAndDefaultsAreRepaired) {
    const Metadata m = parse_ok(R"({"fontName": "T", "fontVersion": "1", "textFontFamily": ["A", " ", "A"],
        "engravingDefaults": {"textFontFamily": ["B", "A"], "beamSpacing": 0, "stemThickness": 0,
                              "staffLineThickness": -1, "beamThickness": null}})");
    // The top-level list comes first and keeps its own repeat of A. From the list inside the
    // defaults, B is added and A is skipped as already present. The blank name is dropped and
    // reported.
    EXPECT_EQ(m.text_font_families, (std::vector<std::string>{"A", "A", "B"}));
    EXPECT_TRUE(has(m, {"textFontFamily", std::nullopt, FontFallback::RejectedInvalidMetadata}));
    // Zero is a usable beam spacing but not a usable stem thickness, so the first is kept and the
    // second goes back to 0.12. A negative thickness is replaced in the same way, and null counts
    // as missing.
    EXPECT_EQ(m.engraving_defaults.beam_spacing, 0.0);
    EXPECT_EQ(m.engraving_defaults.stem_thickness, 0.12);
    EXPECT_EQ(m.engraving_defaults.staff_line_thickness, 0.13);
    EXPECT_TRUE(has(m, {"beamThickness", std::nullopt, FontFallback::SmuflEngravingDefault}));
    EXPECT_FALSE(std::ranges::count(m.diagnostics,
                                    FontDiagnostic{"beamSpacing", std::nullopt, FontFallback::SmuflEngravingDefault}));
}

TEST(MetadataReader, GlyphGeometryReadingSkipsTheOtherTables) {
    // A font that only lends glyphs is read for its boxes, widths and anchors; its other tables are not read, so
    // even a malformed one does not stop it.
    const auto lent = Metadata::parse_glyph_geometry_with_registry(
        R"({"fontName": "Lender", "fontVersion": 1.5, "ligatures": 5, "designSize": "big",
            "glyphBBoxes": {"U+E0A4": {"bBoxNE": [1, 0.5], "bBoxSW": [0, -0.5]}},
            "glyphAdvanceWidths": {"brace": 0.3},
            "glyphsWithAnchors": {"noteheadBlack": {"stemUpSE": [1.2, 0.1]}}})",
        small_registry());
    ASSERT_TRUE(lent) << lent.error().text;
    EXPECT_EQ(lent->font_version, "1.5");
    EXPECT_EQ(lent->glyph_bboxes.at("noteheadBlack"), (GlyphBBox{1, 0.5, 0, -0.5}));
    EXPECT_EQ(lent->glyph_advance_widths.at("brace"), 0.3);
    // Anchors and boxes keep the file's upward y at this stage, so 0.1 stays positive; the font
    // context negates it later.
    EXPECT_EQ(lent->glyphs_with_anchors.at("noteheadBlack").at("stemUpSE"), (AnchorPoint{1.2, 0.1}));
    EXPECT_TRUE(lent->ligatures.empty());
    EXPECT_FALSE(lent->design_size);

    // Leniency ends at the tables that are read: an advance width of the wrong type still fails
    // the whole read.
    const auto bad_geometry = Metadata::parse_glyph_geometry_with_registry(
        R"({"fontName": "Lender", "fontVersion": "1", "glyphAdvanceWidths": {"brace": "wide"}})", small_registry());
    EXPECT_FALSE(bad_geometry);
}

TEST(MetadataReader, EmbeddedRegistryHasTheWholeStandard) {
    const auto registry = Metadata::parse_registry();
    ASSERT_TRUE(registry) << registry.error().text;
    // A lower bound instead of an exact size, so the registry can grow without breaking the test.
    EXPECT_GT(registry->size(), 2900u);
    EXPECT_EQ(registry->at("noteheadBlack").codepoint, U'\uE0A4');
}

}  // namespace
}  // namespace stavel_paint::metadata
