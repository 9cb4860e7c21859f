/*
 * Checks the English wording shown for wiring changes, rack notices, output buses and identity
 * labels. The confirmation cases start from one fully filled request and vary a few plan fields,
 * so each expected sentence shows which fields the text depends on. The label cases build small
 * racks or a small document and compare whole strings, so a change of punctuation or spacing fails
 * them too.
 */
#include "quova/app/wiring/rack_ui_text.h"

#include <gtest/gtest.h>

#include "wiring_fixture.h"

namespace {

using namespace quova_app_wiring_tests;

// Fills in the fields for leaving and for joining together, so the text has to choose between
// them. The op stays Remove in all cases: the wording follows plan.leave and the other plan
// fields, not the op.
WiringRequest leaving(std::optional<BankLeave> leave) {
    WiringRequest request{{}, std::nullopt, op::Remove{0}, false};
    request.plan.part_name = "Flute";
    request.plan.bank_label = "Winds (Bank 2)";
    request.plan.product = "Orchestra";
    request.plan.freed_channel = 4;
    request.plan.channel = 5;
    request.plan.replaces_dedicated = "Piano";
    request.plan.leave = leave;
    return request;
}

TEST(WiringConfirmationText, EachKindOfChangeAsksItsQuestion) {
    const auto parked = wiring_confirmation_text(kEn, leaving(BankLeave::Parked), std::nullopt);
    EXPECT_EQ(parked.title, "Remove from Winds (Bank 2)");
    EXPECT_EQ(parked.body,
              "Flute leaves Winds (Bank 2); Ch 4 becomes free. It plays General MIDI. Winds (Bank 2) has no other "
              "parts in the score, so it is parked with its Orchestra state.");
    EXPECT_FALSE(parked.emphasis);

    WiringRequest replace = leaving(BankLeave::Stays);
    // The bank stays, so no parking sentence appears, and the new sound takes the place of the
    // General MIDI sentence.
    replace.replace_sound = true;
    const auto replaced = wiring_confirmation_text(kEn, replace, "Grand");
    EXPECT_EQ(replaced.title, "Replace sound");
    EXPECT_EQ(replaced.body,
              "Flute leaves Winds (Bank 2); Ch 4 becomes free. Then Grand is assigned as a dedicated "
              "instrument.");

    WiringRequest deleted = leaving(BankLeave::Deleted);
    const auto alone = wiring_confirmation_text(kEn, deleted, std::nullopt);
    EXPECT_EQ(alone.body, "Winds (Bank 2) and its Orchestra state (the instruments loaded in it) are deleted.");
    EXPECT_TRUE(alone.emphasis);
    // With part names listed, a closing sentence tells which parts fall back to General MIDI; the
    // empty list above gave none.
    deleted.plan.part_names = {"Flute", "Oboe"};
    EXPECT_TRUE(
        wiring_confirmation_text(kEn, deleted, std::nullopt).body.ends_with(" Flute, Oboe will play General MIDI."));

    // Without a leave value the same request reads as a join, and the text uses channel 5 rather
    // than the freed channel 4.
    const auto joins = wiring_confirmation_text(kEn, leaving(std::nullopt), std::nullopt);
    EXPECT_EQ(joins.body,
              "Flute joins Winds (Bank 2) on Ch 5. This replaces Piano (dedicated) and its current settings.");

    WiringRequest shared = leaving(std::nullopt);
    shared.plan.shared_output = "Main";
    EXPECT_EQ(wiring_confirmation_text(kEn, shared, std::nullopt).button, "Use shared output");
}

TEST(RackUiText, NoticesChoicesAndChannels) {
    EXPECT_EQ(rack_notice_text(kEn, notice::Retained{7}),
              "Routing was retained. Retry after the conflicting operation finishes.");
    EXPECT_EQ(rack_notice_text(kEn, notice::Applied{}), "Rack routing applied.");
    // A name of spaces counts as no name, so the label falls back to the bus number. Bus index 2
    // is shown as 3.
    EXPECT_EQ((OutputBusChoice{"   ", 2, std::nullopt}.label(kEn)), "Bus 3");
    EXPECT_EQ((OutputBusChoice{" Strings ", 2, std::nullopt}.option_label(kEn)), "3 · Strings");

    quova_app_racks::RackDraft draft;
    // Takes all sixteen channels, so that none is free until a member is erased.
    for (std::uint8_t c = 1; c <= 16; ++c)
        draft.members.push_back(member(c, c, 0));
    // This member keeps its default MIDI route and so claims no channel of its own.
    RackMemberRoute keeps;
    keeps.part_index = 40;
    draft.members.push_back(keeps);
    EXPECT_EQ(next_available_channel(draft), std::nullopt);
    draft.members.erase(draft.members.begin() + 2);
    // Erasing the third member frees channel 3, and the result is its zero-based form, 2.
    EXPECT_EQ(next_available_channel(draft), 2);
    EXPECT_EQ(runtime_layout_evidence(RackRuntimeUiSnapshot{}), std::nullopt);
}

TEST(RackUiText, TheRackThatPlaysAPart) {
    Doc doc = Doc::with_parts({1, 2, 3});
    // Part 0 plays in a bank, part 1 in a dedicated rack and part 2 in none. The plug-in label
    // appears only for the bank.
    doc.racks = {bank(7, 1, {member(0, 1, 0)}), dedicated(8, 1)};
    EXPECT_EQ(rack_plugin_label(doc.state(), 0, {}), "Rack 7 · 0123456789ABCDEF0123456789ABCDEF · VST3");
    EXPECT_EQ(rack_plugin_label(doc.state(), 1, {}), std::nullopt);
    EXPECT_EQ(rack_plugin_label(doc.state(), 2, {}), std::nullopt);

    quova_app_racks::RackInstrumentIdentity identity;
    // A default identity has nothing verified, so the bank part reads Unknown, while the dedicated
    // part shows the label passed in.
    EXPECT_EQ(rack_instrument_identity_status_label(doc.state(), 0, std::nullopt, &identity), "Unknown");
    EXPECT_EQ(rack_instrument_identity_status_label(doc.state(), 1, "Preset: Warm", &identity), "Preset: Warm");
    EXPECT_EQ(rack_instrument_identity_status_label(doc.state(), 2, std::nullopt, &identity), std::nullopt);
    auto rows = std::make_shared<std::vector<quova_app_racks::LoadedInstrumentIdentity>>();
    rows->push_back({"Strings", "Upper", 0, 0, 0, 0, quova_app_racks::IdentityProvenance::UnitInfo});
    rows->push_back({"Bass", std::nullopt, 1, 0, 0, 0, quova_app_racks::IdentityProvenance::UnitInfo});
    identity.status = quova_app_racks::identity_status::Verified{rows};
    // Verified rows win over the label passed in. A row with a unit is written as unit, colon,
    // name; a row without one gives its name alone.
    EXPECT_EQ(rack_instrument_identity_status_label(doc.state(), 0, "ignored", &identity),
              "Verified · Upper: Strings · Bass");
}

}  // namespace
