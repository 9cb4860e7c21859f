// Tempo texts, measure lengths, key accidentals and decoration notations: the values lowering computes again and
// again.
#include <gtest/gtest.h>

#include "orvik/lower/accidental.h"
#include "orvik/lower/meter.h"
#include "orvik/lower/tempo.h"
#include "orvik/musicxml/notation.h"
#include "orvik/parse/field/key.h"
#include "orvik/parse/field/meter.h"

namespace orvik_core::lower {
namespace {

using model::Fraction;

TEST(TempoValues, QFieldsReadIntoBeatsAndTexts) {
    struct Case {
        std::string_view value;
        std::optional<Fraction> beat;
        std::uint32_t bpm;
        std::optional<std::string> text;
        bool reads;
    };
    // Beats written side by side are added: 1/4, 3/8, 1/4 and 3/8 make 5/4. A text alone reads
    // with no beat and a bpm of 0. A zero bpm, a zero-length beat, a second text or stray
    // characters refuse the whole field. An open quote refuses it when it stands alone, but not
    // after a readable tempo.
    const Case cases[] = {
        {"1/4=120", Fraction{1, 4}, 120, std::nullopt, true},
        {"\"Allegro\" 1/4=120", Fraction{1, 4}, 120, "Allegro", true},
        {"1/4=120 \"Allegro\"", Fraction{1, 4}, 120, "Allegro", true},
        {"\"Allegro\"", std::nullopt, 0, "Allegro", true},
        {"\"Allegro", std::nullopt, 0, std::nullopt, false},
        {"1/4=120 \"Allegro", Fraction{1, 4}, 120, "Allegro", true},
        {"120", Fraction{1, 8}, 120, std::nullopt, true},  // the default beat
        {"C=120", Fraction{1, 8}, 120, std::nullopt, true},
        {"1/4 3/8 1/4 3/8=40", Fraction{5, 4}, 40, std::nullopt, true},
        {"1/4=0", std::nullopt, 0, std::nullopt, false},
        {"0/4=120", std::nullopt, 0, std::nullopt, false},
        {"\"Slow\" x=1", std::nullopt, 0, std::nullopt, false},
        {"\"One\" \"Two\"", std::nullopt, 0, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // The last argument is the default beat, 1/8, which a bare number and "C=" fall back to.
        const auto tempo = tempo::parse_tempo_model(c.value, {0, 1}, {1, 8});
        ASSERT_EQ(tempo.has_value(), c.reads) << c.value;
        // Refused values stop here, so the beat, bpm and text in their rows are placeholders that
        // nothing compares.
        if (!tempo) {
            continue;
        }
        EXPECT_EQ(tempo->beat, c.beat) << c.value;
        EXPECT_EQ(tempo->bpm, c.bpm) << c.value;
        EXPECT_EQ(tempo->text, c.text) << c.value;
    }
    // A successful parse does not rule out an open quote, as this same value reads above, so it
    // takes a separate check. In the next value the escaped quote does not count and the other two
    // form a pair.
    EXPECT_TRUE(tempo::has_unterminated_quote("1/4=120 \"Allegro"));
    EXPECT_FALSE(tempo::has_unterminated_quote("\"A \\\" B\" 1/4=60"));
    EXPECT_FALSE(tempo::has_unterminated_quote("1/4=60"));
}

TEST(MeterValues, MeasureLengthsOfSimpleAndComplexMeters) {
    struct Case {
        std::string_view text;
        std::optional<Fraction> length;
    };
    // Terms are added: 3/8+2/4 is 3/8 plus 4/8, or 7/8. A sum of numerators needs its parentheses
    // and each term its own denominator; otherwise there is no length. A zero denominator counts
    // as one, which gives 3/1.
    const Case cases[] = {
        {"C", Fraction{1, 1}},   {"C|", Fraction{1, 1}},           {"none", std::nullopt},
        {"6/8", Fraction{3, 4}}, {"(2+2+3)/8", Fraction{7, 8}},    {"(2+3)/8", Fraction{5, 8}},
        {"2+3/8", std::nullopt}, {"3/8+2/4", Fraction{7, 8}},      {"2 3/4", std::nullopt},
        {"3/0", Fraction{3, 1}}, {"(3+2)/8+3/4", Fraction{11, 8}}, {"(3+2)/8+3", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(meter_duration(parse::field::meter::parse_meter(c.text)), c.length) << c.text;
    }
    // A numerator divisible by three is not enough: 3/8 is not compound.
    EXPECT_TRUE(is_compound_meter(parse::field::meter::parse_meter("9/8")));
    EXPECT_FALSE(is_compound_meter(parse::field::meter::parse_meter("3/8")));
}

TEST(KeyAccidentals, TonicModeAndExplicitAccidentals) {
    using model::Accidental;
    struct Case {
        std::string_view key;
        std::string letters;  // upper case, in list order
        Accidental kind;      // of the derived ones
    };
    // Letters follow the order in which sharps or flats join a key signature. A mode shifts the
    // count: F#m has the three sharps of A major, and D dor has none. The list stops at seven
    // letters, so Fb gets seven single flats. The kind means nothing in rows without letters,
    // where the loop below never runs.
    const Case cases[] = {
        {"D", "FC", Accidental::Sharp},       {"Bb", "BE", Accidental::Flat},      {"F#m", "FCG", Accidental::Sharp},
        {"C#", "FCGDAEB", Accidental::Sharp}, {"Fb", "BEADGCF", Accidental::Flat}, {"HP", "", Accidental::Sharp},
        {"Hp", "", Accidental::Sharp},        {"none", "", Accidental::Sharp},     {"D dor", "", Accidental::Sharp},
    };
    for (const Case& c : cases) {
        const auto policy = accidental::key_accidental_policy(parse::field::key::parse_key(c.key, {0, c.key.size()}));
        std::string letters;
        for (const auto& entry : policy) {
            letters.push_back(static_cast<char>(entry.letter));
            EXPECT_EQ(entry.accidental, c.kind) << c.key;
            // Derived entries have no source text of their own, hence the empty span; explicit
            // ones point at their spelling.
            EXPECT_EQ(entry.span, (diagnostic::Span{0, 0})) << c.key;
        }
        EXPECT_EQ(letters, c.letters) << c.key;
    }
    // The explicit natural replaces the derived C sharp in its place, so the size stays 2. Its
    // span is offset by the start of the key: "=c" sits at 2 to 4 in the text, which becomes 12 to
    // 14.
    const auto natural_c = accidental::key_accidental_policy(parse::field::key::parse_key("D =c", {10, 14}));
    ASSERT_EQ(natural_c.size(), 2U);
    EXPECT_EQ(natural_c[1].letter, U'C');
    EXPECT_EQ(natural_c[1].accidental, Accidental::Natural);
    EXPECT_EQ(natural_c[1].span, (diagnostic::Span{12, 14}));
    // C major derives nothing, so the explicit sharp is the only entry, and its letter is stored
    // in upper case.
    const auto sharp_f = accidental::key_accidental_policy(parse::field::key::parse_key("C ^f", {0, 4}));
    ASSERT_EQ(sharp_f.size(), 1U);
    EXPECT_EQ(sharp_f[0].letter, U'F');
    EXPECT_EQ(sharp_f[0].accidental, Accidental::Sharp);
}

TEST(DecorationNotations, NamesAndCarrierSpellings) {
    using namespace musicxml::notation;
    const auto notation = [](std::string_view name) {
        return decoration_notation(model::DecorationAttachment{.name = std::string(name)});
    };
    struct Case {
        std::string_view name;
        std::optional<NotationKind> expected;
    };
    // Several names may share one notation, and matching is case-sensitive. Carrier names pack
    // their fields between hyphens; text after "hex" is decoded byte by byte, so 6162 becomes
    // "ab". Digits stay text, which keeps the zeros of "007". In a tuplet detail "bnone" leaves
    // the bracket unset and therefore needs both number parts, while "bno" is enough alone. One
    // number part without the other is refused, as are empty texts and extra fields.
    const Case cases[] = {
        {".", Articulation{"staccato"}},
        {"emphasis", Articulation{"accent"}},
        {"pralltriller", Ornament{"inverted-mordent"}},
        {"roll", Ornament{"turn"}},
        {"+", Technical{"stopped"}},
        {"3", TechnicalText{"3", "fingering"}},
        {"invertedfermata", Fermata{"inverted"}},
        {"musicxml-tremolo-start-3-tm-2-1", Tremolo{"start", "3"}},
        {"musicxml-tech-string-007", TechnicalText{"007", "string"}},
        {"musicxml-tech-fingering-hex-70", TechnicalText{"p", "fingering"}},
        {"musicxml-glissando-start-wavy-1-hex-6162", Line{"1", "ab", "glissando", "start", "wavy"}},
        {"musicxml-slide-stop-solid-2", Line{"2", "", "slide", "stop", "solid"}},
        {"musicxml-wavy-line-continue-2", WavyLine{"2", "continue"}},
        {"musicxml-tuplet-detail-v1-bno", TupletDisplay{.bracket = "no"}},
        {"musicxml-tuplet-detail-v1-bnone-a3-eighth-0-n2-eighth-0",
         TupletDisplay{TupletDisplayDetail{"3", "eighth", 0}, TupletDisplayDetail{"2", "eighth", 0}, std::nullopt}},
        // No notation: dynamics, navigation, unknown case or malformed carriers.
        {"6", std::nullopt},
        {"Trill", std::nullopt},
        {"segno", std::nullopt},
        {"p", std::nullopt},
        {"musicxml-tremolo-single-9", std::nullopt},
        {"musicxml-tremolo-single-33", std::nullopt},
        {"musicxml-glissando-start-solid-1-2", std::nullopt},
        {"musicxml-glissando-start-solid-", std::nullopt},
        {"musicxml-tech-string-", std::nullopt},
        {"musicxml-tech-fret-3a", std::nullopt},
        {"musicxml-tuplet-detail-v1-bmaybe", std::nullopt},
        {"musicxml-tuplet-detail-v1-bnone", std::nullopt},
        {"musicxml-tuplet-detail-v1-byes-a3-eighth-0", std::nullopt},
        {"musicxml-tech-fingering-hex-", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notation(c.name), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace orvik_core::lower
