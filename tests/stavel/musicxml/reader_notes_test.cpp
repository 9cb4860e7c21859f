/*
 * Checks how the reader's notes are gathered, merged and capped during one read. Each test pushes
 * notes into a fresh collector and then looks at the list, either as it stands or as finish
 * returns it. Repeated findings are merged into the first one, which keeps its place and location,
 * while playback findings beyond a fixed number are folded into a closing summary.
 */
#include "stavel/musicxml/parser/reader_notes.h"

#include <gtest/gtest.h>

#include <string>

namespace stavel_musicxml::parser {
namespace {

// Code and value both come from the number and the rest is constant, so two calls with the same
// number make the same finding and different numbers make distinct ones.
void finding(ReaderNotes& notes, int code) {
    notes.push_playback_capability("playback.test." + std::to_string(code), error::CapabilityStatus::Rejected,
                                   capability_source("P1", "1", "sound"), "subject", std::to_string(code),
                                   "omit the invalid parameter");
}

TEST(ReaderNotes, SixtyThreeDistinctFindingsThenOneSummary) {
    ReaderNotes notes;
    notes.skipped("part P1 measure 1", "many skipped notes never count");
    for (int code = 0; code < 70; ++code) {
        finding(notes, code);
    }
    finding(notes, 3);   // a kept finding keeps counting after the cap
    finding(notes, 65);  // a dropped one only raises the summary
    auto list = notes.finish({});
    // One skipped note, the 63 playback findings kept, and the summary.
    ASSERT_EQ(list.size(), 1U + 63U + 1U);
    const auto& summary = std::get<error::PlaybackCapability>(list.back());
    EXPECT_EQ(summary.code, "playback.diagnostic.limit");
    EXPECT_EQ(summary.status, error::CapabilityStatus::Unsupported);
    // Codes 63 to 69 are seven dropped findings, and the repeat of 65 makes eight.
    EXPECT_EQ(summary.occurrences, 8U);
    EXPECT_EQ(summary.source.element, "playback-capability");
    // The skipped note takes index 0, so code 3 stands at index 4. Its repeat came after the cap
    // and was still counted.
    EXPECT_EQ(std::get<error::PlaybackCapability>(list[4]).occurrences, 2U);
}

TEST(ReaderNotes, SameCodeWithAnotherStatusIsAnotherFinding) {
    ReaderNotes notes;
    notes.push_playback_capability("playback.x", error::CapabilityStatus::Rejected, capability_source({}, {}, "a"), "s",
                                   std::nullopt, "r");
    notes.push_playback_capability("playback.x", error::CapabilityStatus::Degraded, capability_source({}, {}, "a"), "s",
                                   std::nullopt, "r");
    EXPECT_EQ(notes.list().size(), 2U);
}

TEST(ReaderNotes, EachFallbackIsReportedOncePerRead) {
    ReaderNotes notes;
    namespace fb = stavel_model::notation::fallback;
    notes.text_fallback("credit 1", fb::FontFamily{"Times", "Academico"});
    notes.text_fallback("credit 2", fb::FontFamily{"Times", "Academico"});
    notes.text_fallback("credit 2", fb::FontFamily{"Arial", "Academico"});
    notes.text_fallback("lyric", fb::Character{U'\u00a0'});
    notes.text_fallback("lyric", fb::Character{U'\u00a0'});
    // Times, Arial and the character remain. The location plays no part in the match, so the
    // second Times merges although it comes from another credit.
    ASSERT_EQ(notes.list().size(), 3U);
    EXPECT_EQ(std::get<error::TextStyleFallback>(notes.list()[0]).location, "credit 1");
}

TEST(ReaderNotes, DiscardedLayoutNeverMergesIntoAnotherKind) {
    ReaderNotes notes;
    notes.push_discarded_layout("layout.print.system-layout", "part P1 measure 1 print", "system-layout", std::nullopt,
                                "r");
    // A skipped note with the same text as the layout's code stands between the two layouts. The
    // second layout must still find the first and leave this note alone.
    notes.skipped("part P1 measure 1", "layout.print.system-layout");
    notes.push_discarded_layout("layout.print.system-layout", "part P1 measure 2 print", "system-layout", std::nullopt,
                                "r");
    auto list = notes.finish({});
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(std::get<error::DiscardedLayout>(list[0]).occurrences, 2U);
    EXPECT_EQ(std::get<error::DiscardedLayout>(list[0]).location, "part P1 measure 1 print");
}

}  // namespace
}  // namespace stavel_musicxml::parser
