/*
 * Plays a fixed conversation through apply_event, so the state builds its rows by the same path as
 * other events. The score edit and its wiring report come first, and the proposal, built from two
 * join_bank changes, comes last.
 */
#include "quova/app/assistant/wiring/wiring_demo.h"

#include "quova/app/assistant/wiring/wiring_replay.h"

namespace quova_app_assistant_wiring {

namespace {

namespace vov = quova_app_assistant;

constexpr std::string_view kBankProduct = "Kontakt 7";
constexpr std::uint16_t kBank = 1;
// Serves both as the prompt and as the source of the quoted request, so the card quotes what the
// transcript shows.
constexpr std::string_view kWiringRequest = "put the new Solo part in Bank 1, and the piano too";

vov::ProposedChange join_bank(std::string voice_key, std::string name, std::uint8_t channel) {
    vov::ProposedChange change;
    change.voice_key = std::move(voice_key);
    change.part_name = std::move(name);
    change.bank = vov::BankLabel{std::string(kBankProduct), std::nullopt, kBank, false};
    // The channel in the action and channel_after must agree, since the first is what gets planned
    // and the second is what the card states.
    change.action = vov::ProposedAction{vov::proposed::AssignBank{kBank, channel}};
    change.channel_after = channel;
    return change;
}

}  // namespace

void debug_seed_transcript(vov::VovidarState& state, const quova_app_shell::ShellState& shell) {
    state.apply_event(vov::event::UserPrompt{"add a solo flute part"});
    state.apply_event(vov::event::AssistantText{"Added a Solo flute part (`V:Solo`) doubling the melody in bars 1–8."});
    state.apply_event(vov::event::Outcome{vov::outcome::Applied{7}});
    const vov::WiringEffect added{vov::effect::Added{"Solo", vov::RouteLabel{vov::sound_label::GeneralMidi{}, 4}}};
    state.apply_event(
        vov::event::Outcome{vov::outcome::Wiring{vov::WiringOutcome{vov::outcome_kind::AfterEdits{{added}}}}});
    state.apply_event(vov::event::UserPrompt{std::string(kWiringRequest)});
    state.apply_event(vov::event::AssistantText{
        "I proposed both changes — review the card below. Nothing changes until you apply it."});

    vov::WiringProposal proposal;
    proposal.changes.push_back(join_bank("Solo", "Solo", 5));
    auto piano = join_bank("Pno", "Piano", 6);
    piano.replaces = "Pianoteq 8";
    proposal.changes.push_back(std::move(piano));
    proposal.quoted_request = vov::quote_request(kWiringRequest);
    // ops_for_apply refuses a proposal whose stamp differs from the shell's current one, so it is
    // taken from the same shell.
    proposal.stamp = stamp_of(shell);
    state.apply_event(vov::event::WiringProposed{std::move(proposal)});
}

}  // namespace quova_app_assistant_wiring
