// Bank wiring of real tunes: the parts come from compiled ABC, plans are applied to the shell as the
// application applies them, and the racks follow the voices across edits of the score.
#include <gtest/gtest.h>

#include "quova/app/banks/template_capture.h"
#include "quova/app/banks/template_preview.h"
#include "quova/app/racks/reattachment.h"
#include "quova/app/racks/voice_keys_fixture.h"
#include "quova/app/shell/rack_draft_apply.h"
#include "quova/app/wiring/group_preview.h"
#include "quova/app/wiring/planner.h"
#include "quova/source/orvik.h"

namespace {

namespace racks = quova_app_racks;
namespace shell = quova_app_shell;
using namespace quova_app_wiring;
constexpr Lang kEn = Lang::English;

// Gives every voice the same two bars of four quarter notes, so the parts differ only by voice
// name. For Flute it adds the line V:Flute and then CDEF|GABc|.
std::string tune(const std::vector<std::string>& voices) {
    std::string abc = "X:1\nT:Ensemble\nM:4/4\nL:1/4\nK:C\n";
    for (const auto& voice : voices)
        abc += "V:" + voice + "\nCDEF|GABc|\n";
    return abc;
}

/// A document of the tune's parts, each named by its voice.
struct Score {
    // The shell holds the racks and generations, while keys and parts describe the tune loaded
    // last. Part indices in the racks refer to positions in these lists.
    shell::ShellState shell;
    racks::voice_keys::KeyList keys;
    std::vector<WiringPart> parts;

    explicit Score(const std::vector<std::string>& voices) { load(voices); }
    // Replaces the parts but leaves the racks alone. After a reload their members still carry the
    // old part indices, until a test reconciles them by voice key. Both part lists are filled in
    // the same order, so one index names the same part in each; a voice without a key gets an
    // empty name.
    void load(const std::vector<std::string>& voices) {
        keys = quova_app_racks_tests::keys_of(tune(voices));
        parts.clear();
        shell.parts.clear();
        for (const auto& key : keys) {
            parts.push_back({key.value_or(""), std::nullopt, std::nullopt});
            shell::PartRow row;
            row.name = key.value_or("");
            row.voice_key = key;
            shell.parts.push_back(row);
        }
    }
    // Built from the shell's current racks and generations at each call, so take a new one after
    // applying a plan.
    [[nodiscard]] WiringState state() const {
        return {
            parts, {}, *shell.racks, *shell.parked_racks, false, shell.routing_generation, shell.part_remap_generation};
    }
    /// Plans the op against the document as it is now and applies the plan, as the application does.
    PlanResult apply(const WiringOp& op) {
        // A refused op returns here, before the shell is touched, which lets a test provoke a
        // refusal and carry on with the same document.
        auto planned = plan(kEn, state(), {}, op);
        if (!planned)
            return planned;
        auto applied =
            shell::apply_rack_draft(shell, planned->apply.draft, planned->apply.runtime, planned->apply.catalog);
        // A plan that the shell rejects is recorded as a test failure, but the caller still gets
        // the plan back.
        EXPECT_TRUE(applied.has_value()) << (applied ? "" : applied.error().message());
        return planned;
    }
    // Looks through the active racks only, so a part in a parked bank has no channel here. The
    // stored channel is zero-based and the result is 1 to 16: a stored 0 comes back as 1. The
    // member found must have an explicit route, or std::get throws.
    [[nodiscard]] std::optional<std::uint8_t> channel_of(std::size_t part) const {
        for (const auto& rack : *shell.racks)
            for (const auto& m : rack.members)
                if (m.part_index == part)
                    return static_cast<std::uint8_t>(std::get<racks::RackMidiRoute::Explicit>(m.midi.value).channel +
                                                     1);
        return std::nullopt;
    }
};

const NewBankPlugin kOrchestra{"/plugins/Orchestra.vst3", "0123456789ABCDEF0123456789ABCDEF", "Orchestra",
                               racks::BankAdmission::Curated};

TEST(ScoreWiring, SwappedVoicesKeepTheirChannels) {
    Score score({"Flute", "Oboe", "Horn"});
    ASSERT_TRUE(score.apply(op::Group{{0, 1, 2}, {BankTarget::New{kOrchestra}}}).has_value());
    EXPECT_EQ(score.channel_of(0), 1);
    EXPECT_EQ(score.channel_of(1), 2);

    // Copied before load overwrites score.keys, because the reconciliation needs the old and the
    // new order side by side.
    const auto old_keys = score.keys;
    score.load({"Oboe", "Flute", "Horn"});
    // The shell shares its rack lists as const, so the change is made on copies and a new list is
    // put in place afterwards.
    auto active = *score.shell.racks;
    auto parked = *score.shell.parked_racks;
    (void)racks::stamp_voice_keys(active, old_keys);
    // Must follow the stamping with the old keys, which ties the members to voices rather than
    // positions. Flute had part 0 and channel 1; after the reload it is part 1 and still has
    // channel 1.
    ASSERT_TRUE(racks::reconcile_by_voice_key(active, parked, old_keys, score.keys));
    score.shell.racks = std::make_shared<const shell::RackList>(active);
    EXPECT_EQ(score.channel_of(0), 2);  // Oboe
    EXPECT_EQ(score.channel_of(1), 1);  // Flute

    // Swapping them back inside the bank exchanges the channels again.
    ASSERT_TRUE(score.apply(op::Swap{0, 1}).has_value());
    EXPECT_EQ(score.channel_of(0), 1);
}

TEST(ScoreWiring, TwentyPartsBecomeTwoBankInstances) {
    std::vector<std::string> voices;
    for (int i = 1; i <= 20; ++i)
        voices.push_back("P" + std::to_string(i));
    Score score(voices);
    std::vector<std::size_t> all(20);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    // The preview is worked out once, against the score before any bank exists. Its ops are then
    // applied in order, and apply plans each against the document left by the one before.
    const GroupPreview preview = group_preview(kEn, score.state(), {}, all, {BankTarget::New{kOrchestra}});
    ASSERT_EQ(preview.chunks.size(), 2u);
    for (const auto& op : preview.ops())
        ASSERT_TRUE(score.apply(op).has_value());
    ASSERT_EQ(score.shell.racks->size(), 2u);
    // A bank holds one part for each of the sixteen MIDI channels, so twenty parts split into 16
    // and 4.
    EXPECT_EQ((*score.shell.racks)[0].members.size(), 16u);
    EXPECT_EQ((*score.shell.racks)[1].members.size(), 4u);
    EXPECT_EQ((*score.shell.racks)[1].bank->number, 2);
    // Part 19 is the fourth in the second bank: 19 - 16 = 3 counted from zero, which is channel 4.
    EXPECT_EQ(score.channel_of(19), 4);
}

TEST(ScoreWiring, RefusalsFollowTheDocument) {
    Score score({"Flute", "Oboe"});
    ASSERT_TRUE(score.apply(op::Group{{0, 1}, {BankTarget::New{kOrchestra}}}).has_value());
    // Reads the error directly, so pass only ops that must be refused. An accepted op would also
    // have changed the shell already.
    const auto refusal = [&](const WiringOp& op) { return score.apply(op).error().message_in(kEn); };
    // The op takes channels as 1 to 16. Grouping gave Flute channel 1 and Oboe channel 2, hence
    // the clash.
    EXPECT_EQ(refusal(op::SetChannel{0, 2}), "Ch 2 is used by Oboe");
    EXPECT_EQ(refusal(op::Assign{{BankTarget::New{kOrchestra}}, 1, std::nullopt}), "Remove Oboe from Bank 1 first");
    EXPECT_EQ(refusal(op::Remove{5}), "This part is no longer in the score.");
    // This removal is accepted and leaves Flute alone in the bank, which the last refusal depends
    // on.
    ASSERT_TRUE(score.apply(op::Remove{1}).has_value());
    EXPECT_EQ(refusal(op::Remove{0}), "Last part of Bank 1 — its Orchestra state would be lost");
}

TEST(ScoreWiring, ABankThatAlreadySharesAChannelBlocksNoOtherEdit) {
    Score score({"Flute", "Oboe", "Horn", "Tuba"});
    ASSERT_TRUE(score.apply(op::Group{{0, 1}, {BankTarget::New{kOrchestra}}}).has_value());
    // A session opened with a bank whose two members share channel 1.
    auto racks_as_read = *score.shell.racks;
    // Written straight into a copy of the racks, since the planner refuses a channel that another
    // member uses. The stored 0 is channel 1, which Flute already has.
    racks_as_read[0].members[1].midi.value = racks::RackMidiRoute::Explicit{0};
    score.shell.racks = std::make_shared<const shell::RackList>(racks_as_read);

    // Grouping the other two parts must pass although the first bank still has its clash.
    ASSERT_TRUE(score.apply(op::Group{{2, 3}, {BankTarget::New{kOrchestra}}}).has_value());
    EXPECT_EQ(score.shell.racks->size(), 2u);
    // Tuba is second in the new bank and gets channel 2; channels are counted separately in each
    // bank.
    EXPECT_EQ(score.channel_of(3), 2);
    // The faulty bank itself can still be mended.
    ASSERT_TRUE(score.apply(op::SetChannel{1, 5}).has_value());
    EXPECT_EQ(score.channel_of(1), 5);
}

TEST(ScoreWiring, ATemplateCarriesABankIntoAnotherScore) {
    Score first({"Flute", "Oboe", "Horn"});
    ASSERT_TRUE(first.apply(op::Group{{0, 1, 2}, {BankTarget::New{kOrchestra}}}).has_value());
    // Labelled before the capture, so that the label becomes part of the template.
    ASSERT_TRUE(first.apply(op::SetLabel{"Solo flute", 0}).has_value());
    const auto captured =
        quova_app_banks::template_from_bank(kEn, first.state(), {}, first.shell.racks->front(), "Winds", false, false);
    ASSERT_TRUE(captured.has_value());

    // Flute and Horn occur in both scores, at other positions. Oboe is missing here and Tuba is
    // new, so matching by index would give wrong channels.
    Score second({"Horn", "Tuba", "Flute"});
    const auto shown =
        quova_app_banks::preview(kEn, second.state(), {}, kOrchestra, captured->bank_template, std::nullopt);
    ASSERT_EQ(shown.lines.size(), 2u);
    // The change set is asked for with the generations of the same document the preview was made
    // from.
    const auto change =
        shown.change_set_at(second.shell.routing_generation, second.shell.part_remap_generation, std::nullopt);
    ASSERT_TRUE(change.has_value());
    ASSERT_TRUE(second.apply(change->ops.front()).has_value());
    EXPECT_EQ(second.channel_of(2), 1);  // Flute keeps the template's channel
    // Horn was third in the first bank and keeps channel 3, although no Oboe is here to use
    // channel 2.
    EXPECT_EQ(second.channel_of(0), 3);  // Horn
    // Tuba has no place in the template and stays outside the bank.
    EXPECT_EQ(second.channel_of(1), std::nullopt);
    // The label has to follow the Flute voice to its new index 2, not stay with index 0, where it
    // was set.
    for (const auto& m : second.shell.racks->front().members) {
        if (m.part_index == 2) {
            EXPECT_EQ(m.instrument_label, "Solo flute");
        }
    }
}

}  // namespace
