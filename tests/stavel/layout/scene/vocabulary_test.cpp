/*
 * Pins small rules the layout shares: which relationships join pieces or move as a group, how
 * index words are packed, and where diagnostics hold score identities. The tests call free
 * functions on values built in place and share no state. The expected counts and bit patterns are
 * written out, so a changed table or field width shows up here.
 */
#include <gtest/gtest.h>

#include "stavel/layout/annotations/text_kind.h"
#include "stavel/layout/autoplace/placement_phase.h"
#include "stavel/layout/lines/span_piece.h"
#include "stavel/layout/scene/layout_diagnostic.h"
#include "stavel/layout/scene/relationship_kind.h"
#include "stavel/layout/scene/synthetic_kind.h"

namespace stavel_layout::scene {
namespace {

TEST(RelationshipKind, PiecesOfOneMarkAreJoinedButWordsAndChainsAreNot) {
    int joining = 0;
    // Counting over the codes 0 to 37 catches a kind that changes sides without being named below.
    // A kind with a higher code is not counted until this bound is raised.
    for (int code = 0; code <= 37; ++code) {
        joining += joins_pieces_of_one_mark(static_cast<RelationshipKind>(code)) ? 1 : 0;
    }
    EXPECT_EQ(joining, 11);
    EXPECT_TRUE(joins_pieces_of_one_mark(RelationshipKind::CurveContinuation));
    EXPECT_TRUE(joins_pieces_of_one_mark(RelationshipKind::EndingContinuation));
    EXPECT_FALSE(joins_pieces_of_one_mark(RelationshipKind::WordContinuation));
    EXPECT_FALSE(joins_pieces_of_one_mark(RelationshipKind::ChainLink));

    EXPECT_TRUE(moves_as_one_group(RelationshipKind::DirectionSequence));
    EXPECT_TRUE(moves_as_one_group(RelationshipKind::WordContinuation));
    // Joining and moving together are separate questions: a curve continuation joins but does not
    // move as a group, and a word continuation does the reverse.
    EXPECT_FALSE(moves_as_one_group(RelationshipKind::CurveContinuation));
    EXPECT_FALSE(moves_as_one_group(RelationshipKind::DirectionLineContinuation));
    EXPECT_FALSE(moves_as_one_group(RelationshipKind::OpticalTurn));
}

TEST(SyntheticKind, IndexWordsKeepTheirFieldsApartAndSaturate) {
    EXPECT_EQ(continuation_index(ContinuationTag::Tuplet, 5), 0x7000'0005u);
    // The tag fills the top 4 bits and the index the lower 28. An index of 2^40 is held at
    // 0x0FFFFFFF; masking it would give 0 and collide with the first piece.
    EXPECT_EQ(continuation_index(ContinuationTag::FiguredBassLine, 1ull << 40), 0xAFFF'FFFFu);
    EXPECT_EQ(staff_piece_index(2, 7), 0x0200'0007u);
    // Here the staff has 8 bits and the piece 24, so 2^30 saturates to 0xFFFFFF without touching
    // the staff.
    EXPECT_EQ(staff_piece_index(255, 1ull << 30), 0xFFFF'FFFFu);
}

TEST(LayoutDiagnostic, ScoreIdentitiesCanBeRewrittenInPlace) {
    const SourceId note{.part = 0, .measure = 3, .event = 1};
    std::vector<LayoutDiagnostic> diagnostics{
        finding::BeamPlaneNotInherited{.source = note},
        finding::LyricHyphenOverflow{.key = ObjectKey::source(note)},
        finding::LyricHyphenOverflow{.key = ObjectKey::synthetic({})},
        finding::PlacementExhausted{.object = 4, .attempts = 8},
    };
    std::size_t found = 0;
    for (LayoutDiagnostic& diagnostic : diagnostics) {
        // The returned pointers lead into the diagnostic itself, so the outer loop must bind by
        // reference for the change to last. The synthetic key and the exhausted placement yield no
        // pointer, which leaves two.
        for (SourceId* id : source_ids(diagnostic)) {
            id->part = 2;
            ++found;
        }
    }
    EXPECT_EQ(found, 2u);
    EXPECT_EQ(std::get<finding::BeamPlaneNotInherited>(diagnostics[0]).source.part, 2u);
    EXPECT_EQ(std::get<finding::LyricHyphenOverflow>(diagnostics[1]).key.source_id()->part, 2u);
}

}  // namespace
}  // namespace stavel_layout::scene
