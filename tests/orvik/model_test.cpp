/*
 * Checks the arithmetic, merging and equality of the notation model on hand-built values, without
 * parsing any music. Fraction results that do not fit 32 bits end at the largest value or as no
 * value instead of wrapping around. Attachments, voice properties and keys are compared to fix
 * which differences count, spans among them. The conversion to divisions and the independence of
 * copies are covered as well.
 */
#include <gtest/gtest.h>

#include "orvik/model/score.h"

namespace orvik_core::model {
namespace {

TEST(NotationModel, DottedLengthsAddHalvesAndSaturate) {
    struct Case {
        Fraction base;
        std::uint32_t dots;
        Fraction expected;
    };
    // Each dot adds half of what was added before: 1/4 + 1/8 + 1/16 = 7/16 for two dots, and 3/4 +
    // 3/8 = 9/8 for one. In the last row the exact sum would stay below 1/2, yet the result is the
    // largest value, since a denominator that doubles with each dot soon outgrows 32 bits.
    const Case cases[] = {
        {{1, 4}, 0, {1, 4}},
        {{1, 4}, 1, {3, 8}},
        {{1, 4}, 2, {7, 16}},
        {{2, 4}, 0, {2, 4}},  // zero dots leave even an unreduced base alone
        {{2, 4}, 1, {3, 4}},
        {{3, 4}, 1, {9, 8}},
        {{4294967295U, 1}, 1, {4294967295U, 1}},
        {{1, 4}, 4000000000U, {4294967295U, 1}},  // a huge count ends, saturated
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fraction::dotted(c.base, c.dots), c.expected) << c.base.numerator << "/" << c.base.denominator;
    }
}

TEST(NotationModel, FractionSumsSaturateAndCompareByValue) {
    EXPECT_EQ(saturating_sum({1, 4}, {1, 4}), (Fraction{1, 2}));
    // The two denominators share no factor, so the common one is their product and cannot fit 32
    // bits. The sum then becomes the largest value, although the true sum is tiny.
    EXPECT_EQ(saturating_sum({1, 4294967295U}, {1, 4294967294U}), (Fraction{4294967295U, 1}));
    EXPECT_TRUE((Fraction{1, 3}) < (Fraction{1, 2}));
    // Holding in both directions shows that 2/4 and 1/2 rank as equal, whatever their terms.
    EXPECT_TRUE((Fraction{2, 4}) <= (Fraction{1, 2}) && (Fraction{2, 4}) >= (Fraction{1, 2}));
    // Unlike the saturating sum, this product reports overflow as no value: 4294967295 x 2 does
    // not fit the denominator.
    EXPECT_EQ(checked_product({1, 4294967295U}, {1, 2}), std::nullopt);
    // The numerators give 6 and the denominators 3 x 0 = 0. It is this product that is replaced by
    // 1, so the result is 6/1 and not 6/3.
    EXPECT_EQ(checked_product({2, 3}, {3, 0}), (Fraction{6, 1}));  // a zero denominator reads as 1
}

TEST(NotationModel, ExtendKeepsFirstInstrumentAndBackupAndAppendsLists) {
    EventAttachments self;
    self.carrier.set().note_instrument = SpannedText{"P1-I1", {1, 2}};
    self.decorations.push_back({.name = "trill"});
    EventAttachments other;
    other.carrier.set().note_instrument = SpannedText{"P1-I2", {3, 4}};
    other.carrier.set().sequence_backup = Fraction{1, 4};
    other.carrier.set().musicxml_forward = true;
    other.decorations.push_back({.name = "fermata"});
    other.carrier.set().lyric_extends = {2};

    // The instrument is already set and stays P1-I1, while the backup was unset and is taken over.
    // The forward flag is switched on, and list entries go behind those already there.
    self.extend(other);
    EXPECT_EQ(self.carrier->note_instrument->value, "P1-I1");
    EXPECT_EQ(self.carrier->sequence_backup, (Fraction{1, 4}));
    EXPECT_TRUE(self.carrier->musicxml_forward);
    ASSERT_EQ(self.decorations.size(), 2U);
    EXPECT_EQ(self.decorations[0].name, "trill");
    EXPECT_EQ(self.decorations[1].name, "fermata");
    EXPECT_EQ(self.carrier->lyric_extends, std::vector<std::uint32_t>{2});

    // A second merge shows that the backup taken from the first one now counts as set: 1/8 does
    // not replace 1/4. The flag, unset in this record, does not clear the one held.
    EventAttachments later;
    later.carrier.set().sequence_backup = Fraction{1, 8};
    self.extend(later);
    EXPECT_EQ(self.carrier->sequence_backup, (Fraction{1, 4}));
    EXPECT_TRUE(self.carrier->musicxml_forward);

    // Merging nothing into nothing must not leave a trace that makes the record count as filled.
    EventAttachments none;
    none.extend(EventAttachments{});
    EXPECT_TRUE(none.empty());
}

// The carrier facts are held apart from the rest of an event's attachments: a record whose facts were all taken
// away again carries nothing, as alignment leaves an event whose melisma verses it settled, and a copy holds
// facts of its own.
TEST(NotationModel, AttachmentsCompareByTheirCarrierFactsAlone) {
    EventAttachments held;
    held.carrier.set().lyric_extends = {2};
    EXPECT_FALSE(held.empty());
    EventAttachments copy = held;
    copy.carrier.set().lyric_extends.clear();
    EXPECT_TRUE(copy.empty());
    // A cleared record has to equal one that was never filled, so equality and empty() agree.
    EXPECT_EQ(copy, EventAttachments{});
    EXPECT_EQ(held.carrier->lyric_extends, std::vector<std::uint32_t>{2});
    EXPECT_NE(held, copy);
}

TEST(NotationModel, AtomsConvertToDivisionsWithAFloorOfOne) {
    struct Case {
        Fraction duration;
        std::uint32_t divisions;
        std::uint32_t expected;
    };
    // The duration counts whole notes and the divisions count a quarter, so the result is duration
    // x 4 x divisions: 1/8 x 4 x 8 = 4. With 1 division, 1/16 gives only a quarter of one and is
    // raised to 1, as is a zero duration. A product too large for 32 bits stops at the largest
    // value.
    const Case cases[] = {
        {{1, 4}, 8, 8}, {{1, 8}, 8, 4}, {{0, 1}, 8, 1}, {{1, 16}, 1, 1}, {{4294967295U, 1}, 4294967295U, 4294967295U},
    };
    for (const Case& c : cases) {
        const LoweredEventAtom atom{AtomRest{.duration = c.duration}};
        const Event event = atom.into_event(c.divisions);
        ASSERT_TRUE(std::holds_alternative<EventRest>(event));
        EXPECT_EQ(std::get<EventRest>(event).duration_divisions, c.expected);
    }
    // Notes use the same conversion as rests, 1/2 x 4 x 8 = 16, and carry their letter and span
    // over unchanged.
    const LoweredEventAtom note{AtomNote{.span = {3, 5}, .letter = 'G', .octave = 5, .duration = {1, 2}}};
    const auto summary = std::get<EventNote>(note.into_event(8));
    EXPECT_EQ(summary.duration_divisions, 16U);
    EXPECT_EQ(summary.letter, U'G');
    EXPECT_EQ(summary.span, (Span{3, 5}));
}

TEST(NotationModel, VoicePropertiesCompareTextsWithTheirSpans) {
    VoicePropertiesModel a;
    a.name = SpannedText{"Tenor", {1, 6}};
    VoicePropertiesModel b = a;
    EXPECT_EQ(a, b);
    // The text is still "Tenor"; only its place in the source has moved, and that is enough to
    // make the properties differ.
    b.name->span = {2, 7};
    EXPECT_NE(a, b);
    EXPECT_TRUE(VoicePropertiesModel{}.empty());
    // A property without any text must count too, or a voice that sets only its stems would look
    // as if it had none.
    VoicePropertiesModel stem_only;
    stem_only.stem = StemDirection::Up;
    EXPECT_FALSE(stem_only.empty());
}

TEST(NotationModel, KeysMatchStructurallyByFifthsAndAccidentals) {
    // Text, span and the restatement mark all differ here, and the keys still match through their
    // equal fifths.
    KeySignatureModel g{.text = "G", .span = {0, 1}, .fifths = 1};
    KeySignatureModel g_major{.text = "Gmaj", .span = {5, 9}, .restatement = true, .fifths = 1};
    EXPECT_TRUE(KeySignatureModel::structurally_matches(g, g_major));

    // Letter and sign are equal on both sides; only the spans of the accidentals differ. That
    // breaks the match, so accidentals are compared together with their place in the source.
    g.accidentals.push_back({.span = {2, 4}, .letter = 'F', .accidental = Accidental::Natural});
    g_major.accidentals.push_back({.span = {7, 9}, .letter = 'F', .accidental = Accidental::Natural});
    EXPECT_FALSE(KeySignatureModel::structurally_matches(g, g_major));
}

TEST(NotationModel, DeepCopiesShareNothing) {
    Part part;
    part.voices.emplace_back();
    part.voices[0].events.push_back(TimedEvent{.kind = NoteEvent{.letter = 'A'}});
    part.voices[0].events[0].attachments.grace_groups.push_back({.grace_count = 1});
    Part copy = part;
    // The change is made at the deepest level, through voice, event and attachment lists. If any
    // of these were shared, the original would show 2 as well.
    copy.voices[0].events[0].attachments.grace_groups[0].grace_count = 2;
    EXPECT_EQ(part.voices[0].events[0].attachments.grace_groups[0].grace_count, 1U);
    EXPECT_NE(part, copy);
}

}  // namespace
}  // namespace orvik_core::model
