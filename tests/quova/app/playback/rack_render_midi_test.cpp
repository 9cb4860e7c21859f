/*
 * Checks how the MIDI stems of a rack's members are merged into one event list, with a signature
 * for each member and the length of the longest stem. The tests build small one-note stems and
 * member routes by hand and pass them to prepare_rack_events_from_stems; the last check goes
 * through rack_midi_signatures_for_render, which starts from score text instead. Failures come
 * back as error text, which is compared word for word.
 */
#include "quova/app/playback/rack_render_midi.h"

#include <gtest/gtest.h>

#include "base/midi_file.h"

namespace {

using namespace quova_app_playback;

std::vector<std::uint8_t> stem(std::uint8_t key, std::uint8_t channel) {
    base::MidiFile file;
    file.tracks.push_back({{{0, base::NoteOn{channel, key, 100}}, {480, base::NoteOff{channel, key, 0}}}});
    return *base::write_midi_file(file);
}

// Without a channel the route keeps its default MIDI setting; with one, the member's events must
// come out on that channel.
quova_app_racks::RackMemberRoute member(std::size_t part, std::optional<std::uint8_t> channel = std::nullopt) {
    quova_app_racks::RackMemberRoute route;
    route.part_index = part;
    if (channel) {
        route.midi.value = quova_app_racks::RackMidiRoute::Explicit{*channel};
    }
    return route;
}

TEST(RackRenderMidi, MergesTheMembersAndSignsTheirStems) {
    std::vector<std::vector<std::uint8_t>> stems = {stem(60, 0), stem(64, 1), stem(60, 0)};
    std::vector<quova_app_racks::RackMemberRoute> members = {member(0, 5), member(2)};
    // The entry is a part index, not a position in members: 2 silences member(2), which stands
    // second in the list.
    std::vector<std::size_t> silenced = {2};
    auto prepared = prepare_rack_events_from_stems(stems, TempoContext{}, members, 48'000, silenced);
    ASSERT_TRUE(prepared) << prepared.error();
    // The silenced member keeps its signature and its length but plays nothing.
    ASSERT_EQ(prepared->events.events.size(), 2u);
    EXPECT_EQ(prepared->events.events[0].body.channel, 5);
    EXPECT_EQ(prepared->events.member_parts, (std::vector<std::size_t>{0, 2}));
    ASSERT_EQ(prepared->signatures.size(), 2u);
    EXPECT_EQ(prepared->signatures[0].second, prepared->signatures[1].second) << "identical bytes, same signature";
    EXPECT_NE(part_signature(stems[0]), part_signature(stems[1]));
    // The note ends at tick 480, which is half a second here: 0.5 x 48,000 = 24,000 frames.
    EXPECT_EQ(prepared->longest_frames, 24'000u);
}

TEST(RackRenderMidi, AMemberBeyondTheStemsIsNamedCountingFromOne) {
    std::vector<std::vector<std::uint8_t>> stems = {stem(60, 0), stem(64, 1)};
    std::vector<quova_app_racks::RackMemberRoute> members = {member(0), member(2)};
    auto prepared = prepare_rack_events_from_stems(stems, TempoContext{}, members, 48'000, {});
    ASSERT_FALSE(prepared);
    // The 3 is the missing part index 2 plus one; the member's own place in the list would have
    // given 2.
    EXPECT_EQ(prepared.error(), "the compiled score has no MIDI stem for rack member 3");

    quova_app_racks::InstrumentRack rack;
    rack.members = members;
    auto signatures = rack_midi_signatures_for_render("not a score", Humanization{}, rack);
    ASSERT_FALSE(signatures);
    EXPECT_EQ(signatures.error(), "the compiled score has no playable MIDI");
}

}  // namespace
