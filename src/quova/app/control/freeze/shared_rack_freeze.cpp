/*
 * Takes a shared rack through a freeze held in one slot: a request is checked and given a grant,
 * waits until the manager has released the rack, renders as a job, and its outcome is then
 * installed or discarded. The freeze token ties these steps together, its element 0 being the rack
 * id. The slot, the store, the carried racks and the shell's frozen flags are shared state that
 * must agree with the manager's grants. Audio sets leaving any of them are collected and retired
 * together, away from the UI thread.
 */
#include "quova/app/control/freeze/shared_rack_freeze.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "base/unicode.h"
#include "quova/app/control/freeze/carried_frozen_racks.h"
#include "quova/app/control/freeze/rack_freeze_transaction.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/app/racks/rack_outputs.h"
#include "quova/app/racks/rack_validation.h"
#include "quova/app/racks/shared_output.h"
#include "quova/app/shell/rack_identities.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/i18n.h"

namespace quova_app_control_freeze {

namespace job = quova_app_freeze_job;
namespace frozen = quova_audio::frozen_rack;
namespace racks = quova_app_racks;
using quova_app_playback::CarriedFrozenRack;

namespace {

// A part past the end of the flags counts as not frozen, so callers may ask about any index.
bool is_frozen(const quova_app_shell::ShellState& shell, std::size_t part) {
    return part < shell.part_frozen.size() && shell.part_frozen[part];
}

// The pointer reaches into the shell's rack list, so it must not be kept across a change to that
// list.
const racks::InstrumentRack* rack_with_id(const quova_app_shell::ShellState& shell, racks::RackId id) {
    const auto& all = *shell.racks;
    const auto found = std::find_if(all.begin(), all.end(), [id](const auto& rack) { return rack.id == id; });
    return found == all.end() ? nullptr : &*found;
}

std::string translated(const FreezeContext& context, std::string_view text) {
    return std::string(quova_app_support::i18n::tr_in(context.spanish, text));
}

// Stops at the largest value instead of wrapping. With a and b both 2^32, max / a is 2^32 - 1, b
// exceeds it and the maximum is returned; a plain product would wrap to 0 and pass for a tiny
// render in the size check.
std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

/// The shell's frozen flags and mute and solo switches as the shared-output rules read them.
class MixerView {
  public:
    // The view spans the copied flags, so it is valid only while this object lives. A temporary is
    // fine within one full expression, as when an outcome is checked against the mixer.
    explicit MixerView(const quova_app_shell::ShellState& shell)
        : frozen_(std::make_unique<bool[]>(shell.part_frozen.size())) {
        std::copy(shell.part_frozen.begin(), shell.part_frozen.end(), frozen_.get());
        for (const auto& entry : shell.track_controls) {
            controls_.push_back({entry.part, entry.controls.mute, entry.controls.solo});
        }
        view_ = {*shell.racks, std::span<const bool>(frozen_.get(), shell.part_frozen.size()), controls_};
    }
    [[nodiscard]] const racks::SharedOutputView& view() const { return view_; }

  private:
    std::unique_ptr<bool[]> frozen_;
    std::vector<racks::PartMixSwitches> controls_;
    racks::SharedOutputView view_;
};

// One held member holds the whole rack, because its parts cannot be frozen separately.
bool member_held_by_editor(const FreezeContext& context, const racks::InstrumentRack& rack) {
    return std::any_of(rack.members.begin(), rack.members.end(), [&](const auto& member) {
        return context.editor_part == member.part_index || context.handover_part == member.part_index;
    });
}

std::vector<quova_audio::rack_worker::RackOutputDestination> destinations_of(const racks::InstrumentRack& rack) {
    std::vector<quova_audio::rack_worker::RackOutputDestination> destinations;
    for (const auto& route : racks::rack_output_routes(rack)) {
        destinations.push_back(route.destination);
    }
    return destinations;
}

std::vector<std::size_t> member_parts(const racks::InstrumentRack& rack) {
    std::vector<std::size_t> parts;
    parts.reserve(rack.members.size());
    for (const auto& member : rack.members) {
        parts.push_back(static_cast<std::size_t>(member.part_index));
    }
    return parts;
}

/// The first busy state that refuses a rack freeze, with the frozen member's own text last when one is frozen.
std::optional<std::string_view> rack_busy_text(const FreezeControl& control, const FreezeContext& context,
                                               const racks::InstrumentRack& rack, bool from_batch) {
    // The table's order sets the priority: a rack that has a frozen member and is also held by the
    // editor reports the frozen text. A freeze asked for by the batch skips the batch row, since
    // the running batch would otherwise refuse its own work.
    const bool member_frozen = std::any_of(rack.members.begin(), rack.members.end(),
                                           [&](const auto& m) { return is_frozen(context.shell, m.part_index); });
    const std::pair<bool, std::string_view> busy[] = {
        {control.slot.has_value(), kFreezeRunning},
        {control.batch.has_value() && !from_batch, kBatchRunning},
        {context.export_running, kExportRunning},
        {member_frozen, kAlreadyFrozen},
        {member_held_by_editor(context, rack), kEditorHoldsPart},
    };
    for (const auto& [applies, text] : busy) {
        if (applies) {
            return text;
        }
    }
    return std::nullopt;
}

// Does nothing without a batch. Each path that ends an outcome must call it exactly once, or the
// batch would stall on this rack or skip the next entry.
void advance_batch(FreezeControl& control) {
    if (control.batch) {
        control.batch->advance();
    }
}

void retire_one(frozen::FrozenRackArtifactSet set) {
    ArtifactSets sets;
    sets.push_back(std::move(set));
    retire_frozen_racks_off_ui(std::move(sets));
}

/// Whether a finished render still fits what plays now; anything else is discarded without a word.
bool stamp_still_fits(const FreezeContext& context, const RackFreezeSide& side, const job::RackFreezeJob& finished,
                      const racks::InstrumentRack& rack, const quova_app_freeze::RackFreezeStamp& stamp,
                      const frozen::FrozenRackArtifactSet& artifacts) {
    // Every input that shaped the sound is compared with its present value, and one difference is
    // enough to refuse. The token must also be the job's own and name the job's rack.
    const auto current = current_render_inputs(context, side);
    if (stamp.freeze_token != finished.freeze_token() || stamp.freeze_token[0] != finished.rack() ||
        stamp.document_generation != current.document_generation || stamp.source_revision != current.source_revision ||
        stamp.style != current.style || stamp.swing_percent != current.swing_percent ||
        stamp.expression_percent != current.expression_percent || !(stamp.layers == current.layers) ||
        stamp.output_generation != current.output_generation) {
        return false;
    }
    // The audio must match the output that is open now. A backend that reports no block size gives
    // an empty optional, which equals no stamped size and so refuses.
    const auto* backend = context.audio != nullptr ? context.audio->backend() : nullptr;
    if (backend == nullptr || !(backend->config() == stamp.output) ||
        backend->output_block_frames() !=
            std::optional<std::uint32_t>(static_cast<std::uint32_t>(stamp.block_frames))) {
        return false;
    }
    if (!racks::same_rack_lifecycle_identity(rack, stamp.rack) ||
        !side.manager.freeze_token_is_current(stamp.freeze_token, rack) ||
        !racks::same_destination_topology(destinations_of(rack), stamp.destinations)) {
        return false;
    }
    // Parts are compared in order, so members 0, 1 against a stamped 1, 0 refuse the render even
    // though the set of parts is the same.
    return artifacts.sample_rate() == stamp.output.sample_rate && artifacts.channels() == stamp.output.channels &&
           member_parts(rack) == member_parts(stamp.rack);
}

/// The render a stale job was to replace leaves the store, the engine and the carried racks.
void drop_prior_render(FreezeControl& control, FreezeContext& context, RackFreezeSide& side,
                       const job::RackFreezeJob& running) {
    // The earlier render is looked up through the running job's token; without one there is
    // nothing to take down.
    const auto prior = side.manager.prior_frozen_authority_for_job(running.freeze_token());
    if (!prior) {
        return;
    }
    ArtifactSets retire;
    const auto rack = running.rack();
    // The store entry goes only if the prior authority owns it, so an entry that belongs to
    // another render of the same rack stays.
    if (const auto* entry = context.racks.get(rack);
        entry != nullptr && context.racks.matches_owner(rack, *prior, entry->artifacts)) {
        auto removed = context.racks.remove(rack);
        for (std::size_t part : removed->artifacts.members()) {
            quova_app_shell::set_part_frozen(context.shell, part, false);
        }
        retire.push_back(std::move(removed->artifacts));
    }
    // The engine is asked separately, because the prior render may be playing whether or not the
    // store still had its entry.
    RackHostRef host(context.audio);
    if (auto played = side.manager.invalidate_frozen_authority(host.get(), *prior)) {
        retire.push_back(std::move(*played));
    }
    auto& carried = control.carried_racks;
    // Carried racks are matched by their full authority, not just by rack id. The last record
    // fills the gap, so the list's order is not kept.
    if (auto found = std::find_if(carried.begin(), carried.end(),
                                  [&](const CarriedFrozenRack& c) { return c.authority == *prior; });
        found != carried.end()) {
        retire.push_back(std::move(found->set));
        *found = std::move(carried.back());
        carried.pop_back();
    }
    retire_frozen_racks_off_ui(std::move(retire));
}

}  // namespace

// The first rack holding the part decides: if it has the dedicated shape the search ends with
// null, and later racks are not looked at.
const racks::InstrumentRack* shared_rack_of(const quova_app_shell::ShellState& shell, std::size_t part) {
    for (const auto& rack : *shell.racks) {
        if (std::any_of(rack.members.begin(), rack.members.end(),
                        [&](const auto& member) { return member.part_index == part; })) {
            return racks::is_dedicated_shape(rack.members, rack.returns.size()) ? nullptr : &rack;
        }
    }
    return nullptr;
}

// All refusals come before or at the request for the grant, so no early return has a grant to give
// back. The rack is taken by value because it ends up owned by the request.
void begin_shared_rack_freeze(FreezeControl& control, FreezeContext& context, racks::InstrumentRack rack,
                              std::size_t part, bool from_batch) {
    if (context.restore_pending) {
        context.note(translated(context, kRestorePending));
        return;
    }
    // Only a shared main rack is subject to the mute and solo rules; the same rules are applied
    // again to the finished render, as the switches may move meanwhile.
    if (racks::is_shared_main(rack)) {
        const MixerView mixer(context.shell);
        if (auto blocker = racks::bank_freeze_blocker(mixer.view(), rack)) {
            context.note(translated(context, *blocker));
            return;
        }
    }
    if (auto busy = rack_busy_text(control, context, rack, from_batch)) {
        context.note(std::string(*busy));
        return;
    }
    if (!rack.uid.resolve_explicit()) {
        context.note(std::string(kRackNeedsExactClass));
        return;
    }
    // Without audio both values stay empty. The check below therefore also proves that
    // context.audio is not null for the rest of the method.
    const auto* backend = context.audio != nullptr ? context.audio->backend() : nullptr;
    const auto session = context.audio != nullptr ? context.audio->voice_session() : std::nullopt;
    const auto& score = context.shell.musicxml_text;
    if (!score || base::trim(*score).empty() || !session || session->lap.frames() == 0 || backend == nullptr) {
        context.note(translated(context, kRackNothingToFreeze));
        return;
    }
    const auto length = context.audio->duration_samples().value_or(0);
    // The size is tested before any rendering: 480000 frames in 2 channels over 3 routes count as
    // 2880000 samples, added to what the stems already hold. A length of 0 skips the test, as
    // there is nothing to multiply.
    if (length != 0) {
        const auto routes = racks::rack_output_routes(rack).size();
        const auto samples = saturating_multiply(saturating_multiply(length, backend->channels()), routes);
        if (auto fits = context.racks.check_sample_count(rack.id, samples, context.stems.allocated_bytes()); !fits) {
            context.note("Freeze failed: " + fits.error().message());
            return;
        }
    }
    // For example, 480000 frames at 48000 Hz give 10.0 seconds, from which the job's deadline is
    // made.
    const double seconds =
        length == 0 ? 0.0 : static_cast<double>(length) / std::max<std::uint32_t>(backend->sample_rate(), 2);
    auto* side = context.rack_side.get();
    std::optional<quova_app_freeze::RackFreezeToken> token;
    // The grant is asked for last. Without a rack side or its sink the token stays empty and the
    // freeze is refused like a grant the manager declined.
    if (side != nullptr && side->sink != nullptr) {
        token = side->manager.begin_freeze(*context.audio, side->document, *side->sink, rack.id);
    }
    if (!token) {
        context.note(std::string(kRackNotReady));
        return;
    }
    const auto humanization =
        quova_app_playback::humanization_of(context.shell.playback_style, context.shell.swing_percent,
                                            context.shell.expression_percent, context.shell.interpretation);
    auto request = std::make_unique<job::RackFreezeRequest>();
    // The rack is moved away here, so nothing below may read it; its id was used for the token
    // above.
    request->rack = std::move(rack);
    request->output = backend->config();
    request->budget = render_deadline(seconds);
    request->score_text = score;
    request->freeze_token = *token;
    request->part = part;
    // The generations, block size and playback settings are recorded as they are now, so that a
    // change during the render can be noticed.
    request->document_generation = context.document_generation;
    request->source_revision = context.source_revision;
    request->output_generation = side->output_generation;
    request->block_frames = static_cast<std::size_t>(session->lap.frames());
    request->swing_percent = humanization.swing_percent;
    request->expression_percent = humanization.expression_percent;
    request->layers = humanization.layers;
    request->style = humanization.style;
    // Rendering does not start here: the request waits in the slot until a later tick finds the
    // rack released.
    control.slot.emplace(job::WaitingForRack{std::move(request)});
}

// Polls without blocking. True is returned only when an outcome was applied; turning a waiting
// request into a running job gives false.
bool tick_rack_freeze_slot(FreezeControl& control, FreezeContext& context) {
    auto* side = context.rack_side.get();
    if (side == nullptr || !control.slot) {
        return false;
    }
    if (auto* waiting = std::get_if<job::WaitingForRack>(&*control.slot)) {
        if (side->manager.rack_released_for_freeze(waiting->request->freeze_token)) {
            // The request is moved out first, because emplace destroys the waiting state that owns
            // it.
            auto request = std::move(waiting->request);
            control.slot.emplace(job::RunningRackFreeze{job::RackFreezeJob::start(std::move(*request))});
        }
        return false;
    }
    auto* running = std::get_if<job::RunningRackFreeze>(&*control.slot);
    if (running == nullptr) {
        return false;
    }
    const auto* rack = rack_with_id(context.shell, running->job.rack());
    const bool current = running->job.document_generation() == context.document_generation && rack != nullptr &&
                         side->manager.freeze_token_is_current(running->job.freeze_token(), *rack);
    // A stale job loses the render it was to replace and is told to cancel, but it keeps the slot
    // until it reports an outcome. That outcome is then handled on the ordinary path below.
    if (!current) {
        drop_prior_render(control, context, *side, running->job);
        running->job.cancel(job::Clock::now());
    }
    auto outcome = running->job.try_finish();
    if (!outcome) {
        return false;
    }
    // The job leaves the slot before the reset destroys it, and the slot is empty by the time the
    // outcome is applied. The running pointer is dead from here on.
    auto finished = std::move(running->job);
    control.slot.reset();
    apply_rack_freeze_outcome(control, context, std::move(finished), std::move(*outcome));
    return true;
}

void apply_rack_freeze_outcome(FreezeControl& control, FreezeContext& context, job::RackFreezeJob finished,
                               job::RackFreezeOutcome outcome) {
    auto* side = context.rack_side.get();
    // With no rack side there is no manager to return the grant to, so only the audio is retired
    // and the batch moved on.
    if (side == nullptr) {
        if (auto* rendered = std::get_if<job::RackFreezeFrozen>(&outcome)) {
            retire_one(std::move(rendered->artifacts));
        }
        advance_batch(control);
        return;
    }
    const auto token = finished.freeze_token();
    // Every exit below that does not install the render must call this, or the manager would keep
    // the grant and the rack would not go back to live play.
    const auto release = [&] { (void)side->manager.finish_freeze_failed(side->document, token); };
    if (auto* rendered = std::get_if<job::RackFreezeFrozen>(&outcome); rendered && finished.cancel_requested()) {
        // Told to stop, it finished anyway: the audio is not wanted.
        retire_one(std::move(rendered->artifacts));
        outcome = job::RackFreezeCancelled{};
    }
    if (std::holds_alternative<job::RackFreezeCancelled>(outcome)) {
        release();
        advance_batch(control);
        return;
    }
    if (auto* failed = std::get_if<job::RackFreezeFailed>(&outcome)) {
        release();
        context.note("Freeze failed: " + failed->message);
        advance_batch(control);
        return;
    }
    // Cancelled and failed outcomes have returned above, so the variant holds a frozen render
    // here.
    auto& rendered = std::get<job::RackFreezeFrozen>(outcome);
    const auto* rack = rack_with_id(context.shell, finished.rack());
    // The mixer is checked before the stamp so that the user is told why the render was dropped; a
    // stamp mismatch is discarded without a note.
    if (rack != nullptr && !racks::render_still_honours_mixer(MixerView(context.shell).view(), *rack)) {
        release();
        retire_one(std::move(rendered.artifacts));
        context.note(translated(context, kMixerChangedWhileRendering));
        advance_batch(control);
        return;
    }
    if (rack == nullptr || rendered.stamp == nullptr ||
        !stamp_still_fits(context, *side, finished, *rack, *rendered.stamp, rendered.artifacts)) {
        release();
        retire_one(std::move(rendered.artifacts));
        advance_batch(control);
        return;
    }
    quova_app_freeze::FrozenRackStoreEntry entry;
    // The stamp takes the shell's current rack in place of the one rendered. This has to happen
    // before the authority is derived from it, and the authority before the entry is moved into
    // the transaction.
    entry.stamp = std::move(*rendered.stamp);
    entry.stamp.rack = *rack;
    // The session's manifest names the rack's worker generation; a rack not yet reported by a worker takes the
    // grant's.
    entry.stamp.lifecycle_generation = quova_app_shell::rack_lifecycle_generation(context.shell, rack->id)
                                           .value_or(token[quova_app_racks_manager::kFreezeGeneration]);
    const auto authority = entry.stamp.authority();
    RackHostRef host(context.audio);
    // Adapts the manager's install to the transaction's step: success passes on what played
    // before, and a refusal hands back the rejected set, if there is one, for retirement.
    const RackInstallStep install = [&](frozen::FrozenRackArtifactSet copy)
        -> base::Result<std::optional<frozen::FrozenRackArtifactSet>, ArtifactSets> {
        auto installed = side->manager.install_frozen(host.get(), authority, side->document, std::move(copy));
        if (!installed) {
            ArtifactSets back;
            if (installed.error().artifacts) {
                back.push_back(std::move(*installed.error().artifacts));
            }
            return base::fail(std::move(back));
        }
        return std::move(*installed);
    };
    // The id is copied because the transaction may change the shell that the rack pointer reaches
    // into.
    const auto rack_id = rack->id;
    auto applied = apply_rack_freeze_transaction(context.racks, context.shell, context.stems.allocated_bytes(), rack_id,
                                                 std::move(rendered.artifacts), std::move(entry), install);
    // Success retires the displaced sets and counts as an edit. Failure returns the grant and
    // leaves the edit counter alone.
    if (applied) {
        ++context.shell.freeze_edit_generation;
        retire_frozen_racks_off_ui(std::move(*applied));
    } else {
        release();
        retire_frozen_racks_off_ui(std::move(applied.error().retire));
        context.note(std::move(applied.error().message));
    }
    advance_batch(control);
}

// Works from the engine to the carried racks to the store, and notes whether the authority has
// been dealt with so that it is not released a second time through the store entry.
void unfreeze_shared_rack(FreezeControl& control, FreezeContext& context, racks::RackId rack) {
    auto* side = context.rack_side.get();
    if (side == nullptr) {
        return;
    }
    ArtifactSets retire;
    RackHostRef host(context.audio);
    bool authority_handled = false;
    if (auto played = side->manager.unfreeze(host.get(), rack)) {
        retire.push_back(std::move(*played));
        authority_handled = true;
    } else {
        auto& carried = control.carried_racks;
        // Carried racks are searched only when the engine gave nothing back, by the rack id in
        // element 0 of the token.
        const auto found = std::find_if(carried.begin(), carried.end(), [rack](const CarriedFrozenRack& c) {
            return c.authority.freeze_token[0] == rack;
        });
        if (found != carried.end()) {
            CarriedFrozenRack record = std::move(*found);
            *found = std::move(carried.back());
            carried.pop_back();
            authority_handled = true;
            // A record that is still current and can be released just gives up its audio; any
            // other goes through the rejection path, which receives the same retire list.
            if (side->manager.frozen_authority_is_current(record.authority, side->document,
                                                          current_render_inputs(context, *side)) &&
                side->manager.release_frozen_authority(record.authority)) {
                retire.push_back(std::move(record.set));
            } else {
                reject_carried_frozen_rack(context, *side, std::move(record), retire);
            }
        }
    }
    if (auto entry = context.racks.remove(rack)) {
        // Neither the engine nor a carried record answered for this rack, so the stored stamp is
        // the remaining source of the authority to release.
        if (!authority_handled) {
            (void)side->manager.release_frozen_authority(entry->stamp.authority());
        }
        for (std::size_t part : entry->artifacts.members()) {
            if (is_frozen(context.shell, part)) {
                quova_app_shell::set_part_frozen(context.shell, part, false);
            }
        }
        retire.push_back(std::move(entry->artifacts));
    }
    // An unfreeze that found nothing to remove does not count as an edit.
    if (!retire.empty()) {
        ++context.shell.freeze_edit_generation;
    }
    retire_frozen_racks_off_ui(std::move(retire));
}

}  // namespace quova_app_control_freeze
