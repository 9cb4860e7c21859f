/*
 * Parses short ABC texts and checks what they leave in `report.value.fields`: the list of parsed
 * fields, the file-header state, the state of a tune at its start, after its header and after its
 * body, and the log of transitions. Tests that pick a field by position count unknown letters and
 * `+:` lines too, so adding a line to an input shifts the indices after it. Diagnostics are
 * compared beside the state, because a rejected value must both warn and leave the state as it
 * was. The two helpers hand out references into the report, which therefore has to outlive them.
 */
#include <gtest/gtest.h>

#include "abc_test_support.h"

namespace {

namespace field = orvik_core::parse::field;
using field::UnitLengthOrigin;
using orvik_core::diagnostic::Span;
using orvik_test::codes;
using orvik_test::parse;

// Returns a reference into the report, not a copy. Keeping the result of a call on a temporary
// report would leave it dangling, so the tests store the report in a local first.
const field::ParsedAbcFields& fields_of(const orvik_test::ParseReport<orvik_test::AbcDocument>& report) {
    return report.value.fields;
}

template <class Kind>
const Kind& kind_of(const field::ParsedField& parsed) {
    // `std::get` throws `std::bad_variant_access` when the field was parsed as another kind, so a
    // wrong kind ends the test here, before any comparison.
    return std::get<Kind>(parsed.kind);
}

TEST(InformationFields, UnknownLettersWarnAndAreKept) {
    const auto report = parse("A:Someone\nB:book\nr:remark\nS:source\nX:1\nK:C\nC");
    EXPECT_EQ(codes(report), std::vector<std::string>(4, "abc.field.unknown"));
    EXPECT_EQ(report.diagnostics[0].message, "Unknown ABC field `A:` was ignored");
    // Spans are half-open byte ranges: in `A:Someone` the letter and colon take bytes 0 and 1, and
    // the seven letters of the value take 2 up to 9.
    EXPECT_EQ(report.diagnostics[0].span, (Span{2, 9}));
    // Index 2 is the `r:` line, which shows that a field reported as ignored still keeps its place
    // and letter in the list.
    EXPECT_EQ(kind_of<field::field_kind::Unrecognized>(fields_of(report).fields[2]).letter, U'r');
}

TEST(InformationFields, ValueIsCutAtTheCommentAndJoinedWithContinuations) {
    // The fields are L, T, `+:`, `+:`, T, `+:`, at indices 0 to 5. A continuation is merged into
    // the field it continues and also keeps an entry of its own.
    const auto report = parse("L:1/8 % unit\nT:First\n+:Second\n+:Third\nT:\n+: Only");
    const auto& fields = fields_of(report).fields;
    EXPECT_EQ(kind_of<field::field_kind::UnitNoteLength>(fields[0]).unit.value.denominator, 8u);
    const auto& title = kind_of<field::field_kind::Title>(fields[1]).text;
    EXPECT_EQ(title.value, "First\nSecond\nThird");
    EXPECT_EQ(fields[1].continuation_spans.size(), 2u);
    // A continuation's own text runs on to the end of the chain, so the first one holds two pieces
    // and the last one holds one.
    EXPECT_EQ(kind_of<field::field_kind::Continuation>(fields[2]).text.value, "Second\nThird");
    EXPECT_EQ(kind_of<field::field_kind::Continuation>(fields[3]).text.value, "Third");
    const auto& empty_title = kind_of<field::field_kind::Title>(fields[4]).text;
    // The empty first piece adds no leading newline: the value is `Only`, not a newline followed
    // by `Only`, and its span starts at the continuation's text.
    EXPECT_EQ(empty_title.value, "Only");
    EXPECT_EQ(orvik_test::text_of(report, empty_title.span), "Only");
}

TEST(InformationFields, SpansInsideAContinuedValuePointIntoTheirOwnLines) {
    // Joined values are not contiguous in the source, so an offset counted in the joined text
    // would point to the wrong place. Each check maps a span back to source text. The `+: % c`
    // line holds nothing but a comment, yet the chain runs through it to `$ x`.
    const auto report =
        parse("X:1\nV:1 name=\"Solo\"\n+:clef=bass\nI:linebreak !\n+: % c\n+:$ x\nK:D\n+:^g\nCD\nw:la\n+:lo li\n");
    const auto& fields = fields_of(report).fields;
    const auto& voice = kind_of<field::field_kind::Voice>(fields[1]).voice.value;
    EXPECT_EQ(orvik_test::text_of(report, voice.properties.name->span), "Solo");
    EXPECT_EQ(orvik_test::text_of(report, voice.properties.clef->span), "bass");
    ASSERT_EQ(codes(report), std::vector<std::string>{"abc.field.invalid_linebreak"});
    EXPECT_EQ(orvik_test::text_of(report, report.diagnostics[0].span), "!\n+: % c\n+:$ x")
        << "the value runs from its first piece to its last";
    const auto& key = kind_of<field::field_kind::Key>(fields[6]).key.value;
    ASSERT_EQ(key.accidentals.size(), 1u);
    EXPECT_EQ(orvik_test::text_of(report, key.accidentals[0].span), "^g");
    // Lyric lines follow the same rule: `la` comes from the `w:` line, and `lo` and `li` from its
    // continuation.
    const auto& tokens = report.value.music.tunes.at(0).lyric_lines.at(0).tokens;
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(orvik_test::text_of(report, tokens[1].span), "lo");
    EXPECT_EQ(orvik_test::text_of(report, tokens[2].span), "li");
}

TEST(InformationFields, InstructionsSetTheDialectWithTransitions) {
    const auto report = parse("I:LineBreak !\nI:decoration +\nI:abc-version 2.2\nX:1\nK:C\nC");
    const field::DialectState& dialect = fields_of(report).file_header.dialect;
    EXPECT_TRUE(dialect.line_break.bang);
    EXPECT_FALSE(dialect.line_break.dollar);
    EXPECT_TRUE(dialect.decoration_plus);
    EXPECT_TRUE(dialect.abc_2_2_or_later);
    // `index()` is the position of the alternative in the change variant, so reordering that
    // variant changes the numbers expected below.
    std::vector<std::size_t> changes;
    for (const auto& transition : fields_of(report).transitions) {
        // The tune's `K:` logs a transition too. Filtering by scope keeps it out of the list.
        if (transition.scope.kind == orvik_core::syntax::tune::ScopeKind::FileHeader) {
            changes.push_back(transition.change.index());
        }
    }
    // LineBreak, Decoration (the "!" line break frees "!"), Abc22; "I:decoration +" changes nothing more.
    EXPECT_EQ(changes, (std::vector<std::size_t>{3, 4, 0}));
    EXPECT_TRUE(report.diagnostics.empty());
}

TEST(InformationFields, InvalidInstructionValuesWarnAndLeaveTheState) {
    struct Case {
        std::string line;
        std::string code;
    };
    // `$ foo` begins with a valid word but is rejected as a whole. The `L:` row shows that an
    // invalid unit length likewise leaves the line-break mode alone.
    const std::vector<Case> cases = {
        {"I:linebreak", "abc.field.invalid_linebreak"},
        {"I:linebreak $ foo", "abc.field.invalid_linebreak"},
        {"I:decoration ++", "abc.field.invalid_decoration"},
        {"I:abc-version x", "abc.field.invalid_abc_version"},
        {"L:eighth", "abc.field.invalid_l"},
        {"I:ov dp", "abc.field.unknown_instruction"},
    };
    for (const Case& c : cases) {
        const auto report = parse(c.line + "\nX:1\nK:C\nC");
        EXPECT_EQ(codes(report), std::vector<std::string>{c.code}) << c.line;
        // This is the mode in force when no instruction has changed it: both the line end and `$`
        // break lines, and `!` does not.
        EXPECT_EQ(fields_of(report).file_header.dialect.line_break,
                  (field::LineBreakMode{.end_of_line = true, .dollar = true, .bang = false}))
            << c.line;
    }
    const auto version = parse("I:abc-version x\nX:1\nK:C\nC");
    EXPECT_EQ(fields_of(version).file_header.dialect.abc_version->value.text, "x") << "stored even when invalid";
    const auto none = parse("I:linebreak <none>\nX:1\nK:C\nC");
    EXPECT_EQ(fields_of(none).file_header.dialect.line_break, field::LineBreakMode{});
}

TEST(InformationFields, CarrierAndMidiInstructionsAreQuietOnlyWhenCarriersAreAccepted) {
    const std::string text = "I:orvik-legend\nI:MIDI program 1\nI:foo\nX:1\nK:C\nC";
    // Without a second argument `parse` accepts carriers, so `I:foo` alone warns. With `{}` as the
    // options, all three instructions count as unknown.
    EXPECT_EQ(codes(parse(text)), std::vector<std::string>{"abc.field.unknown_instruction"});
    EXPECT_EQ(codes(parse(text, {})), std::vector<std::string>(3, "abc.field.unknown_instruction"));
}

TEST(InformationFields, VersionsDriveTheDialectFlags) {
    struct Case {
        std::string line;
        bool abc_2_2;
        std::optional<bool> legacy;
    };
    // `legacy` is true for an explicit 2.0 and for a bare `%abc`, but not for `2`, which is not
    // read as 2.0.
    const std::vector<Case> cases = {
        {"I:abc-version 2.1", false, false}, {"I:abc-version 2.2", true, false}, {"I:abc-version 2.0", false, true},
        {"I:abc-version 2", false, false},   {"%abc-2.0", false, true},          {"%abc", false, true},
    };
    for (const Case& c : cases) {
        const auto report = parse(c.line + "\nX:1\nK:C\nC");
        const field::DialectState& dialect = fields_of(report).file_header.dialect;
        EXPECT_EQ(dialect.abc_2_2_or_later, c.abc_2_2) << c.line;
        EXPECT_EQ(dialect.legacy_2_0, c.legacy) << c.line;
    }
    orvik_core::options::DiagnosticOptions untracked;
    const auto report = parse("%abc-2.0\nX:1\nK:C\nC", untracked);
    // `legacy_2_0` is an optional, and `EXPECT_FALSE` tests whether it holds a value. A stored
    // `false` would fail here.
    EXPECT_FALSE(fields_of(report).file_header.dialect.legacy_2_0) << "stays unset without a legacy default";
    // A later `%abc` line without a number does not overwrite the version already set by the
    // instruction.
    const auto kept = parse("I:abc-version 2.1\n%abc\nX:1\nK:C\nC");
    EXPECT_EQ(fields_of(kept).file_header.dialect.abc_version->value.text, "2.1");
}

TEST(InformationFields, UnitNoteLengthFollowsTheMeterUntilSetExplicitly) {
    struct Case {
        std::string header;
        std::uint32_t denominator;
        UnitLengthOrigin origin;
    };
    // By the ABC rule a meter below 0.75 gives 1/16 and others give 1/8: 2/4 is 0.5 and yields 16,
    // 3/4 is exactly 0.75 and yields 8. In the last row `L:` comes before `M:`, and the explicit
    // 1/4 survives the meter.
    const std::vector<Case> cases = {
        {"M:2/4\n", 16, UnitLengthOrigin::FromMeter}, {"M:3/4\n", 8, UnitLengthOrigin::FromMeter},
        {"M:6/8\n", 8, UnitLengthOrigin::FromMeter},  {"M:C\n", 8, UnitLengthOrigin::FromMeter},
        {"M:C|\n", 8, UnitLengthOrigin::FromMeter},   {"M:none\n", 8, UnitLengthOrigin::FromMeter},
        {"", 8, UnitLengthOrigin::Default},           {"L:1/4\nM:2/4\n", 4, UnitLengthOrigin::Explicit},
    };
    for (const Case& c : cases) {
        // The `M:2/4` after `K:` would turn an 8 into a 16 if the unit length were derived again
        // in the body.
        const auto report = parse("X:1\n" + c.header + "K:C\nM:2/4\nC");
        const auto& tune = fields_of(report).tunes.at(0);
        ASSERT_TRUE(tune.body_state.unit_note_length) << c.header;
        EXPECT_EQ(tune.body_state.unit_note_length->value.denominator, c.denominator) << c.header;
        EXPECT_EQ(tune.body_state.unit_note_length->value.origin, c.origin) << c.header;
        EXPECT_EQ(tune.body_state.meter->value.numerator, 2u) << "the body meter changes only the meter";
    }
}

TEST(InformationFields, TunesInheritTheFileHeaderAsItWasWhenTheyBegan) {
    const auto report = parse("M:3/4\nX:1\nV:1\nV:2\nV:1 clef=bass\nK:C\nC\n\nM:6/8\nX:2\nK:G\nG");
    const auto& tunes = fields_of(report).tunes;
    ASSERT_EQ(tunes.size(), 2u);
    EXPECT_EQ(tunes[0].initial_state.meter->value.numerator, 3u);
    EXPECT_EQ(tunes[1].initial_state.meter->value.numerator, 3u) << "M:6/8 stands outside the file header";
    const auto& voices = tunes[0].header_state.voices;
    // Three `V:` lines give two voices: the second `V:1` adds its clef to the existing entry and
    // makes that voice current again.
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_EQ(voices[0].value.id.value, "1");
    EXPECT_EQ(voices[0].value.properties.clef->value, "bass");
    EXPECT_EQ(tunes[0].header_state.current_voice->value.id.value, "1");
    // The five are X, the three V lines and K. The `M:3/4` before the tune belongs to the file
    // header and is not counted.
    EXPECT_EQ(tunes[0].header_field_indices.size(), 5u);
    EXPECT_EQ(tunes[0].body_field_indices.size(), 0u);
}

TEST(InformationFields, UserSymbolsAndMacrosAreLogged) {
    const auto report = parse("U: = !trill!\nU:T = !trill!\nm:~n2=n>n\nX:1\nK:C\nC");
    const auto& dialect = fields_of(report).file_header.dialect;
    // `U:` without a symbol defines nothing in the dialect, but it is still logged as a change
    // whose symbol is unset.
    ASSERT_EQ(dialect.user_symbols.size(), 1u);
    EXPECT_EQ(dialect.user_symbols[0].symbol, U'T');
    EXPECT_EQ(dialect.user_symbols[0].replacement.value, "!trill!");
    const auto& transitions = fields_of(report).transitions;
    ASSERT_EQ(transitions.size(), 4u) << "the three fields and the tune's key";
    EXPECT_FALSE(std::get<field::change::UserSymbol>(transitions[0].change).symbol);
    EXPECT_EQ(std::get<field::change::Macro>(transitions[2].change).name, "~n2");
}

TEST(InformationFields, FieldsOutsideHeadersChangeNoState) {
    const auto report = parse("X:1\nK:C\nC\n\nM:2/4\n\nX:2\nK:C\nC");
    const auto& fields = fields_of(report);
    EXPECT_FALSE(fields.file_header.meter);
    EXPECT_FALSE(fields.tunes[1].initial_state.meter);
    // Index 2 is the `M:2/4` between the blank lines, after the first tune's X and K. It is parsed
    // and listed, but its scope keeps it from reaching the second tune.
    EXPECT_EQ(fields.fields[2].scope.kind, orvik_core::syntax::tune::ScopeKind::Outside);
}

}  // namespace
