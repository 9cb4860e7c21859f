// Rack routing changes refused in their order with their notices, outcomes handed to the dialog or to the wiring,
// and a part's own instrument changed or refused for a shared rack.
#include <gtest/gtest.h>

#include "quova/app/control/plugins/rack_edit.h"
#include "quova/app/racks/voices/voice_manager.h"
#include "quova/app/shell/part_instruments.h"

namespace quova_app_control_plugins {
namespace {

namespace racks = quova_app_racks;
namespace outcome = quova_app_wiring::outcome;

// The path is built from the length of the uid: "LEAD" gives /plugins/4.vst3 and "PIANO"
// /plugins/5.vst3. Uids of equal length would share a path.
racks::PartInstrument instrument(std::string uid) {
    return {std::move(uid), "/plugins/" + std::to_string(uid.size()) + ".vst3", {}, nullptr};
}

// A shell with three parts and everything a rack edit touches, but with no working plug-in host:
// each attempt to open a worker fails, and context() passes null for the audio. An edit that
// passes all earlier checks is therefore still refused in the end.
struct Fixture {
    quova_app_shell::ShellState shell;
    RackEditState state;
    quova_app_racks_voices::VoiceManager voices{quova_app_racks_voices::WorkerOpeners{
        [](const quova_app_racks_voices::VoiceOpenRequest&)
            -> base::Result<quova_app_racks_voices::OpenedWorker, std::string> { return base::fail("no workers"); },
        {}}};
    quova_app_racks_manager::RackManager rack_manager;
    NoEditorSessions editor;
    std::optional<std::string> notice;
    std::uint64_t notices_told = 0;
    int abandoned = 0;

    Fixture() { shell.parts.resize(3); }
    RackEditContext context() {
        RackEditContext c{shell, state, voices, rack_manager, nullptr, editor, notice};
        c.abandon_wiring_queue = [this] { ++abandoned; };
        // The address of the counter is passed, so notices told through any context made here add
        // up in the fixture.
        c.file_notice_told = &notices_told;
        return c;
    }
    /// A draft of a new rack of two members, made against the document as it is.
    RackDraftApplyRequest new_rack(bool valid = true) {
        auto draft = racks::RackDraft::create(
            quova_app_shell::rack_document_view(shell),
            {"/plugins/Bank.vst3", racks::RackClassRef::explicit_text("0123456789ABCDEF0123456789ABCDEF"), {}});
        if (valid) {
            draft = racks::reduce(std::move(draft), racks::edit::SetMemberRoute{0, 0, 0, 1})->draft;
            draft = racks::reduce(std::move(draft), racks::edit::SetMemberRoute{1, 0, 1, 2})->draft;
        }
        return {std::move(draft), {}, {}};
    }
    // Gives 255 when there is no outcome or one of another kind, so a comparison with an expected
    // reason fails instead of reading the wrong alternative.
    std::uint8_t retained_reason() const {
        const auto* retained = state.outcome ? std::get_if<outcome::Retained>(&*state.outcome) : nullptr;
        return retained ? retained->reason : 255;
    }
};

// The order matters as much as the reasons. The first two cases use an invalid draft on purpose:
// if validation ran first, they would report InvalidDraft and not the busy state.
TEST(RackEdit, RefusalsComeInTheirOrderWithTheirNotices) {
    struct Case {
        const char* name;
        std::function<void(Fixture&, RackEditContext&)> arrange;
        bool valid;
        RackEditRefusal reason;
        std::string_view notice;
    };
    const std::vector<Case> cases{
        {"a pending edit refuses even an invalid draft",
         [](Fixture& f, RackEditContext&) { f.state.pending = PendingRackEdit{}; }, false,
         RackEditRefusal::AlreadyPending, kEditAlreadyPending},
        {"busy work comes before validation", [](Fixture&, RackEditContext& c) { c.work.export_running = true; }, false,
         RackEditRefusal::ExportBusy, kEditWaitsForDocumentWork},
        {"a save", [](Fixture&, RackEditContext& c) { c.work.save = true; }, true, RackEditRefusal::SaveBusy,
         kEditWaitsForDocumentWork},
        {"an audio rebuild", [](Fixture&, RackEditContext& c) { c.work.audio_refresh = true; }, true,
         RackEditRefusal::AudioRefreshBusy, kEditWaitsForDocumentWork},
        {"a new worker while playing", [](Fixture&, RackEditContext& c) { c.work.playing = true; }, true,
         RackEditRefusal::PlaybackRunning, kEditStopPlayback},
        {"routing changed since the draft", [](Fixture& f, RackEditContext&) { ++f.shell.routing_generation; }, true,
         RackEditRefusal::RoutingChanged, kEditRoutingChanged},
        {"a freeze runs", [](Fixture&, RackEditContext& c) { c.work.freeze = true; }, true, RackEditRefusal::FreezeBusy,
         kEditWaitsForEditorOrRender},
        {"a freeze restore runs", [](Fixture&, RackEditContext& c) { c.work.freeze_restore = true; }, true,
         RackEditRefusal::FreezeRestoreBusy, kEditWaitsForEditorOrRender},
        {"no audio to hand the workers to", [](Fixture&, RackEditContext&) {}, true,
         RackEditRefusal::RackManagerRefused, kEditWaitsForEditorOrRender},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Made before arrange runs, so that the routing case can raise the generation afterwards
        // and leave this draft behind the document.
        auto request = f.new_rack(c.valid);
        // A case may change the shell state or the work flags held in the context, so the context
        // must exist before it is arranged.
        auto context = f.context();
        c.arrange(f, context);
        begin_rack_edit(context, std::move(request));
        // The outcome stores its reason as a plain byte, hence the cast. It must be Retained,
        // because a refused request has to go back to the dialog and not be lost.
        EXPECT_EQ(f.retained_reason(), static_cast<std::uint8_t>(c.reason)) << c.name;
        EXPECT_EQ(f.notice, std::string(c.notice)) << c.name;
        // Told as news, so that the status bar shows it even when the notice already said the same.
        EXPECT_EQ(f.notices_told, 1U) << c.name;
    }
}

TEST(RackEdit, AnInvalidDraftNamesItsFirstFault) {
    Fixture f;
    auto context = f.context();
    begin_rack_edit(context, f.new_rack(false));
    EXPECT_EQ(f.retained_reason(), static_cast<std::uint8_t>(RackEditRefusal::InvalidDraft));
    ASSERT_TRUE(f.notice);
    // rfind with position 0 matches only at the start, so the test fixes the prefix and leaves the
    // wording of the fault itself open.
    EXPECT_EQ(f.notice->rfind("Rack routing was not applied: ", 0), 0u) << *f.notice;
    const auto& retained = std::get<outcome::Retained>(*f.state.outcome);
    EXPECT_TRUE(retained.request.draft.members.empty()) << "the dialog gets the exact draft back";
}

// The held assignment is part of a wiring queue waiting for this edit. Once the edit is refused
// the queue cannot go on, so it is abandoned, and the instrument moves from the held slot to the
// retained one.
TEST(RackEdit, ARefusalWithAHeldAssignmentAbandonsTheWiringAndKeepsTheInstrumentForLater) {
    Fixture f;
    // An older notice is set first to show that the refusal replaces it and does not add to it.
    f.notice = "Saved.";
    f.state.held_wiring_assignment = RackPendingAssignment{2, instrument("LEAD")};
    auto context = f.context();
    context.work.export_running = true;
    begin_rack_edit(context, f.new_rack());
    EXPECT_EQ(f.abandoned, 1);
    // Must be empty, or a later edit would treat the same assignment as its own and deliver it
    // twice.
    EXPECT_FALSE(f.state.held_wiring_assignment);
    ASSERT_TRUE(f.state.retained_assignment);
    EXPECT_EQ(f.state.retained_assignment->part_index, 2u);
    EXPECT_EQ(f.retained_reason(), static_cast<std::uint8_t>(RackEditRefusal::ExportBusy));
    // Both sentences share one notice, the reason first and the fate of the instrument after it.
    EXPECT_EQ(f.notice, std::string(kEditWaitsForDocumentWork) + "\n" + std::string(kAssignmentWaitsForRetainedChange));
}

TEST(RackEdit, AnAppliedChangeWithAHeldAssignmentGoesToTheWiringNotTheDialog) {
    Fixture f;
    auto context = f.context();
    // The assignment carries no instrument, which is a valid wish to clear the part; it is the
    // presence of the assignment that sends the result to the wiring.
    deliver_rack_edit_outcome(context, outcome::Applied{}, RackPendingAssignment{1, std::nullopt});
    EXPECT_FALSE(f.state.outcome);
    ASSERT_TRUE(f.state.wiring_follow_up);
    EXPECT_EQ(f.state.wiring_follow_up->part_index, 1u);
    EXPECT_EQ(f.abandoned, 0);

    // The same result without an assignment has no wiring to continue, so it ends up with the
    // dialog.
    deliver_rack_edit_outcome(context, outcome::Applied{}, std::nullopt);
    EXPECT_TRUE(f.state.outcome && std::holds_alternative<outcome::Applied>(*f.state.outcome));
}

TEST(RackEdit, APartsOwnInstrumentChangesButAPartOfASharedRackOnlyHearsWhy) {
    Fixture f;
    auto context = f.context();
    apply_track_plugin_assignment(context, {}, 0, instrument("PIANO"));
    ASSERT_EQ(f.shell.racks->size(), 1u);
    EXPECT_TRUE(is_dedicated(f.shell.racks->front()));
    // Taken after the first assignment, so the two calls that follow must leave it exactly as it
    // is; a needless step would count as a change of the racks.
    const auto generation = f.shell.rack_generation;
    apply_track_plugin_assignment(context, {}, 0, instrument("PIANO"));
    EXPECT_EQ(f.shell.rack_generation, generation) << "the same instrument again changes nothing";
    apply_track_plugin_assignment(context, {}, 2, std::nullopt);
    EXPECT_EQ(f.shell.rack_generation, generation) << "no instrument for a part without one changes nothing";

    auto bank = f.new_rack();
    // Installs a list with rack 7 alone, in place of part 0's dedicated rack. Its members come
    // from the draft, which gives part 1 a place in a shared rack.
    quova_app_shell::install_instrument_racks(
        f.shell,
        {racks::InstrumentRack{
            7, nullptr, bank.draft.plugin.path, bank.draft.plugin.uid, {}, bank.draft.members, {}, std::nullopt}});
    apply_track_plugin_assignment(context, {}, 1, instrument("LEAD"));
    EXPECT_EQ(f.notice, std::string(kPartInSharedRack));
    ASSERT_TRUE(f.state.outcome);
    // The outcome names the rack, the part and the wanted instrument, so the request can be taken
    // up again without asking the user for it.
    const auto& blocked = std::get<outcome::SharedRackBlocks>(*f.state.outcome);
    EXPECT_EQ(blocked.rack, 7u);
    EXPECT_EQ(blocked.part_index, 1u);
    EXPECT_EQ(blocked.instrument->uid, "LEAD");
}

TEST(RackEdit, ReroutingBankNumbersFollowTheListAndSkipWhatIsNoBank) {
    quova_app_shell::ShellState shell;
    racks::InstrumentRack bank;
    bank.id = 3;
    bank.bank = racks::BankMeta{.number = 2};
    racks::InstrumentRack plain;
    plain.id = 4;
    shell.racks = std::make_shared<const quova_app_shell::RackList>(quova_app_shell::RackList{bank, plain});
    // Read in order: 3 is a bank with number 2, 4 has no bank data, 9 is in no rack list, and 3
    // comes again. The result is 2, 2, so repeats are kept and the rest is skipped.
    const std::vector<RackId> listed{3, 4, 9, 3};
    EXPECT_EQ(rerouting_bank_numbers(shell, listed), (std::vector<std::uint16_t>{2, 2}));
    const std::vector<RackId> none{4, 9};
    EXPECT_TRUE(rerouting_bank_numbers(shell, none).empty());
}

}  // namespace
}  // namespace quova_app_control_plugins
