/*
 * Checks the sentences that describe wiring to the user and to the model at three stages: a
 * proposed change, the effects found by comparing the part map before and after, and the final
 * outcome. The helpers build the inputs by hand, without a document or a planner, so the expected
 * strings depend on the wording code alone. The same effects feed both the transcript line and the
 * model's note, which differ in layout and in what they reveal.
 */
#include "quova/app/assistant/wiring_outcome.h"

#include <gtest/gtest.h>

namespace quova_app_assistant {
namespace {

namespace map = quova_app_racks_part_map;

// Part and bank stay the same from test to test, while the action and the two channels vary. An
// absent channel means that the part has none on that side of the change.
ProposedChange change(ProposedAction action, std::optional<std::uint8_t> before, std::optional<std::uint8_t> after) {
    ProposedChange c;
    c.voice_key = "Vla";
    c.part_name = "Viola";
    c.bank = BankLabel{"Kontakt 7", "Strings", 2, false};
    c.action = std::move(action);
    c.channel_before = before;
    c.channel_after = after;
    return c;
}

TEST(WiringLines, NameThePartTheBankAndTheChannels) {
    // Joining a bank names the product as well. Moving or leaving within a known bank leaves it
    // out.
    EXPECT_EQ(change({proposed::AssignBank{2, {}}}, {}, 4).line_in(Lang::English),
              "Viola → Strings (Bank 2) (Kontakt 7) · Ch 4");
    EXPECT_EQ(change({proposed::SetChannel{4}}, 3, 4).line_in(Lang::English), "Viola: Strings (Bank 2) Ch 3 → Ch 4");
    EXPECT_EQ(change({proposed::RemoveFromBank{}}, 3, {}).line_in(Lang::English),
              "Viola leaves Strings (Bank 2) and plays General MIDI; Ch 3 becomes free");
    auto last = change({proposed::RemoveFromBank{}}, 3, {});
    // A label of blanks counts as no label, so the text falls back to the bank number. When the
    // leaving part causes the bank to be parked, the ending says so instead of naming a freed
    // channel.
    last.bank.label = "  ";
    last.parked = true;
    EXPECT_EQ(last.line_in(Lang::English),
              "Viola leaves Bank 2 and plays General MIDI; Bank 2 is parked with its state");
    // Without a channel the line shows a dash rather than dropping the field.
    auto fresh = change({proposed::NewBank{"Kontakt 7", {}}}, {}, {});
    fresh.bank = BankLabel{"Kontakt 7", std::nullopt, 3, true};
    EXPECT_EQ(fresh.line_in(Lang::English), "Viola → new Bank 3 (Kontakt 7) · Ch –");
}

// The name is derived from the key, so key C appears as "C part" in the expected texts.
map::PartRoute route(std::string key, map::PartSound sound, std::optional<std::uint8_t> channel) {
    map::PartRoute r;
    r.voice_key = key;
    r.name = key + " part";
    r.sound = std::move(sound);
    r.wired_channel = channel;
    return r;
}

// The unplaced list holds voice keys of parts that are gone but whose place the bank still keeps.
map::BankSummary bank(std::uint16_t number, bool parked, std::vector<std::string> unplaced = {}) {
    map::BankSummary b;
    b.number = number;
    b.product = "Kontakt 7";
    b.parked = parked;
    b.unplaced = std::move(unplaced);
    return b;
}

TEST(WiringEffects, TellWhatChangedAndWhatBecameOfARemovedPartsSound) {
    const map::sound::Bank two{2, std::nullopt, "Kontakt 7"};
    map::PartMap before;
    // Each part stands for one case. A gains a channel where it had none, which is not reported,
    // and B moves from Ch 2 to Ch 3, which is. C to F disappear, each with a different fate for
    // its sound.
    before.parts = {route("A", map::sound::GeneralMidi{}, std::nullopt),
                    route("B", map::sound::GeneralMidi{}, 2),
                    route("C", two, 5),
                    route("D", two, 6),
                    route("E", map::sound::Bank{3, std::nullopt, "Kontakt 7"}, 1),
                    route("F", map::sound::Dedicated{"Pianoteq 8", "VST3"}, std::nullopt)};
    map::PartMap after;
    after.parts = {route("A", map::sound::GeneralMidi{}, 3), route("B", map::sound::GeneralMidi{}, 3),
                   route("G", two, 7)};
    // This summary decides what is said of removed parts: D is listed as unplaced, so Ch 6 stays
    // reserved, while C is not, so Ch 5 is free. Bank 3 is parked, which gives E its own text.
    after.banks = {bank(2, false, {"D"}), bank(3, true)};

    std::vector<std::string> texts;
    for (const auto& e : wiring_effects(before, after))
        texts.push_back(e.text_in(Lang::English));
    // The order is fixed: removals first, then changes, then additions.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Removed C part; Bank 2 Ch 5 is now free",
                         "Removed D part; Bank 2 keeps Ch 6 reserved for it",
                         "Removed E part; Bank 3 (Kontakt 7) is parked until it returns",
                         "Removed F part; its Pianoteq 8 is parked until it returns",
                         "B part: GM · Ch 2 → GM · Ch 3",
                         "Added G part (Bank 2 · Kontakt 7 · Ch 7)",
                     }));
}

TEST(WiringEffects, BeyondTwelveTheRestAreCounted) {
    map::PartMap before;
    map::PartMap after;
    // Thirteen additions exceed the limit of twelve lines. Eleven are shown and the twelfth line
    // counts the remaining 2, so the counting line is itself part of the limit.
    for (int i = 0; i < 13; ++i)
        after.parts.push_back(route("P" + std::to_string(i), map::sound::GeneralMidi{}, 1));
    const auto effects = wiring_effects(before, after);
    ASSERT_EQ(effects.size(), 12U);
    EXPECT_EQ(effects.back().text_in(Lang::English), "…and 2 more");
}

TEST(WiringOutcomes, GiveTheTranscriptLineAndTheModelsNote) {
    const std::vector<WiringEffect> effects{
        {effect::Added{"Viola", RouteLabel{sound_label::GeneralMidi{}, 4}}},
        {effect::Added{"Cello", RouteLabel{sound_label::Instrument{"Pianoteq 8"}, std::nullopt}}},
    };
    // The transcript puts effects on lines of their own, while the note for the model joins them
    // with semicolons in one sentence.
    const WiringOutcome applied{outcome_kind::Applied{effects}};
    EXPECT_EQ(applied.display_text_in(Lang::English),
              "Wiring applied:\nAdded Viola (GM · Ch 4)\nAdded Cello (Pianoteq 8 · Ch –)");
    EXPECT_EQ(applied.model_note(),
              "the user applied your wiring proposal: Added Viola (GM · Ch 4); Added Cello (Pianoteq 8 · Ch –).");

    // One of three changes was applied. The stated reason goes to the user, and the model gets a
    // general wording in its place.
    const auto partly = WiringOutcome::incomplete({effects[0]}, 1, 3, "Bank 2 is full.");
    EXPECT_EQ(partly.display_text_in(Lang::English),
              "Wiring only partly applied (1 of 3 changes): Bank 2 is full.\nAdded Viola (GM · Ch 4)");
    EXPECT_EQ(partly.model_note(),
              "only 1 of the 3 changes in your wiring proposal were applied; the rest was refused when its turn came. "
              "What changed: Added Viola (GM · Ch 4).");

    // With no change applied the note says so outright instead of reporting 0 of 2, and a general
    // reason stands in for the absent one.
    const auto none = WiringOutcome::incomplete({}, 0, 2, std::nullopt);
    EXPECT_EQ(none.model_note(),
              "your wiring proposal was NOT applied (the wiring change was refused when it was applied); the wiring is "
              "unchanged.");

    const auto changed =
        WiringOutcome::not_applied(ProposalError::of(ProposalError::Kind::WiringChanged), Lang::English);
    EXPECT_EQ(changed.display_text_in(Lang::English), "Wiring not applied: Wiring changed since this proposal.");
    // A rejection also tells the model not to repeat the proposal, which the other outcomes here
    // do not.
    EXPECT_EQ(WiringOutcome{outcome_kind::Rejected{}}.model_note(),
              "the user rejected your wiring proposal; the wiring is unchanged — do not propose it again unless they "
              "ask.");
}

}  // namespace
}  // namespace quova_app_assistant
