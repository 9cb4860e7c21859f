// The carrier vocabulary: compact forms, the key=value grammar, and what each carrier reader accepts.
#include <gtest/gtest.h>

#include "lowering_support.h"
#include "orvik/lower/carrier.h"

namespace orvik_core::lower {
namespace {

using model::Fraction;

// Each row pairs a text with its expansion, and nullopt means the text is no compact form. The
// refused rows are near misses: the long value `above`, a space where `=` belongs, no space after
// `ov`, and `ht` without its text.
TEST(Carriers, CompactFormsExpandToTheirLongText) {
    struct Case {
        std::string_view text;
        std::optional<std::string> expanded;
    };
    // Expansion rewrites words and does not judge every value: `le=` still expands, with an empty
    // verse. Words after a form that takes no keys are dropped, as with `kr extra`, but an
    // unexpected value such as `mf=1` or an unknown type letter such as `t=x` refuses the whole
    // text.
    const Case cases[] = {
        {"ov dp=a", "orvik-direction-placement placement=above"},
        {"ov dp=b", "orvik-direction-placement placement=below"},
        {"ov dp=above", std::nullopt},
        {"ov dp a", std::nullopt},
        {"ovdp=a", std::nullopt},
        {"ov le=2", "orvik-lyric-extend verse=2"},
        {"ov le=", "orvik-lyric-extend verse="},
        {"ov htx", "orvik-harmony-text textless=1"},
        {"ov ht", std::nullopt},
        {"ov ht text=maj7", "orvik-harmony-text text=maj7"},
        {"ov mr", "orvik-meter-restatement"},
        {"ov kr extra", "orvik-key-restatement"},
        {"ov mf=1", std::nullopt},
        {"ov ec t=d l=r n=\"1,2\"", "orvik-ending-close type=discontinue location=right number=\"1,2\""},
        {"ov ec t=x n=1", std::nullopt},
        {"ov zz", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(carrier::expand_compact_carrier(c.text), c.expanded) << c.text;
    }
}

TEST(Carriers, KeyValueGrammar) {
    // Blanks after `=` are skipped, so `a= b` gives a the value b rather than an empty one.
    EXPECT_EQ(parse_orvik_key_values("a= b c=d"), (KeyValues{{"a", "b"}, {"c", "d"}}));
    // Keys are folded to lower case.
    EXPECT_EQ(parse_orvik_key_values("BPM=90"), (KeyValues{{"bpm", "90"}}));
    EXPECT_EQ(parse_orvik_key_values("flag a=1"), KeyValues{});  // a bare word hides the word after it
    // Here the bare word `flag` uses up only `x`, so reading is back in step at `a=1`.
    EXPECT_EQ(parse_orvik_key_values("flag x a=1"), (KeyValues{{"a", "1"}}));
    // Quotes may hold blanks and escaped quotes, and a repeated key keeps its last value, so n is
    // 3.
    EXPECT_EQ(parse_orvik_key_values(R"(text="say \"hi\"" n=2 n=3)"), (KeyValues{{"n", "3"}, {"text", "say \"hi\""}}));
    EXPECT_EQ(parse_orvik_key_values("k="), (KeyValues{{"k", ""}}));
}

// A carrier name must match exactly and end at white space or the end of the text, so a longer
// name that begins with a known one is not taken for it.
TEST(Carriers, NamesNeedWhiteSpaceOrTheEndAndMatchCase) {
    EXPECT_TRUE(parse_tempo_instruction("orvik-tempo text=Lento", {}).has_value());
    EXPECT_FALSE(parse_tempo_instruction("orvik-tempoX text=Lento", {}).has_value());
    EXPECT_FALSE(parse_tempo_instruction("Orvik-tempo text=Lento", {}).has_value());
    // For the `ov` family the reported name is two words long, since `ov` alone would not say
    // which form was meant. It stops before the `=`.
    EXPECT_EQ(carrier::unknown_directive_name("ov le= x"), "ov le");
    EXPECT_EQ(carrier::unknown_directive_name("orvik-foo=1 a"), "orvik-foo");
    EXPECT_EQ(carrier::unknown_directive_name(""), "");
    // One long name has two compact codes, and the keys choose between them: textless gives `htx`,
    // text gives `ht`.
    const auto spelling = carrier::compact_code_for_long("orvik-harmony-text textless=yes");
    ASSERT_TRUE(spelling);
    EXPECT_EQ(spelling->second, "htx");
    EXPECT_EQ(carrier::compact_code_for_long("orvik-harmony-text text=m")->second, "ht");
}

TEST(Carriers, ReadersAcceptWhatTheirKeysAllow) {
    // A zero beat numerator costs only the beat. The instruction survives because its text is
    // still worth keeping.
    const auto tempo = parse_tempo_instruction("orvik-tempo bpm=120 beat-n=0 text=Adagio", {});
    ASSERT_TRUE(tempo);
    EXPECT_FALSE(tempo->beat);
    EXPECT_EQ(tempo->text, "Adagio");
    // A bpm of 0 counts as present, and with no beat keys the beat defaults to a quarter.
    const auto zero = parse_tempo_instruction("orvik-tempo bpm=0 role=sound", {});
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->beat, (Fraction{1, 4}));
    EXPECT_TRUE(zero->sound_only);
    // A role alone says nothing about the tempo, so there is no instruction.
    EXPECT_FALSE(parse_tempo_instruction("orvik-tempo role=printed", {}));
    // This reader is stricter than the one above: an unusable beat refuses the whole instruction.
    // With only beat-n=3 the denominator is taken as 4, giving 3/4.
    EXPECT_FALSE(parse_sound_tempo_instruction("orvik-sound-tempo bpm=90 beat-d=0", {}));
    EXPECT_EQ(parse_sound_tempo_instruction("orvik-sound-tempo bpm=90 beat-n=3", {})->beat, (Fraction{3, 4}));

    // The step back of 2/8 compares equal to 1/4, pre_back takes the same value when no key sets
    // it, and the span passed in is carried through unchanged.
    const auto clef = parse_clef_cursor_instruction("orvik-clef-cursor clef=bass back-n=2 back-d=8", {4, 9});
    ASSERT_TRUE(clef);
    EXPECT_EQ(clef->back, (Fraction{1, 4}));
    EXPECT_EQ(clef->pre_back, clef->back);
    EXPECT_EQ(clef->span, (diagnostic::Span{4, 9}));
    // A malformed hex value is not replaced by the plain key beside it, so the instruction is
    // refused although clef=bass could be read.
    EXPECT_FALSE(parse_clef_cursor_instruction("orvik-clef-cursor clef-hex=zz clef=bass back-n=1 back-d=4", {}));

    EXPECT_FALSE(parse_measure_number_instruction("orvik-measure-number n=\" \""));
    // The hex key wins over the plain one: the bytes 30 and 78 are the characters `0` and `x`.
    EXPECT_EQ(parse_measure_number_instruction("orvik-measure-number n=7 n-hex=3078"), "0x");

    // The compact form is expanded first and its result read, which checks that the two steps
    // agree on keys and quoting.
    const auto close = parse_ending_close_instruction(*carrier::expand_compact_carrier("ov ec t=d l=r n=\"1,2\""), {});
    ASSERT_TRUE(close);
    EXPECT_EQ(close->close, model::EndingCloseType::Discontinue);
    EXPECT_EQ(close->parts,
              (std::vector<model::RepeatEndingPartModel>{model::EndingNumberPart{1}, model::EndingNumberPart{2}}));
    // A range stays one part and is not spread into 1, 2, 3.
    EXPECT_EQ(parse_ending_close_instruction("orvik-ending-close type=stop n=1-3", {})->parts,
              (std::vector<model::RepeatEndingPartModel>{model::EndingRangePart{1, 3}}));
    // One unreadable number refuses the whole list, so no partial ending is made.
    EXPECT_FALSE(parse_ending_close_instruction("orvik-ending-close type=stop n=1,x", {}));

    EXPECT_EQ(parse_musicxml_sequence_backup_instruction("orvik-musicxml-sequence-backup n=2 d=8"), (Fraction{1, 4}));
    // The id and ratio are there but no role is given, and the tuplet is refused.
    EXPECT_FALSE(parse_musicxml_tuplet_instruction("orvik-musicxml-tuplet id=1 actual=11 normal=8"));
    // Bad items are skipped one by one: f:1 and c:-1 count, while x has no value, g:3 is out of
    // range and :1 has no letter.
    EXPECT_EQ(parse_initial_key_accidentals("f:1, c : -1, x, g:3, :1", {}).size(), 2U);
}

TEST(Carriers, InlineCarriersSetFactsAndReportUnknownOnes) {
    using orvik_test::lower_tune;
    // Each carrier stands just before what it acts on: a decoration, two notes and an invisible
    // rest.
    const auto placed = lower_tune("[I:ov dp=b]!p!C [I:ov le=2]D [I:orvik-note-instrument id= P1-I2 ]E [I:ov mf]x");
    const auto& events = placed.voice().events;
    ASSERT_GE(events.size(), 4U);
    EXPECT_EQ(events[0].attachments.decorations.at(0).placement, model::Placement::Below);
    EXPECT_EQ(events[1].attachments.carrier->lyric_extends, std::vector<std::uint32_t>{2});
    EXPECT_EQ(events[2].attachments.carrier->note_instrument->value, "P1-I2");
    EXPECT_TRUE(events[3].attachments.carrier->musicxml_forward);
    EXPECT_TRUE(placed.codes().empty());

    // Under the compile options the library's own names are never reported, known or not.
    EXPECT_TRUE(lower_tune("[I:ov le=]C [I:orvik-unknown x=1]D").codes().empty());
    // Parsing is called directly here so that default options can be passed in place of the ones
    // lower_tune uses.
    options::DiagnosticOptions plain;
    const auto parsed = orvik_test::parse("X:1\nK:C\n[I:ov le=]C [I:foo]D\n", plain);
    const auto lowered = orvik_core::lower_score(parsed.value);
    // A known name with an unusable value is reported just like an unknown name.
    ASSERT_EQ(lowered.diagnostics.size(), 2U);
    EXPECT_EQ(lowered.diagnostics[0].message, "Inline I: instruction `ov le` was ignored");
    EXPECT_EQ(lowered.diagnostics[1].message, "Inline I: instruction `foo` was ignored");
}

TEST(Carriers, DeprecatedLongSpellingWarnsOncePerNameWhenReported) {
    options::DiagnosticOptions plain;
    const auto parsed = orvik_test::parse(
        "X:1\nK:C\n[I:orvik-direction-placement placement=above]!p!C [I:orvik-direction-placement "
        "placement=below]!f!D\n",
        plain);
    const auto lowered = orvik_core::lower_score(parsed.value);
    // The long name is used twice but warned about once. Both uses still take effect, as the two
    // placements below show.
    ASSERT_EQ(lowered.diagnostics.size(), 1U);
    EXPECT_EQ(lowered.diagnostics[0].code, "abc.lower.deprecated_carrier_spelling");
    EXPECT_FALSE(lowered.diagnostics[0].spec_reference);
    const auto& events = lowered.value->parts[0].voices[0].events;
    EXPECT_EQ(events[0].attachments.decorations[0].placement, model::Placement::Above);
    EXPECT_EQ(events[1].attachments.decorations[0].placement, model::Placement::Below);
}

}  // namespace
}  // namespace orvik_core::lower
