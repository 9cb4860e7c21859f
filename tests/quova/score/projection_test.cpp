/*
 * Builds small scores with the fixture helpers and compares the views derived from them: playback
 * notes, the measure grid, studio tracks and page anchors. Each view reads the same document but
 * orders and filters it differently; rests, for example, are absent from playback yet present in
 * studio cells and page anchors. Expected ids depend on the order in which parts, staves and
 * voices are added, since the fixture numbers them as it goes. Times are in ticks, 960 to a
 * quarter note.
 */
#include "quova/score/projection.h"

#include <gtest/gtest.h>

#include "score_fixture.h"

namespace {

using namespace quova_score;
using namespace quova_score_tests;
using selection::AnchorKind;
using selection::ScoreAnchor;

// With no parts there is still one page anchor, for the score itself, and its range is empty. The
// revision is carried from the document into both the playback and the page projection.
TEST(ScoreProjections, DocumentWithoutPartsHasOnlyTheWholeScoreAnchor) {
    doc::ScoreDocument document = document_with_meter(4, 4);
    document.revision = 7;
    const projection::PlaybackProjection playback = projection::build_playback_projection(document);
    EXPECT_TRUE(playback.routes.empty());
    EXPECT_TRUE(playback.notes.empty());
    EXPECT_EQ(playback.revision, 7u);
    EXPECT_TRUE(projection::build_studio_score_timeline_projection(document).tracks.empty());
    const projection::PageScoreProjection page = projection::build_page_score_projection(document);
    ASSERT_EQ(page.anchors.size(), 1u);
    EXPECT_EQ(page.anchors[0].anchor, ScoreAnchor::score(1));
    EXPECT_EQ(page.anchors[0].range, (time::MusicalRange{0, 0}));
    EXPECT_EQ(page.revision, 7u);
}

TEST(ScoreProjections, MeasureGridUsesTheFirstMeterAndSkipsMissingMeasures) {
    doc::ScoreDocument document = document_with_meter(3, 4);
    std::uint64_t next = 1;
    doc::Staff& staff = add_staff(add_part(document, "Flute"));
    // A 3/4 measure lasts 3 * 960 = 2880 ticks, so measure 5 begins at 4 * 2880 = 11520. Measures
    // 3 and 4 hold no events and must not appear in the grid.
    staff.voices.push_back(voice(staff.id, 0, next, {{1, 0, 960}, {2, 2880, 960}, {5, 11520, 960}}));
    const projection::MeasureGrid grid = projection::sorted_measure_ranges(document);
    ASSERT_EQ(grid.size(), 3u);
    EXPECT_EQ(grid[0], std::pair(ids::MeasureId{1}, time::MusicalRange{0, 2880}));
    EXPECT_EQ(grid[1], std::pair(ids::MeasureId{2}, time::MusicalRange{2880, 2880}));
    EXPECT_EQ(grid[2], std::pair(ids::MeasureId{5}, time::MusicalRange{11520, 2880}));
}

TEST(ScoreProjections, PlaybackSortsByTickThenPartAndLeavesRestsOut) {
    doc::ScoreDocument document = document_with_meter(4, 4);
    std::uint64_t next = 1;
    doc::Staff& first = add_staff(add_part(document, "Flute"));
    // Each staff is filled before the next part is added, because growing the parts list may move
    // what the reference points to.
    first.voices.push_back(voice(first.id, 0, next, {{1, 0, 960, ev::Rest{}}, {1, 960, 960}}));
    doc::Staff& second = add_staff(add_part(document, "Cello"));
    second.voices.push_back(voice(second.id, 0, next, {{1, 0, 960, ev::Chord{{48, 55}, 80}}, {1, 960, 480}}));

    const projection::PlaybackProjection playback = projection::build_playback_projection(document);
    ASSERT_EQ(playback.routes.size(), 2u);
    EXPECT_EQ(playback.routes[1], (projection::PartRoute{"Cello", ids::PartId{2}}));
    // Four events go in and three notes come out: the rest is dropped, and the two-key chord stays
    // one note with two keys. The chord, at tick 0, comes first although it belongs to the second
    // part.
    ASSERT_EQ(playback.notes.size(), 3u);
    EXPECT_EQ(playback.notes[0].keys, (std::vector<std::uint8_t>{48, 55}));
    EXPECT_EQ(playback.notes[0].velocity, 80);
    EXPECT_EQ(playback.notes[1].part, ids::PartId{1});  // same tick: part 1 first
    EXPECT_EQ(playback.notes[1].event, ids::EventId{2});
    EXPECT_EQ(playback.notes[2].part, ids::PartId{2});
    // The latest end wins: the flute note ends at 960 + 960 = 1920, the last cello note already at
    // 960 + 480 = 1440.
    EXPECT_EQ(playback.end_tick, 1920u);
    EXPECT_EQ(playback.ticks_per_quarter, 960u);
}

TEST(ScoreProjections, StudioCellsFollowTheGridAndOrderEventsByTickThenVoice) {
    doc::ScoreDocument document = document_with_meter(4, 4);
    std::uint64_t next = 1;
    doc::Staff& staff = add_staff(add_part(document, "Piano"));
    // The shared counter gives this voice events 1 and 2 and the next voice events 3 and 4. The
    // expected order below relies on that numbering.
    staff.voices.push_back(voice(staff.id, 0, next, {{1, 960, 960}, {3, 7680, 960}}));
    staff.voices.push_back(voice(staff.id, 1, next, {{1, 0, 1920, ev::Rest{}}, {1, 960, 960}}));

    const projection::StudioScoreTimelineProjection studio =
        projection::build_studio_score_timeline_projection(document);
    ASSERT_EQ(studio.tracks.size(), 1u);
    const projection::StudioPartTrack& track = studio.tracks[0];
    EXPECT_EQ(track.colour, 0x4da3ffu);
    EXPECT_EQ(track.height, 64u);
    ASSERT_EQ(track.lanes.size(), 1u);
    const std::vector<projection::StudioMeasure>& cells = track.lanes[0].measures;
    ASSERT_EQ(cells.size(), 2u);  // measures 1 and 3
    // The measure anchor leads, then event 3 at tick 0, then events 1 and 4, which both start at
    // 960 and are ordered by voice. The rest, event 3, keeps its place.
    EXPECT_EQ(cells[0].anchors,
              (std::vector{ScoreAnchor::measure(ids::MeasureId{1}), ScoreAnchor::event(ids::EventId{3}),
                           ScoreAnchor::event(ids::EventId{1}), ScoreAnchor::event(ids::EventId{4})}));
    EXPECT_EQ(cells[0].events[1].voice, ids::voice_id(staff.id, 0));
    EXPECT_TRUE(std::holds_alternative<ev::Rest>(cells[0].events[0].kind));
    // The cell takes its length from the meter, 4 * 960 = 3840, not from its single event of 960
    // ticks.
    EXPECT_EQ(cells[1].range, (time::MusicalRange{7680, 3840}));

    // A second staff without events still gets a cell for every grid measure.
    add_staff(document.parts[0]);
    // Plain auto copies the measures out of a temporary projection; binding them to a reference
    // would leave it dangling after this statement.
    const auto empty = projection::build_studio_score_timeline_projection(document).tracks[0].lanes[1].measures;
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty[0].anchors, (std::vector{ScoreAnchor::measure(ids::MeasureId{1})}));
    EXPECT_TRUE(empty[0].events.empty());
}

TEST(ScoreProjections, TrackColoursRepeatEveryTenParts) {
    // Ids count from 1, so part 11 is back at the first colour and part 10 has the last of the
    // ten. Id 0 shares the first colour instead of wrapping around when 1 is subtracted.
    EXPECT_EQ(projection::track_colour(ids::PartId{1}), projection::track_colour(ids::PartId{11}));
    EXPECT_EQ(projection::track_colour(ids::PartId{0}), 0x4da3ffu);
    EXPECT_EQ(projection::track_colour(ids::PartId{10}), 0xf472b6u);
}

TEST(ScoreProjections, PageAnchorsListOwnersThenMeasuresThenEventsInTickOrder) {
    doc::ScoreDocument document = document_with_meter(4, 4);
    std::uint64_t next = 1;
    doc::Staff& staff = add_staff(add_part(document, "Flute"));
    staff.voices.push_back(voice(staff.id, 0, next, {{1, 960, 960}, {2, 3840, 960}}));
    staff.voices.push_back(voice(staff.id, 1, next, {}));
    doc::Staff& lower = add_staff(document.parts[0]);
    // This rest is event 3, yet it starts at tick 0, so its anchor has to come before those of
    // events 1 and 2 from the upper staff.
    lower.voices.push_back(voice(lower.id, 0, next, {{1, 0, 480, ev::Rest{}}}));

    const projection::PageScoreProjection page = projection::build_page_score_projection(document);
    std::vector<std::pair<AnchorKind, std::uint64_t>> kinds;
    for (const projection::PageAnchor& anchor : page.anchors) {
        kinds.emplace_back(anchor.anchor.kind, anchor.anchor.id);
        // Ordinals start at 1: the anchor has already been added to kinds when the size is
        // compared, so the two lines cannot be swapped.
        EXPECT_EQ(anchor.ordinal, kinds.size());
    }
    EXPECT_EQ(kinds, (std::vector<std::pair<AnchorKind, std::uint64_t>>{{AnchorKind::Score, 1},
                                                                        {AnchorKind::Part, 1},
                                                                        {AnchorKind::Staff, 101},
                                                                        {AnchorKind::Voice, 1011},
                                                                        {AnchorKind::Voice, 1012},
                                                                        {AnchorKind::Staff, 102},
                                                                        {AnchorKind::Voice, 1021},
                                                                        {AnchorKind::Measure, 1},
                                                                        {AnchorKind::Measure, 2},
                                                                        {AnchorKind::Event, 3},
                                                                        {AnchorKind::Event, 1},
                                                                        {AnchorKind::Event, 2}}));
    // The score covers tick 0 to the end of the last event, 3840 + 960 = 4800.
    EXPECT_EQ(page.anchors[0].range, (time::MusicalRange{0, 4800}));
    EXPECT_EQ(page.anchors[4].range, (time::MusicalRange{0, 0}));  // the voice without events
    // Ranges hold a start and a length: the upper staff sounds from 960 to 4800, hence 3840 ticks.
    EXPECT_EQ(page.anchors[2].range, (time::MusicalRange{960, 3840}));
}

TEST(ScoreDocument, PartMutFindsTheFirstPartWithTheId) {
    doc::ScoreDocument document = document_with_meter(4, 4);
    add_part(document, "A");
    add_part(document, "B");
    // Gives both parts id 1, so the lookup has to settle on the earlier one. An id that no part
    // has yields a null pointer.
    document.parts[1].id = ids::PartId{1};
    ASSERT_NE(document.part_mut(ids::PartId{1}), nullptr);
    EXPECT_EQ(document.part_mut(ids::PartId{1})->name, "A");
    EXPECT_EQ(document.part_mut(ids::PartId{3}), nullptr);
}

}  // namespace
