/*
 * Exercises a score session in its two forms: one built from ABC text, which is compiled to
 * MusicXML, and one built from a typed score document. A text edit on a session with a source
 * raises the source revision and stores the new text even when it does not compile, while the
 * studio tracks, the compiled MusicXML and the metronome plan move on only with a text that does.
 * A replacement is prepared against a named revision and leaves the session's own source where it
 * was. The lane metadata case needs no session and works on plain vectors.
 */
#include "quova/app/control/document/score_session.h"

#include <gtest/gtest.h>

namespace quova_app_control::document {
namespace {

using quova_source::model::SourceDocument;
using quova_source::model::SourceKind;

// Two voices with one 3/4 bar each, so the tests can count on two tracks and three metronome
// clicks.
constexpr std::string_view kTwoParts =
    "X:1\nT:Duet\nM:3/4\nL:1/4\nK:G\nV:1 name=\"Flute\"\nGAB|\nV:2 name=\"Cello\" clef=bass\nG,A,B,|\n";

// The text is ABC in spite of the factory's name; the source kind passed along says so.
ScoreSession session_of(std::string_view text, std::uint64_t revision = 1) {
    return ScoreSession::from_musicxml_source(SourceDocument{std::string(text), revision, SourceKind::Abc});
}

TEST(ScoreSession, TextSessionHoldsThePlaceholderDocumentAndTheCompiledStudio) {
    auto s = session_of(kTwoParts);
    EXPECT_TRUE(s.native_mode);
    // The text has its own title, Duet, yet the score keeps the placeholder: the music of a text
    // session is in its compiled form, not in the typed score.
    EXPECT_EQ(s.score.metadata.title, kPlaceholderTitle);
    EXPECT_EQ(s.score.revision, 1u);
    EXPECT_TRUE(s.score.parts.empty());
    ASSERT_EQ(s.studio.tracks.size(), 2u);
    EXPECT_EQ(s.studio.tracks[0].status_label, "1");
    // Asserted rather than expected, because the next line dereferences the pointer.
    ASSERT_NE(s.current_compiled(), nullptr);
    EXPECT_NE(s.current_compiled()->musicxml->find("<score-partwise"), std::string::npos);
}

TEST(ScoreSession, AFailedEditKeepsTheLastGoodStateAndRaisesTheRevision) {
    auto s = session_of(kTwoParts, 7);
    // A copy, not a reference, so the comparison after the failed edit is against the old tracks.
    auto studio_before = s.studio.tracks;
    auto musicxml_before = s.current_compiled()->musicxml;
    EXPECT_FALSE(s.update_source_text("X:1\nK:C\n[[[|\n"));
    // The revision goes from 7 to 8 and the broken text is stored, so what was typed is not lost
    // when the compile fails.
    EXPECT_EQ(s.source->revision, 8u);
    EXPECT_EQ(s.source->text, "X:1\nK:C\n[[[|\n");
    EXPECT_EQ(s.studio.tracks, studio_before);
    ASSERT_NE(s.current_compiled(), nullptr);
    EXPECT_EQ(s.current_compiled()->musicxml, musicxml_before);
    EXPECT_EQ(s.source_state().compile, quova_app_source::SessionSource::Compile::Failed);

    EXPECT_TRUE(s.update_source_text("X:1\nK:C\nCDE|\n"));
    // Counted on from the failed edit's 8, not from the last good 7.
    EXPECT_EQ(s.source->revision, 9u);
    EXPECT_EQ(s.studio.tracks.size(), 1u);
}

TEST(ScoreSession, ANeverCompiledSourceStillMakesASession) {
    auto s = session_of("X:1\nK:C\n[[[|\n");
    // With no earlier good compile there is nothing to fall back on. The compile record itself
    // still exists and carries the diagnostics.
    EXPECT_EQ(s.current_compiled(), nullptr);
    EXPECT_TRUE(s.studio.tracks.empty());
    EXPECT_FALSE(s.compiled->diagnostics.empty());
}

TEST(ScoreSession, WithoutASourceAnUpdateChangesNothing) {
    ScoreSession s;
    // This text would compile, so the refusal comes from the missing source alone.
    EXPECT_FALSE(s.update_source_text("X:1\nK:C\nC|\n"));
    EXPECT_EQ(s.source, nullptr);
}

TEST(ScoreSession, AReplacementAgainstAStaleRevisionIsRefusedUncompiled) {
    auto s = session_of(kTwoParts, 3);
    // The session is at 3 and the caller names 2. The same text is accepted further down, so only
    // the revision can be the cause.
    auto stale = s.prepare_source_replacement(2, "X:1\nK:C\nC|\n");
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(stale.error().kind, SourceReplacementError::Kind::Patch);

    auto broken = s.prepare_source_replacement(3, "X:1\nK:C\n[[[|\n");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, SourceReplacementError::Kind::Compile);
    EXPECT_FALSE(broken.error().message.empty());

    auto good = s.prepare_source_replacement(3, "X:1\nK:C\nC|\n");
    ASSERT_TRUE(good.has_value());
    // The prepared document is numbered 3 + 1 = 4, while the session stays at 3: preparing
    // installs nothing.
    EXPECT_EQ(good->document.revision, 4u);
    EXPECT_EQ(good->prepared_against, 3u);
    EXPECT_EQ(s.source->revision, 3u);
}

TEST(ScoreSession, TypedSessionRaisesItsDocumentRevisionWithEveryReplacement) {
    quova_score::document::ScoreDocument score;
    score.revision = 4;
    auto s = ScoreSession::from_score_and_source(score, kSessionSampleRate, std::nullopt, std::nullopt);
    EXPECT_FALSE(s.native_mode);
    s.apply_score_document(score);
    // The document handed in still says 4. The session numbers it 5 itself and gives the studio
    // and the page the same number.
    EXPECT_EQ(s.score.revision, 5u);
    EXPECT_EQ(s.studio.revision, 5u);
    EXPECT_EQ(s.page.revision, 5u);
}

// A text session clicks the compiled MusicXML's measures and follows its edits; a failed edit keeps the plan of
// the text that still plays. A typed session projects its own document.
TEST(ScoreSession, KeepsTheMetronomePlanOfWhatItWasBuiltFrom) {
    auto s = session_of(kTwoParts);
    ASSERT_TRUE(s.metronome) << s.metronome.error();
    EXPECT_EQ(s.metronome->plan.clicks().size(), 3u);
    EXPECT_FALSE(s.update_source_text("X:1\nK:C\n[[[|\n"));
    ASSERT_TRUE(s.metronome);
    EXPECT_EQ(s.metronome->plan.clicks().size(), 3u);
    EXPECT_TRUE(s.update_source_text("X:1\nM:2/4\nL:1/4\nK:C\nCD|EF|\n"));
    ASSERT_TRUE(s.metronome) << s.metronome.error();
    // Two bars of 2/4 give 2 × 2 = 4 clicks, in place of the three from the single 3/4 bar.
    EXPECT_EQ(s.metronome->plan.clicks().size(), 4u);

    quova_score::document::ScoreDocument score;
    auto typed = ScoreSession::from_score_and_source(score, kSessionSampleRate, std::nullopt, std::nullopt);
    // With no measures to click, the metronome holds an error instead of a plan.
    ASSERT_FALSE(typed.metronome);
    EXPECT_EQ(typed.metronome.error(), "the score has no authored measure ranges");
    // These references point into vectors, so no part, staff or voice may be added while they are
    // in use.
    auto& part = score.parts.emplace_back();
    auto& voice = part.staves.emplace_back().voices.emplace_back();
    voice.events.push_back({{1}, {1}, 0, 3840, quova_score::event::Note{}});
    score.meter_marks.push_back({0, 4, 4});
    typed.apply_score_document(score);
    ASSERT_TRUE(typed.metronome) << typed.metronome.error();
    EXPECT_EQ(typed.metronome->plan.clicks().size(), 4u);
}

TEST(LaneMetadata, PairsTracksAndLanesUpToTheShorterList) {
    std::vector<quova_score::projection::StudioPartTrack> tracks(3);
    tracks[2].instrument_label = "kept";
    std::vector<quova_source::part_extract::LaneSpec> lanes(2);
    lanes[0].instrument = "Flute";
    lanes[0].voices = "1";
    lanes[1].voices = "2 3";
    apply_lane_metadata(tracks, lanes);
    // Three tracks meet two lanes, so only the first two are paired. The second lane names no
    // instrument, which leaves that label unset while its voices still become the status label.
    // The third track keeps what it had.
    EXPECT_EQ(tracks[0].instrument_label, "Flute");
    EXPECT_EQ(tracks[1].instrument_label, std::nullopt);
    EXPECT_EQ(tracks[1].status_label, "2 3");
    EXPECT_EQ(tracks[2].instrument_label, "kept");
}

}  // namespace
}  // namespace quova_app_control::document
