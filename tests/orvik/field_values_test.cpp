// The values of K:, M:, L:, V: and %%score fields, read through whole tunes.
#include <gtest/gtest.h>

#include "abc_test_support.h"

namespace {

namespace field = orvik_core::parse::field;
using field::KeyAccidentalKind;
using field::KeyMode;
using field::MeterKind;
using field::ScoreTokenKind;
using field::TonicAccidental;
using orvik_test::parse;

// Searches in source order and returns a reference into the report, so the report must outlive the
// result. A letter that does not occur throws, which fails the calling test at once and gives
// callers no null case to handle.
const field::ParsedField& first_field(const orvik_test::ParseReport<orvik_test::AbcDocument>& report, char32_t letter) {
    for (const auto& parsed : report.value.fields.fields) {
        if (parsed.letter == letter) {
            return parsed;
        }
    }
    throw std::runtime_error("no such field");
}

// Returns a copy, because the report dies with this function. The value is spliced in unchanged,
// so leading spaces and an empty string reach the parser as written.
field::KeySignature key_of(const std::string& value) {
    const auto report = parse("X:1\nK:" + value + "\nC");
    return std::get<field::field_kind::Key>(first_field(report, 'K').kind).key.value;
}

field::Meter meter_of(const std::string& value) {
    // `M:` is placed before `K:`, since `K:` ends the header and the meter is meant to be read as
    // a header field.
    const auto report = parse("X:1\nM:" + value + "\nK:C\nC");
    return std::get<field::field_kind::Meter>(first_field(report, 'M').kind).meter.value;
}

field::VoiceProperties voice_of(const std::string& value) {
    const auto report = parse("X:1\nV:" + value + "\nK:C\nC");
    // Hands back the properties without the voice id, so the id that starts each value is not
    // checked through this helper.
    return std::get<field::field_kind::Voice>(first_field(report, 'V').kind).voice.value.properties;
}

TEST(KeyField, TonicsAndModes) {
    struct Case {
        std::string value;
        std::optional<char32_t> tonic;
        std::optional<TonicAccidental> accidental;
        KeyMode mode;
    };
    // The pipe keys match by exact case and as the whole value: `hp` and `HP clef=bass` both fall
    // back to Major without a tonic. In `Gm dor` the later mode word replaces the minor. `Gx`
    // loses its tonic, because the letters glued to it form no known mode.
    const std::vector<Case> cases = {
        {"", std::nullopt, std::nullopt, KeyMode::NoKey},
        {"None", std::nullopt, std::nullopt, KeyMode::NoKey},
        {"HP", std::nullopt, std::nullopt, KeyMode::HighlandPipesHP},
        {"Hp", std::nullopt, std::nullopt, KeyMode::HighlandPipesHp},
        {"hp", std::nullopt, std::nullopt, KeyMode::Major},
        {"G", U'G', std::nullopt, KeyMode::Major},
        {"g", U'G', std::nullopt, KeyMode::Major},
        {"Gm", U'G', std::nullopt, KeyMode::Minor},
        {"G min", U'G', std::nullopt, KeyMode::Minor},
        {"G minor", U'G', std::nullopt, KeyMode::Minor},
        {"GMin", U'G', std::nullopt, KeyMode::Minor},
        {"Bb", U'B', TonicAccidental::Flat, KeyMode::Major},
        {"F#m", U'F', TonicAccidental::Sharp, KeyMode::Minor},
        {"Gm dor", U'G', std::nullopt, KeyMode::Dorian},
        {"D Mixolydian", U'D', std::nullopt, KeyMode::Mixolydian},
        {"Gx", std::nullopt, std::nullopt, KeyMode::Major},
        {"HP clef=bass", std::nullopt, std::nullopt, KeyMode::Major},
    };
    for (const Case& c : cases) {
        const field::KeySignature key = key_of(c.value);
        EXPECT_EQ(key.tonic, c.tonic) << c.value;
        EXPECT_EQ(key.tonic_accidental, c.accidental) << c.value;
        EXPECT_EQ(key.mode, c.mode) << c.value;
    }
}

TEST(KeyField, ExplicitAccidentalsAndTheTwoIrregularities) {
    const field::KeySignature explicit_key = key_of("G exp ^f");
    EXPECT_TRUE(explicit_key.explicit_only);
    ASSERT_EQ(explicit_key.accidentals.size(), 1u);
    EXPECT_EQ(explicit_key.accidentals[0].letter, U'f');
    EXPECT_EQ(explicit_key.accidentals[0].accidental, KeyAccidentalKind::Sharp);

    // Accidentals glued to the tonic are dropped and flagged, while one space before them makes
    // both count, whether or not they are separated from each other.
    const field::KeySignature glued = key_of("D^f^c");
    EXPECT_EQ(glued.tonic, U'D');
    EXPECT_TRUE(glued.accidentals.empty());
    EXPECT_TRUE(glued.compact_accidentals_ignored);
    EXPECT_EQ(key_of("D ^f^c").accidentals.size(), 2u);
    EXPECT_EQ(key_of("D ^f ^c").accidentals.size(), 2u);
    // The `=` at the end has no note letter after it and adds no accidental, so `^f` is the one
    // that counts.
    EXPECT_EQ(key_of("D ^f=").accidentals.size(), 1u);

    // A digit after the tonic is treated differently from the `x` in `Gx`: the tonic stays and a
    // flag records the junk.
    const field::KeySignature junk = key_of("G7");
    EXPECT_EQ(junk.tonic, U'G');
    EXPECT_TRUE(junk.tonic_trailing_junk);

    const field::KeySignature accidental_only = key_of("^f");
    EXPECT_FALSE(accidental_only.tonic);
    EXPECT_EQ(accidental_only.accidentals.size(), 1u);
}

TEST(KeyField, WordsAfterTheKeyAreVoiceProperties) {
    const field::KeySignature key = key_of("G clef=bass");
    EXPECT_EQ(key.tonic, U'G');
    ASSERT_TRUE(key.properties.clef);
    EXPECT_EQ(key.properties.clef->value, "bass");
    EXPECT_TRUE(key.accidentals.empty());
    // A lower-case letter can be a tonic, as `g` is above, so the leading `c` of `clef` must not
    // be read as the key of C.
    EXPECT_FALSE(key_of("clef=treble").tonic);
}

TEST(MeterField, Kinds) {
    struct Case {
        std::string value;
        MeterKind kind;
        std::uint32_t numerator;
    };
    // `C` depends on case but `NONE` does not. Spaces around the slash are accepted. 99999999999
    // exceeds the 32-bit maximum of 4294967295 and makes the meter Other instead of wrapping.
    // `0/4` stays Numeric, so a numerator of 0 does not tell the kinds apart; `kind` does.
    const std::vector<Case> cases = {
        {"C", MeterKind::Common, 0},    {"c", MeterKind::Other, 0},
        {"C|", MeterKind::Cut, 0},      {"NONE", MeterKind::Free, 0},
        {"6/8", MeterKind::Numeric, 6}, {" 6 / 8 ", MeterKind::Numeric, 6},
        {"2+3/8", MeterKind::Other, 0}, {"6/8 extra", MeterKind::Other, 0},
        {"0/4", MeterKind::Numeric, 0}, {"99999999999/4", MeterKind::Other, 0},
    };
    for (const Case& c : cases) {
        const field::Meter meter = meter_of(c.value);
        EXPECT_EQ(meter.kind, c.kind) << c.value;
        EXPECT_EQ(meter.numerator, c.numerator) << c.value;
    }
}

TEST(UnitLengthField, OnlyAWrittenFractionReads) {
    // Outer spaces and plus signs are accepted, and `1/0` passes without a diagnostic, so code
    // that divides by the denominator cannot rely on this field to exclude zero.
    for (const std::string value : {"1/16", " 1/16 ", "+1/+8", "1/0"}) {
        EXPECT_TRUE(parse("X:1\nL:" + value + "\nK:C\nC").diagnostics.empty()) << value;
    }
    // Unlike a meter, a unit length may not have a space before the slash: `1 /16` is rejected
    // where ` 6 / 8 ` reads as 6/8.
    for (const std::string value : {"1 /16", "1/16 x", "1/", "/8", "1", "1/8/2", "eighth"}) {
        EXPECT_EQ(orvik_test::codes(parse("X:1\nL:" + value + "\nK:C\nC")),
                  std::vector<std::string>{"abc.field.invalid_l"})
            << value;
    }
}

TEST(VoiceField, PropertiesWithQuotesStemsAndBareClefs) {
    // After C++ unescaping the source holds `\"` around Violin. The parser removes those
    // backslashes, so an escaped quote does not end the name.
    const field::VoiceProperties quoted = voice_of("1 clef=bass stem=UP name=\"Solo \\\"Violin\\\"\"");
    EXPECT_EQ(quoted.clef->value, "bass");
    EXPECT_EQ(quoted.stem, field::StemDirection::Up);
    EXPECT_EQ(quoted.name->value, "Solo \"Violin\"");

    const field::VoiceProperties bare = voice_of("1 bass octave=-1");
    EXPECT_EQ(bare.clef->value, "bass");
    // The octave is kept as text, sign included, and is not converted to a number.
    EXPECT_EQ(bare.octave->value, "-1");

    // The first bare clef wins. The second does not overwrite it but is stored as an unrecognized
    // key.
    const field::VoiceProperties twice = voice_of("1 treble bass");
    EXPECT_EQ(twice.clef->value, "treble");
    ASSERT_EQ(twice.unrecognized.size(), 1u);
    EXPECT_EQ(twice.unrecognized[0].key.value, "bass");

    const field::VoiceProperties odd = voice_of("1 stem=middle foo foo=bar NM=Vln transpose=2 sound=c");
    EXPECT_FALSE(odd.stem);
    // The three are `stem=middle`, `foo` and `foo=bar`: a known key with a bad value is kept
    // beside the unknown ones. `NM` is matched without regard to case.
    EXPECT_EQ(odd.unrecognized.size(), 3u);
    EXPECT_EQ(odd.nm->value, "Vln");
    EXPECT_EQ(odd.transpose->value, "c") << "the last of the synonyms wins";
}

TEST(VoiceField, QuotedNameSpanLiesInsideTheQuotes) {
    const auto report = parse("X:1\nV:1 name=\"Solo Violin\"\nK:C\nC");
    const auto& voice = std::get<field::field_kind::Voice>(first_field(report, 'V').kind).voice.value;
    // The name has no escapes, so the source text under the span equals the value, and the quotes
    // lie outside it.
    EXPECT_EQ(orvik_test::text_of(report, voice.properties.name->span), "Solo Violin");
    EXPECT_EQ(voice.id.value, "1");
}

TEST(ScoreDirective, TokensWithSpans) {
    const auto report = parse("X:1\n%%score (V1 V2) | V3 {V4,V5}\nK:C\nC");
    const auto& directive = report.value.music.tunes.at(0).score_directives.at(0).directive;
    std::vector<ScoreTokenKind> kinds;
    std::vector<std::string> words;
    for (const auto& token : directive.tokens) {
        kinds.push_back(token.kind);
        if (token.kind == ScoreTokenKind::Word) {
            words.push_back(token.word);
            EXPECT_EQ(orvik_test::text_of(report, token.span), token.word);
        }
    }
    // Parentheses and braces share the Open and Close kinds, so the kind alone does not tell `(`
    // from `{`. A comma does not split: `V4,V5` is one word.
    EXPECT_EQ(kinds, (std::vector<ScoreTokenKind>{ScoreTokenKind::Open, ScoreTokenKind::Word, ScoreTokenKind::Word,
                                                  ScoreTokenKind::Close, ScoreTokenKind::Bar, ScoreTokenKind::Word,
                                                  ScoreTokenKind::Open, ScoreTokenKind::Word, ScoreTokenKind::Close}));
    EXPECT_EQ(words, (std::vector<std::string>{"V1", "V2", "V3", "V4,V5"}));
}

}  // namespace
