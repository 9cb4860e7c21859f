/*
 * Keeps four things in step when a freeze ends, is undone or loses its document: the store's
 * entries, the shell's flags, the playing engine and the parts' live voices. Changes run in that
 * order, and `reopen` is called wherever a part ends up without frozen audio. A refused freeze
 * leaves store, flag and engine as they were. Buffers leave through return values, so the caller
 * decides where they are freed. The choice of parts for a batch only reads the shell and changes
 * nothing.
 */
#include "quova/app/freeze/job/freeze_outcomes.h"

#include <algorithm>
#include <set>
#include <utility>

#include "quova/app/racks/rack_outputs.h"
#include "quova/app/shell/track_controls.h"

namespace quova_app_freeze_job {

namespace freeze = quova_app_freeze;
using quova_audio::shared_pcm::SharedPcm;

namespace {

std::string failed_notice(std::string_view text) {
    return "Freeze failed: " + std::string(text);
}

// The flag list may be shorter than the part count, and is empty after `drop_freezes_on_apply`; an
// index past its end reads as not frozen.
bool is_frozen(const quova_app_shell::ShellState& shell, std::size_t part) {
    return part < shell.part_frozen.size() && shell.part_frozen[part];
}

/// A rack in the shape of one dedicated instrument does not count as shared.
bool is_shared_rack(const quova_app_racks::InstrumentRack& rack) {
    return !quova_app_racks::is_dedicated_shape(rack.members, rack.returns.size());
}

// When several racks contain the part, the first in list order wins. The pointer refers into
// `racks`, so it holds only while that list is unchanged.
const quova_app_racks::InstrumentRack* first_rack_routing(const quova_app_shell::RackList& racks, std::size_t part) {
    for (const auto& rack : racks) {
        if (std::any_of(rack.members.begin(), rack.members.end(),
                        [&](const auto& member) { return member.part_index == part; })) {
            return &rack;
        }
    }
    return nullptr;
}

}  // namespace

AppliedFreeze apply_freeze_outcome_owned_with_other_bytes(std::size_t part, FreezeOutcome outcome,
                                                          const std::optional<freeze::FreezeIngredients>& current,
                                                          freeze::FrozenStemStore& store,
                                                          quova_app_shell::ShellState& shell,
                                                          quova_app_playback::FrozenPartHost* audio,
                                                          const ReopenLiveVoice& reopen, std::size_t other_bytes) {
    if (std::holds_alternative<FreezeCancelled>(outcome)) {
        reopen(part);
        return {};
    }
    if (auto* failure = std::get_if<FreezeFailed>(&outcome)) {
        reopen(part);
        return {failed_notice(failure->message), std::nullopt};
    }
    auto& frozen = std::get<FreezeFrozen>(outcome);
    // Wrapped before any check, so that each rejection below can hand the samples back in `retire`
    // instead of freeing them here.
    auto pcm = SharedPcm::from(std::move(frozen.pcm));
    // The document moved on while the part rendered: the render is dropped without a word.
    if (!current || frozen.stamp.ingredients() != *current) {
        reopen(part);
        return {std::nullopt, std::move(pcm)};
    }
    // Checked before anything is changed, so a refusal needs no rollback beyond reopening the
    // voice.
    if (auto fits = store.check_allocated_bytes(part, freeze::accounted_bytes(pcm), other_bytes); !fits) {
        reopen(part);
        return {failed_notice(fits.error().message()), std::move(pcm)};
    }
    std::optional<std::string> notice;
    // The hash has to be read here, because the stamp is moved into the store below.
    if (frozen.stamp.effects_hash != 0) {
        notice = std::string(kEffectTailNotice);
    }
    // The store takes `pcm`, so this second handle is what goes to the engine, or back to the
    // caller when the install fails.
    SharedPcm playing = pcm;
    if (auto installed = store.install(part, std::move(pcm), std::move(frozen.stamp)); !installed) {
        reopen(part);
        return {failed_notice(installed.error().message()), std::move(playing)};
    }
    // The flag is set only once the store has accepted the audio; no refusal can follow, so flag
    // and entry agree.
    quova_app_shell::set_part_frozen(shell, part, true);
    ++shell.freeze_edit_generation;
    if (audio != nullptr) {
        audio->install_frozen_part(part, std::move(playing));
    }
    return {std::move(notice), std::nullopt};
}

std::optional<SharedPcm> apply_unfreeze_owned(std::size_t part, freeze::FrozenStemStore& store,
                                              quova_app_shell::ShellState& shell,
                                              quova_app_playback::FrozenPartHost* audio,
                                              const ReopenLiveVoice& reopen) {
    // Makes a repeated unfreeze harmless: without the flag, neither the engine nor the live voice
    // is touched.
    if (!is_frozen(shell, part)) {
        return std::nullopt;
    }
    std::optional<SharedPcm> removed;
    // A flagged part without a store entry still has its flag cleared and its voice reopened; the
    // result is then empty, just as for a part that was not frozen.
    if (auto entry = store.remove(part)) {
        removed = std::move(entry->pcm);
    }
    quova_app_shell::set_part_frozen(shell, part, false);
    ++shell.freeze_edit_generation;
    if (audio != nullptr) {
        // Silencing comes before `reopen`, so that it cannot arrive after the live voice has
        // returned.
        audio->silence_part(part);
    }
    reopen(part);
    return removed;
}

void reinstall_frozen_stems(const freeze::FrozenStemStore& store, const std::vector<std::optional<SharedPcm>>& playing,
                            quova_app_playback::FrozenPartHost* audio) {
    if (audio == nullptr) {
        return;
    }
    for (const auto& [part, entry] : store.entries()) {
        // `playing` is indexed by part; a missing slot or an empty one counts as not playing. The
        // comparison is by buffer identity, so equal samples in another buffer are installed
        // again.
        if (part < playing.size() && playing[part] && playing[part]->same_buffer(entry.pcm)) {
            continue;
        }
        audio->install_frozen_part(part, entry.pcm);
    }
}

std::vector<std::size_t> freeze_all_parts(const quova_app_shell::ShellState& shell, std::size_t part_count,
                                          bool export_running, std::optional<std::size_t> editor_part,
                                          std::optional<std::size_t> handover_part) {
    std::vector<std::size_t> parts;
    if (export_running) {
        return parts;
    }
    // An empty optional equals no index, so without an editor or a handover nothing is held.
    const auto held = [&](std::size_t part) { return part == editor_part || part == handover_part; };
    const auto& racks = *shell.racks;
    const auto& instruments = *shell.part_instruments;
    std::set<quova_app_racks::RackId> racks_met;
    for (std::size_t part = 0; part < part_count; ++part) {
        const auto* rack = first_rack_routing(racks, part);
        if (rack != nullptr && is_shared_rack(*rack)) {
            // The rack is recorded before it is tested, so a blocked rack is not tried again
            // through a later member. With members 1 and 3 both free, part 1 is added and part 3
            // skipped; with 3 frozen, neither is added.
            if (!racks_met.insert(rack->id).second) {
                continue;
            }
            const bool blocked = std::any_of(rack->members.begin(), rack->members.end(), [&](const auto& member) {
                return is_frozen(shell, member.part_index) || held(member.part_index);
            });
            if (!blocked) {
                parts.push_back(part);
            }
            // Members of a shared rack never reach the test below, so they need no entry in
            // `part_instruments`.
            continue;
        }
        const bool assigned = part < instruments.size() && instruments[part].has_value();
        if (assigned && !is_frozen(shell, part) && !held(part)) {
            parts.push_back(part);
        }
    }
    return parts;
}

freeze::FrozenStemStore drop_freezes_on_apply(std::vector<std::size_t>& freeze_all_batch, FreezeSlot& slot,
                                              freeze::FrozenStemStore& store, quova_app_shell::ShellState& shell,
                                              const ReopenLiveVoice& reopen) {
    freeze_all_batch.clear();
    std::vector<std::size_t> returning;
    if (auto waiting = cancel_pending_freeze(slot, Clock::now())) {
        returning.push_back(*waiting);
    }
    // Must be read before the flags are cleared, or the list of voices to reopen would be lost.
    const auto frozen = quova_app_shell::frozen_parts(shell);
    returning.insert(returning.end(), frozen.begin(), frozen.end());
    if (!shell.part_frozen.empty()) {
        shell.part_frozen.clear();
        ++shell.frozen_generation;
    }
    // Flags and store are already empty when the voices reopen, so a callback that looks at them
    // finds no frozen part.
    auto previous = std::exchange(store, freeze::FrozenStemStore{});
    for (std::size_t part : returning) {
        reopen(part);
    }
    return previous;
}

}  // namespace quova_app_freeze_job
