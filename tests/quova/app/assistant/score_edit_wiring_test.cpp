/*
 * Compares part maps from before and after a score edit and checks the lines that describe the
 * routing change. The difference is made when the edit happens, but its text is produced later
 * against the live map, because the channel may be settled only then. Wiring outcomes are also
 * checked for the note given to the model.
 */
#include "quova/app/assistant/score_edit_wiring.h"

#include <gtest/gtest.h>

#include "quova/app/assistant/outcome.h"

namespace quova_app_assistant {
namespace {

namespace map = quova_app_racks_part_map;

// Uses the key as the name too, so the expected texts show the key.
map::PartRoute route(std::string key, map::PartSound sound, std::optional<std::uint8_t> score,
                     std::optional<std::uint8_t> wired) {
    map::PartRoute r;
    r.voice_key = key;
    r.name = key;
    r.sound = std::move(sound);
    r.score_channel = score;
    r.wired_channel = wired;
    return r;
}

TEST(ScoreEditWiring, AnAddedGeneralMidiPartReportsTheChannelTheRoutingSettledOn) {
    map::PartMap before;
    before.parts = {route("Fl", map::sound::GeneralMidi{}, 1, 1)};
    map::PartMap after = before;
    after.parts.push_back(route("Cl", map::sound::GeneralMidi{}, std::nullopt, 2));
    const auto diff = PendingScoreEditDiff::make(7, before, after, 12, std::chrono::steady_clock::now());
    // The edited map said channel 2, but the difference clears it for the added part so that a
    // provisional channel is not reported.
    EXPECT_FALSE(diff.after.parts[1].wired_channel.has_value());

    map::PartMap live = after;
    // The live map's channel 5 is the one that must appear in the text.
    live.parts[1].wired_channel = 5;
    const auto effects = diff.effects(live);
    ASSERT_EQ(effects.size(), 1U);
    EXPECT_EQ(effects[0].text_in(Lang::English), "Added Cl (GM · Ch 5)");
    // A part the live map no longer plays as General MIDI keeps the cleared channel.
    live.parts[1].sound = map::sound::Dedicated{"Pianoteq 8", "VST3"};
    EXPECT_EQ(diff.effects(live)[0].text_in(Lang::English), "Added Cl (GM · Ch –)");
    // An edit that changes no routing has no effects.
    EXPECT_TRUE(PendingScoreEditDiff::make(7, before, before, 12, {}).effects(before).empty());
}

TEST(ScoreEditWiring, WiringOutcomesAreTranscriptRowsAndNotesForTheModel) {
    // A rejected proposal yields a note telling the model not to repeat it, and it does not count
    // as resolving.
    const VovidarOutcome rejected = outcome::Wiring{WiringOutcome{outcome_kind::Rejected{}}};
    EXPECT_EQ(outcome_note(rejected, 0),
              "the user rejected your wiring proposal; the wiring is unchanged — do not propose it again unless they "
              "ask.");
    EXPECT_FALSE(is_resolving(rejected));
}

}  // namespace
}  // namespace quova_app_assistant
