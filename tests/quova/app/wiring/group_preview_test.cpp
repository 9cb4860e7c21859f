/*
 * Checks how a chosen set of parts is divided over bank instances of sixteen channels, and how
 * groups and templates are then planned. group_preview works out the chunks, labels and skipped
 * parts without changing the document, and its ops feed plan one at a time. The remaining tests
 * cover the notice for ops that were given up, the limits on plug-in state and the wording of
 * labels and sizes. Documents come from the shared fixture, where each optional number is a part's
 * score channel.
 */
#include "quova/app/wiring/group_preview.h"

#include <gtest/gtest.h>

#include <numeric>

#include "quova/app/wiring/bank_labels.h"
#include "quova/app/wiring/state_size.h"
#include "wiring_fixture.h"

namespace {

using namespace quova_app_wiring_tests;
using Kind = WiringRefusal::Kind;

TEST(GroupPreview, TwentyPartsNeedTwoInstances) {
    const Doc doc = Doc::with_parts(std::vector<std::optional<std::uint8_t>>(20, std::nullopt));
    std::vector<std::size_t> all(20);
    std::iota(all.begin(), all.end(), 0);
    const GroupPreview preview = group_preview(kEn, doc.state(), {}, all, {BankTarget::New{orchestra()}});
    ASSERT_EQ(preview.chunks.size(), 2u);
    EXPECT_EQ(preview.chunks[0].channels.size(), 16u);
    EXPECT_EQ(preview.chunks[1].channels.size(), 4u);
    EXPECT_EQ(preview.split_summary(kEn), "20 parts need 2 instances: Bank 1 (Ch 1–16), Bank 2 (Ch 1–4)");
    // Lines are indexed by part across the chunks, so index 16 is the seventeenth part and the
    // first one in the second bank.
    EXPECT_EQ(preview.lines[16].text(kEn), "P16 → Bank 2 · Ch 1");
}

TEST(GroupPreview, ExistingBankFillsItsFreeChannelsFirst) {
    Doc doc = Doc::with_parts(std::vector<std::optional<std::uint8_t>>(20, std::nullopt));
    std::vector<RackMemberRoute> members;
    // Parts 0 to 10 take channels 1 to 11, which leaves five channels free. Of the eight parts
    // asked for, part 0 is a member already and is skipped; five of the other seven fill Bank 1
    // and two go on to Bank 2.
    for (std::uint8_t c = 1; c <= 11; ++c)
        members.push_back(member(c - 1u, c, c - 1u));
    doc.racks = {bank(1, 1, members)};
    const GroupPreview preview =
        group_preview(kEn, doc.state(), {}, {0, 11, 12, 13, 14, 15, 16, 17}, {BankTarget::Existing{1}});
    ASSERT_EQ(preview.chunks.size(), 2u);
    EXPECT_EQ(preview.chunks[0].label, "Bank 1");
    EXPECT_EQ(preview.chunks[0].channels, (std::vector<std::uint8_t>{12, 13, 14, 15, 16}));
    EXPECT_EQ(preview.chunks[1].label, "Bank 2");
    ASSERT_EQ(preview.skipped.size(), 1u);
    EXPECT_EQ(preview.skipped[0].second, "Already in Bank 1");
}

TEST(GroupPreview, AFullBankGivesNoEmptyChunk) {
    Doc doc = Doc::with_parts(std::vector<std::optional<std::uint8_t>>(18, std::nullopt));
    std::vector<RackMemberRoute> members;
    for (std::uint8_t c = 1; c <= 16; ++c)
        members.push_back(member(c - 1u, c, c - 1u));
    doc.racks = {bank(1, 1, members)};
    // The target has no free channel, so both parts go to a new bank. A chunk without channels for
    // Bank 1 would turn into an op that plan refuses.
    const GroupPreview preview = group_preview(kEn, doc.state(), {}, {16, 17}, {BankTarget::Existing{1}});
    ASSERT_EQ(preview.chunks.size(), 1u);
    EXPECT_EQ(preview.chunks[0].label, "Bank 2");
    EXPECT_EQ(preview.chunks[0].channels, (std::vector<std::uint8_t>{1, 2}));
    // The one chunk plans: nothing is refused and abandoned.
    EXPECT_TRUE(plan(kEn, doc.state(), {}, preview.ops()[0]).has_value());
}

TEST(GroupPreview, ChunksPlanOneAfterAnother) {
    const Doc doc = Doc::with_parts({3, 3, std::nullopt});
    // The choice is out of order and names part 1 twice; the preview works in part order and
    // counts it once. Part 0 gets its score channel 3, part 1 wants 3 as well and gets 1, and part
    // 2, which has no wish, gets 2.
    const GroupPreview preview = group_preview(kEn, doc.state(), {}, {2, 1, 0, 1}, {BankTarget::New{orchestra()}});
    ASSERT_EQ(preview.chunks.size(), 1u);
    EXPECT_EQ(preview.chunks[0].channels, (std::vector<std::uint8_t>{3, 1, 2}));
    // One instance is enough, so there is no split to describe.
    EXPECT_EQ(preview.split_summary(kEn), std::nullopt);
    const auto p = plan(kEn, doc.state(), {}, preview.ops()[0]);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->part_name, "3 parts");
    EXPECT_EQ(p->part_names, (std::vector<std::string>{"P0", "P1", "P2"}));
    EXPECT_EQ(p->apply.draft.members.size(), 3u);
}

TEST(GroupPlanning, RefusalsOfAGroup) {
    Doc doc = Doc::with_parts(std::vector<std::optional<std::uint8_t>>(17, std::nullopt));
    doc.frozen = std::vector<bool>(17, false);
    std::vector<std::size_t> seventeen(17);
    std::iota(seventeen.begin(), seventeen.end(), 0);
    const BankTarget fresh{BankTarget::New{orchestra()}};
    EXPECT_EQ(plan(kEn, doc.state(), {}, op::Group{{}, fresh}).error().kind, Kind::NoPartsChosen);
    // A single Group op is not split by plan. Seventeen parts exceed one bank and are refused
    // whole; the division belongs to group_preview.
    EXPECT_EQ(plan(kEn, doc.state(), {}, op::Group{seventeen, fresh}).error().message_in(kEn),
              "New bank is full (16 of 16) — New instance of Orchestra");
    // One frozen part is enough to refuse the group, even though part 5 beside it is free.
    doc.frozen[4] = true;
    EXPECT_EQ(plan(kEn, doc.state(), {}, op::Group{{4, 5}, fresh}).error().kind, Kind::PartFrozen);
}

TEST(GroupPlanning, RemainingOpsAreNamedInTheNotice) {
    const Doc doc = Doc::with_parts({std::nullopt, std::nullopt, std::nullopt});
    const BankTarget fresh{BankTarget::New{orchestra()}};
    // The same two parts are left out in both cases. The count in the notice follows the number of
    // ops, not of parts, and sets singular or plural.
    const std::vector<WiringOp> one{op::Group{{1, 2}, fresh}};
    EXPECT_EQ(abandoned_group_notice(kEn, doc.state(), one), "1 more bank instance was not created; left out: P1, P2.");
    const std::vector<WiringOp> two{op::Group{{1}, fresh}, op::Group{{2}, fresh}};
    EXPECT_EQ(abandoned_group_notice(kEn, doc.state(), two),
              "2 more bank instances were not created; left out: P1, P2.");
}

TEST(TemplatePlanning, BuildsTheBankTheTemplateDescribes) {
    Doc doc = Doc::with_parts({std::nullopt, std::nullopt, std::nullopt});
    doc.racks = {dedicated(4, 1)};
    auto apply = std::make_shared<TemplateApply>();
    apply->template_id = "tpl-1";
    apply->plugin = orchestra();
    apply->bank_name = "  Winds ";
    // Each assignment holds a label, an output bus, a part and a channel. Both ask for bus 3 and
    // are listed against channel order, which makes the order of handling visible: channel 2 comes
    // first and keeps the bus, and channel 5 has to move on to bus 4.
    apply->assignments = {{"Oboe", 3, 1, 5}, {std::nullopt, 3, 0, 2}};
    const auto p = plan(kEn, doc.state(), {orchestra_row(8)}, op::ApplyTemplate{apply});
    ASSERT_TRUE(p.has_value()) << p.error().message_in(kEn);
    EXPECT_EQ(p->part_names, (std::vector<std::string>{"P0", "P1"}));  // channel order
    EXPECT_EQ(p->replaces_dedicated, "P1 · Piano");
    const auto& draft = p->apply.draft;
    // The name is trimmed before it is stored.
    EXPECT_EQ(draft.bank->name, "Winds");
    EXPECT_EQ(draft.bank->template_name, "tpl-1");
    ASSERT_EQ(draft.members.size(), 2u);
    EXPECT_EQ(draft.members[0].output, RackMemberOutput{RackMemberOutput::Bus{3}});
    EXPECT_EQ(draft.members[1].output, RackMemberOutput{RackMemberOutput::Bus{4}});  // bus 3 went to channel 2
    EXPECT_EQ(draft.members[1].instrument_label, "Oboe");

    // Two parts on one channel are refused, naming the part that came first. The op shares this
    // object by pointer, so the new assignments reach the op built below.
    apply->assignments = {{std::nullopt, std::nullopt, 0, 2}, {std::nullopt, std::nullopt, 1, 2}};
    EXPECT_EQ(plan(kEn, doc.state(), {}, op::ApplyTemplate{apply}).error().message_in(kEn), "Ch 2 is used by P0");
}

TEST(TemplatePlanning, StateBudget) {
    Doc doc = Doc::with_parts({std::nullopt});
    const std::size_t parts[] = {0};
    // With no other state in the session, 65 MiB is refused on its own against a limit of 64.
    EXPECT_EQ(template_state_refusal(kEn, doc.state(), parts, 65 * kMiB)->message_in(kEn),
              "The template's loaded instruments (65.0 MB) don't fit this session's plug-in state budget (64.0 MB). "
              "Apply it without them.");
    InstrumentRack heavy = bank(1, 1, {});
    heavy.state = quova_app_racks::SharedPluginState(std::vector<std::uint8_t>(90 * kMiB));
    doc.parked = {heavy};
    // Parked banks count towards the session's total: 90 + 10 passes 96 and is refused, while 90 +
    // 6 reaches it exactly and fits.
    EXPECT_EQ(template_state_refusal(kEn, doc.state(), parts, 10 * kMiB)->second, "96.0 MB");
    EXPECT_EQ(template_state_refusal(kEn, doc.state(), parts, 6 * kMiB), std::nullopt);
}

TEST(BankLabels, NamesColoursAndSizes) {
    EXPECT_EQ(bank_label(kEn, 3, "  Strings "), "Strings (Bank 3)");
    EXPECT_EQ(bank_label(kEn, 3, " "), "Bank 3");
    EXPECT_EQ(general_midi_label(kEn, "   "), "General MIDI");
    EXPECT_EQ(general_midi_label(kEn, "Violin"), "General MIDI · Violin");
    // Colours repeat, so Bank 9 looks like Bank 1, and number 0 still gives a colour.
    EXPECT_EQ(bank_color(9), bank_color(1));
    EXPECT_EQ(bank_color(0), 0xFFE14Du);
    EXPECT_EQ(bank_color(8), 0xB9F18Cu);
    // The values sit on both sides of each change of unit. Kilobytes are cut, not rounded: 1048575
    // bytes are just short of 1024 KB and read 1023 KB. Megabytes carry one decimal.
    const std::vector<std::pair<std::uint64_t, const char*>> sizes{
        {1023, "1023 bytes"}, {1024, "1 KB"}, {1048575, "1023 KB"}, {1048576, "1.0 MB"}, {67108864, "64.0 MB"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(state_size(kEn, bytes), text);
}

}  // namespace
