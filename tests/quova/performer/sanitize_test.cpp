/*
 * Checks the repair of MIDI files and their division into one file per part. Test tracks are
 * written to bytes, repaired with the score's part list as a guide, and read back, while a report
 * counts repairs by kind and part name. The part list matters because an instrument's sound or
 * name decides whether it plays one note at a time and whether piano pedals belong to it. Input
 * that needs no repair, or cannot be read, must come back unchanged.
 */
#include <gtest/gtest.h>

#include "quova/performer/sanitize.h"
#include "quova/performer/stems.h"
#include "smf_fixture.h"

namespace quova_performer {
namespace {

using namespace quova_performer_tests;
using sanitize::Fix;

// Names go in unescaped, so they must not contain markup characters. An empty sound leaves out the
// instrument element, and the part can then be judged by its name alone. The parts share one id,
// so they differ by position and name.
std::string part_list(const std::vector<std::pair<std::string, std::string>>& parts) {
    std::string text = "<score-partwise><part-list>";
    for (const auto& [name, sound] : parts) {
        text += "<score-part id='x'><part-name>" + name + "</part-name>";
        if (!sound.empty()) {
            text += "<score-instrument id='i'><instrument-sound>" + sound + "</instrument-sound></score-instrument>";
        }
        text += "</score-part>";
    }
    return text + "</part-list></score-partwise>";
}

// Goes through bytes both ways, so the checks see what a reader of the written file would see. A
// given report is replaced, not added to, which lets a test reuse the same variable.
base::MidiFile cleaned(const base::MidiFile& file, std::string_view xml, sanitize::CleanReport* report = nullptr) {
    auto result = sanitize::sanitize(bytes_of(file), xml);
    if (report != nullptr) {
        *report = result.report;
    }
    return read(result.bytes);
}

TEST(Sanitize, EndsUnterminatedNotesAndPairsReleasesInOrder) {
    const base::MidiFile file = file_of({track_of({{0, base::NoteOn{0, 60, 90}},
                                                   {10, base::NoteOn{0, 60, 90}},
                                                   {20, base::NoteOff{0, 60, 0}},
                                                   {30, base::NoteOff{0, 60, 0}},
                                                   {100, base::NoteOn{0, 64, 90}},
                                                   {1920, base::ControlChange{0, 7, 100}}})});
    sanitize::CleanReport report;
    const base::MidiFile out = cleaned(file, "", &report);
    // The release at 20 closes the note begun at 0, and the one at 30 the note begun at 10. The
    // note on 64 has no release and is ended at the track's last tick, 1920.
    EXPECT_EQ(notes_of(out.tracks[0]),
              (std::vector<PlayedNote>{{0, 20, 60, 90}, {10, 30, 60, 90}, {100, 1920, 64, 90}}));
    const auto events = timed(out.tracks[0]);
    // The added release goes before the controller event on the same tick, leaving that event and
    // the end of track as the last two.
    EXPECT_TRUE(std::holds_alternative<base::NoteOff>(events[events.size() - 3].second));
    EXPECT_TRUE(std::holds_alternative<base::EndOfTrack>(events.back().second));
    // Without a part list there is no part name, so the count is filed under the track number.
    EXPECT_EQ(report.counts,
              (std::map<Fix, std::map<std::string, std::uint64_t>>{{Fix::UnterminatedNote, {{"track 0", 1}}}}));
}

TEST(Sanitize, MergesDuplicatesAcrossChannelsAndDropsZeroLengthNotes) {
    const base::MidiFile file = file_of({track_of({{0, base::NoteOn{0, 60, 90}},
                                                   {0, base::NoteOn{1, 60, 90}},
                                                   {0, base::NoteOn{0, 62, 90}},
                                                   {0, base::NoteOff{0, 62, 0}},
                                                   {100, base::NoteOff{0, 60, 0}},
                                                   {200, base::NoteOff{1, 60, 0}}})});
    sanitize::CleanReport report;
    const base::MidiFile out = cleaned(file, "", &report);
    // The two notes on 60 share their start but not their channel. One survives with the later
    // end, 200, and the note on 62, released at its own start, disappears.
    EXPECT_EQ(notes_of(out.tracks[0]), (std::vector<PlayedNote>{{0, 200, 60, 90}}));
    EXPECT_EQ(report.counts[Fix::DuplicateNote]["track 0"], 1u);
    EXPECT_EQ(report.counts[Fix::ZeroLengthNote]["track 0"], 1u);
}

TEST(Sanitize, MonophonicPartsPlayOneNoteAtATime) {
    const std::string flute = part_list({{"Flute", "wind.flutes.flute"}});
    auto file_with = [](std::uint8_t second_key) {
        // The empty track 0 is the conductor, so track 1 is matched with the first part, the
        // flute.
        return file_of({track_of({}), track_of({{0, base::NoteOn{0, 60, 90}},
                                                {0, base::NoteOn{0, 60, 90}},
                                                {240, base::NoteOn{0, second_key, 90}},
                                                {480, base::NoteOff{0, 60, 0}},
                                                {480, base::NoteOff{0, 60, 0}},
                                                {720, base::NoteOff{0, second_key, 0}}})});
    };
    sanitize::CleanReport report;
    // The doubled note at 0 is merged first, and the remaining one, written to last until 480, is
    // cut where the next begins, at 240.
    EXPECT_EQ(notes_of(cleaned(file_with(62), flute, &report).tracks[1]),
              (std::vector<PlayedNote>{{0, 240, 60, 90}, {240, 720, 62, 90}}));
    EXPECT_EQ(report.counts[Fix::DuplicateNote]["Flute"], 1u);
    EXPECT_EQ(report.counts[Fix::MonophonicOverlap]["Flute"], 1u);
    // When the same key repeats, the earlier note ends one tick sooner, at 239. A release on tick
    // 240 could otherwise silence the note that starts there.
    EXPECT_EQ(notes_of(cleaned(file_with(60), flute).tracks[1]),
              (std::vector<PlayedNote>{{0, 239, 60, 90}, {240, 720, 60, 90}}));

    // Notes on a minor channel that overlap the main channel's are dropped.
    std::vector<TimedMessage> events;
    for (std::uint64_t i = 0; i < 4; ++i) {
        events.emplace_back(i * 480, base::NoteOn{2, 60, 90});
        events.emplace_back(i * 480 + 400, base::NoteOff{2, 60, 0});
    }
    // This note lies inside the first note on channel 2, which spans 0 to 400. Channel 2 has four
    // notes against one, so it is the main channel and this one goes.
    events.emplace_back(100, base::NoteOn{3, 67, 90});
    events.emplace_back(200, base::NoteOff{3, 67, 0});
    // The channel 3 events were appended last and must be moved into time order; a stable sort
    // keeps the order of events on equal ticks.
    std::ranges::stable_sort(events, {}, &TimedMessage::first);
    const auto out = cleaned(file_of({track_of({}), track_of(events)}), part_list({{"Alto Sax", ""}}));
    EXPECT_EQ(notes_of(out.tracks[1]).size(), 4u);
}

TEST(Sanitize, PianoPedalsStayOnlyOnPianos) {
    const auto track = track_of({{0, base::ControlChange{0, 66, 127}},
                                 {0, base::ControlChange{0, 67, 127}},
                                 {0, base::NoteOn{0, 60, 90}},
                                 {480, base::NoteOff{0, 60, 0}},
                                 {480, base::ControlChange{0, 64, 127}},
                                 {480, base::PitchBend{0, 9000}}});
    const base::MidiFile file = file_of({track_of({}), track});
    sanitize::CleanReport report;
    const base::MidiFile piano = cleaned(file, part_list({{"Pianino", "keyboard.piano.grand"}}), &report);
    // Uses count because the index operator would insert an empty entry for the kind being tested.
    EXPECT_EQ(report.counts.count(Fix::NonPianoPedal), 0u);
    EXPECT_EQ(report.counts[Fix::SustainHeld]["Pianino"], 1u);
    EXPECT_EQ(report.counts[Fix::PitchBendHeld]["Pianino"], 1u);
    // The sustain pedal is still down and the bend is off its centre of 8192 when the track ends.
    // One closing event for each accounts for the two extra, and the pedal events on 66 and 67
    // stay.
    EXPECT_EQ(timed(piano.tracks[1]).size(), timed(track).size() + 2);

    const base::MidiFile strings = cleaned(file, part_list({{"Voice of strings", "strings.violin"}}), &report);
    // The two are controllers 66 and 67. Sustain, controller 64, is not counted as a piano pedal
    // here.
    EXPECT_EQ(report.counts[Fix::NonPianoPedal]["Voice of strings"], 2u);
    // The conductor track needed nothing and is copied as it was.
    EXPECT_EQ(strings.tracks[0], file.tracks[0]);
    // A known sound outweighs the name, so "voice" does not make a violin monophonic. With an
    // empty sound the name decides.
    EXPECT_FALSE(sanitize::is_monophonic("strings.violin", "voice"));
    EXPECT_TRUE(sanitize::is_monophonic("", "alto sax"));
}

TEST(Sanitize, FileWithNothingToRepairComesBackByteForByte) {
    // A note-on with velocity 0 is a proper release, and a sustain value of 63 counts as up, since
    // down starts at 64. Neither calls for a repair.
    const auto bytes = bytes_of(file_of({track_of(
        {{0, base::NoteOn{0, 60, 90}}, {480, base::NoteOn{0, 60, 0}}, {480, base::ControlChange{0, 64, 63}}})}));
    const auto result = sanitize::sanitize(bytes, "");
    EXPECT_EQ(result.bytes, bytes);
    EXPECT_EQ(result.report.total(), 0u);
    const std::vector<std::uint8_t> garbage{1, 2, 3};
    // Bytes that do not form a MIDI file are handed back as they came instead of raising an error.
    EXPECT_EQ(sanitize::sanitize(garbage, "").bytes, garbage);
}

TEST(SplitByPart, OneFilePerPartTrackWithTheConductor) {
    const auto note = [](std::uint8_t velocity) {
        return track_of({{0, base::NoteOn{0, 60, velocity}}, {480, base::NoteOff{0, 60, 0}}});
    };
    const base::MidiFile file =
        file_of({note(90), track_of({}), track_of({{0, base::SetTempo{400'000}}}), note(80)}, 96);
    const auto files = stems::split_by_part(bytes_of(file));
    ASSERT_EQ(files.size(), 3u);
    const base::MidiFile first = read(files[0]);
    // Each file holds the conductor first and then one part track, and keeps the resolution of 96.
    // The empty track 1 still gets its own file.
    EXPECT_EQ(first.tracks, (std::vector<base::MidiTrack>{file.tracks[2], file.tracks[0]}));
    EXPECT_EQ(first.timing, file.timing);
    EXPECT_EQ(read(files[1]).tracks[1], file.tracks[1]);

    EXPECT_TRUE(stems::split_by_part(bytes_of(file_of({note(90)}))).empty());
    // Notes with velocity 0 do not sound, so just one track has music and there is nothing to
    // split. A single track and unreadable bytes also give an empty result.
    EXPECT_TRUE(stems::split_by_part(bytes_of(file_of({track_of({}), note(90), note(0), track_of({})}))).empty());
    EXPECT_TRUE(stems::split_by_part(std::vector<std::uint8_t>{0, 1}).empty());
}

}  // namespace
}  // namespace quova_performer
