/*
 * Checks the identifiers that tie items back to their place in a score: their order, their debug
 * text and their display form. A source id is compared field by field, and its component by kind
 * and then by beam level. note_head() supplies a plain id that the tests copy and change in one or
 * two fields.
 */
#include "stavel/model/source_id.h"

#include <gtest/gtest.h>

#include "base/debug_text.h"

namespace stavel_model::identity {
namespace {

SourceId note_head(std::uint32_t part, std::uint32_t measure, std::uint32_t event) {
    return SourceId{part, measure, event, 0, ComponentKind::Notehead, 0};
}

TEST(SourceId, OrdersFieldByFieldInDeclaredOrder) {
    SourceId first = note_head(0, 3, 5);
    SourceId second = first;
    second.ordinal = 1;
    EXPECT_LT(first, second);

    // A smaller part wins whatever follows.
    SourceId early_part{0, 99, 99, 99, ComponentKind::Other, 99};
    SourceId late_part{1, 0, 0, 0, ComponentKind::Rest, 0};
    EXPECT_LT(early_part, late_part);

    SourceId low_member = first;
    // This id has the component that sorts last, yet it comes first because member 0 against 1 is
    // decided before the component is looked at.
    low_member.component = ComponentKind::Other;
    SourceId high_member = first;
    high_member.member = 1;
    high_member.component = ComponentKind::Rest;
    EXPECT_LT(low_member, high_member);
}

TEST(SourceComponent, OrdersByKindThenBeamLevel) {
    EXPECT_LT(SourceComponent::beam(1), SourceComponent::beam(2));
    EXPECT_LT(SourceComponent(ComponentKind::Flag), SourceComponent::beam(0));
    // The level only separates beams from each other. Even the highest one, 255, stays below the
    // next kind.
    EXPECT_LT(SourceComponent::beam(255), SourceComponent(ComponentKind::Accidental));
    EXPECT_LT(SourceComponent(ComponentKind::Notehead), SourceComponent(ComponentKind::Tied));
    EXPECT_LT(SourceComponent(ComponentKind::Tied), SourceComponent(ComponentKind::Slur));
    EXPECT_LT(SourceComponent(ComponentKind::Rest), SourceComponent(ComponentKind::Clef));
    EXPECT_LT(SourceComponent(ComponentKind::Ending), SourceComponent(ComponentKind::Other));
    EXPECT_NE(SourceComponent::beam(1), SourceComponent::beam(2));
    EXPECT_EQ(kind_name(ComponentKind::FiguredBassExtend), "FiguredBassExtend");
    EXPECT_EQ(kind_name(ComponentKind::Other), "Other");
}

TEST(SourceId, DebugFormNamesEveryField) {
    EXPECT_EQ(base::debug_text(note_head(0, 3, 5)),
              "SourceId { part: 0, measure: 3, event: 5, member: 0, component: Notehead, ordinal: 0 }");
    SourceId beam = note_head(1, 0, 2);
    // A beam prints its level inside the component, unlike a notehead, which prints as a bare
    // name.
    beam.component = SourceComponent::beam(2);
    EXPECT_EQ(base::debug_text(beam),
              "SourceId { part: 1, measure: 0, event: 2, member: 0, component: Beam { level: 2 }, ordinal: 0 }");
}

TEST(ScoreRevisionId, DisplaysAsLowercaseHexadecimal) {
    ScoreRevisionId zero;
    // The 32 bytes give two digits each, 64 in all.
    EXPECT_EQ(to_string(zero), std::string(64, '0'));
    ScoreRevisionId revision;
    revision.bytes[0] = 0x0a;
    revision.bytes[31] = 0xff;
    const std::string text = to_string(revision);
    EXPECT_EQ(text.substr(0, 2), "0a");
    // Byte 31 fills characters 62 and 63. Byte 0 must keep its leading zero, or later digits would
    // shift.
    EXPECT_EQ(text.substr(62), "ff");
    EXPECT_EQ(to_string(OccurrenceId{42}), "42");
}

}  // namespace
}  // namespace stavel_model::identity
