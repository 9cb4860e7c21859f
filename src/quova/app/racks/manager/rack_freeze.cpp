// Freezing a rack: its live worker leaves play, a render made elsewhere takes its place while the grant it was
// made under is still current, and the render's authority says what it was made from until it is removed.
#include <algorithm>

#include "quova/app/racks/manager/rack_manager.h"
#include "quova/app/racks/rack_outputs.h"

namespace quova_app_racks_manager {

namespace {

namespace rr = quova_app_racks;
namespace fr = quova_audio::frozen_rack;
using K = RackPhaseKind;

// The generation counts as well as the content, so a token from an earlier freeze fails even when
// routing and state have not changed since. With the phase at generation 7, a token stamped 5 does
// not match until finish_freeze_failed puts the stamps of 5 back.
bool phase_matches_token(const RackPhase& phase, const RackFreezeToken& token) {
    return phase.generation == token[kFreezeGeneration] && phase.route_signature == token[kFreezeRouteSignature] &&
           phase.state_hash == token[kFreezeStateHash];
}

// A rack busy with a freeze, a routing edit or an editor session, or quiescing towards one, keeps it.
bool held_by_another_step(const RackPhase& phase) {
    if (phase.kind == K::Freezing || phase.kind == K::RoutingEdit || phase.kind == K::Editing) {
        return true;
    }
    return phase.kind == K::Quiescing &&
           (phase.after_quiesce == AfterQuiesce::Edit || phase.after_quiesce == AfterQuiesce::Freeze ||
            phase.after_quiesce == AfterQuiesce::RoutingEdit);
}

// Tokens stamped with the old generation stop matching from here on. The fields since, fences and
// error are left alone, so callers set since themselves.
void requeue(RackPhase& phase, std::uint64_t generation) {
    phase.generation = generation;
    phase.kind = K::Requeue;
    phase.after_quiesce.reset();
    phase.frozen_authority.reset();
}

}  // namespace

const InstrumentRack* RackManager::shared_document_rack(const RackDocument& document, RackId rack) {
    auto at = std::ranges::find_if(document.racks,
                                   [&](const InstrumentRack& r) { return r.id == rack && !r.has_dedicated_shape(); });
    return at == document.racks.end() ? nullptr : &*at;
}

const RackPhase* RackManager::phase_of_token(const RackFreezeToken& token) const {
    const RackPhase* phase = phase_of(token[kFreezeRack]);
    return phase != nullptr && phase_matches_token(*phase, token) ? phase : nullptr;
}

RackPhase* RackManager::phase_of_token(const RackFreezeToken& token) {
    RackPhase* phase = phase_of(token[kFreezeRack]);
    return phase != nullptr && phase_matches_token(*phase, token) ? phase : nullptr;
}

// Stamps the rack with a new generation, retires the worker it has in the queue, in carried_ or in
// the engine, and returns the token that the render must bring back. The phase waits in Quiescing
// until those workers are gone and reaches Freezing through finish_quiescence. Both refusals come
// before the first change, so nullopt leaves the rack as it was.
std::optional<RackFreezeToken> RackManager::begin_freeze(RackHost& host, const RackDocument& document,
                                                         RackRetirementSink& sink, RackId rack) {
    const InstrumentRack* version = shared_document_rack(document, rack);
    if (version == nullptr) {
        return std::nullopt;
    }
    if (const RackPhase* phase = phase_of(rack); phase != nullptr && held_by_another_step(*phase)) {
        return std::nullopt;
    }
    // The authority of an earlier render is carried over into the new freeze, because
    // finish_freeze_failed needs it to go back to that render.
    std::optional<FrozenRackAuthority> prior;
    if (RackPhase* phase = phase_of(rack)) {
        prior = std::move(phase->frozen_authority);
    }
    const std::uint64_t generation = next_generation();
    remove_queued_owner(rack, sink);
    // Held locally because the rack may have no phase yet. It is attached once the phase exists,
    // so that quiescence waits for this worker as well.
    std::optional<RetirementFence> carried_fence;
    if (auto at = carried_.find(rack); at != carried_.end()) {
        RackWorkerPtr worker = std::move(at->second.worker);
        carried_.erase(at);
        carried_fence = retire_rack(sink, std::move(worker));
    }
    const std::uint64_t signature = version->lifecycle_route_signature();
    const std::uint64_t state_hash = version->state.content_hash();
    RackPhase* phase = phase_of(rack);
    if (phase == nullptr) {
        phase = &insert_phase(rack, *version, K::Quiescing, generation);
    }
    phase->generation = generation;
    phase->route_signature = signature;
    phase->state_hash = state_hash;
    phase->parts = rack_member_parts(*version);
    phase->kind = K::Quiescing;
    phase->after_quiesce = AfterQuiesce::Freeze;
    phase->since = Clock::now();
    phase->error.reset();
    phase->fault.reset();
    phase->frozen_authority = std::move(prior);
    if (carried_fence) {
        phase->fences.push_back(std::move(*carried_fence));
    }
    if (document.set_rack_lifecycle_generation) {
        document.set_rack_lifecycle_generation(rack, generation);
    }
    // A frozen render that plays stays in the engine until the new one replaces it.
    if (host.has_realtime_engine()) {
        if (RackWorkerPtr worker = host.remove_realtime_rack(rack)) {
            if (auto fence = retire_rack(sink, std::move(worker))) {
                phase->fences.push_back(std::move(*fence));
            }
        }
    }
    // With no fence open and nothing in flight the rack goes to Freezing at once; otherwise
    // poll_quiescence moves it later.
    if (phase->old_workers_gone() && !is_in_flight(rack)) {
        finish_quiescence(*phase);
    }
    return make_freeze_token(rack, generation, signature, state_hash);
}

bool RackManager::rack_released_for_freeze(const RackFreezeToken& token) const {
    const RackPhase* phase = phase_of_token(token);
    return phase != nullptr && phase->kind == K::Freezing;
}

// Checks the token against the document's rack and against the phase. The phase alone is not
// enough, because its stamps date from begin_freeze and do not follow later edits of the rack.
bool RackManager::freeze_token_is_current(const RackFreezeToken& token, const InstrumentRack& rack) const {
    return rack.id == token[kFreezeRack] && !rack.has_dedicated_shape() &&
           rack.lifecycle_route_signature() == token[kFreezeRouteSignature] &&
           rack.state.content_hash() == token[kFreezeStateHash] && rack_released_for_freeze(token);
}

// During Freezing the phase still holds the authority from before begin_freeze, so the job gets
// that of the previous render, or nullopt when there was none.
std::optional<FrozenRackAuthority> RackManager::prior_frozen_authority_for_job(const RackFreezeToken& token) const {
    const RackPhase* phase = phase_of_token(token);
    if (phase == nullptr || phase->kind != K::Freezing) {
        return std::nullopt;
    }
    return phase->frozen_authority;
}

// Frozen is set only after the engine has taken the render. A refusal on the way hands the
// artifacts back where they still exist and settles the phase through finish_freeze_failed, which
// does nothing for a stale token. On success the caller receives the render that was replaced, if
// there was one.
base::Result<std::optional<FrozenRackArtifactSet>, FrozenInstallRefused> RackManager::install_frozen(
    RackHost& host, FrozenRackAuthority authority, const RackDocument& document, FrozenRackArtifactSet artifacts) {
    const RackFreezeToken token = authority.freeze_token;
    auto refuse = [&](std::optional<FrozenRackArtifactSet> back) {
        (void)finish_freeze_failed(document, token);
        return base::fail(FrozenInstallRefused{std::move(back)});
    };
    const InstrumentRack* rack = rr::rack_with_id(document.racks, token[kFreezeRack]);
    if (rack == nullptr || artifacts.rack_id() != token[kFreezeRack] || !freeze_token_is_current(token, *rack)) {
        return refuse(std::move(artifacts));
    }
    // The render's returns take the document's mix; a render whose outputs no longer match is not played.
    if (!artifacts.rebind_return_mixes(rr::return_mixes(*rack))) {
        return refuse(std::move(artifacts));
    }
    // frozen_authority_is_current compares the whole rack, so the authority has to hold the
    // document's version as it is now, including the return mixes just bound.
    authority.rack = *rack;
    auto context = host.frozen_rack_preparation_context();
    if (!context) {
        return refuse(std::move(artifacts));
    }
    auto prepared = fr::prepare_frozen_rack_install(*context, std::move(artifacts));
    if (!prepared) {
        std::optional<FrozenRackArtifactSet> back;
        if (prepared.error().set) {
            back = std::move(*prepared.error().set);
        }
        return refuse(std::move(back));
    }
    FrozenReplacement replaced = host.replace_frozen_rack(std::move(*prepared));
    if (auto* refused = std::get_if<FrozenInstallRefused>(&replaced)) {
        return refuse(std::move(refused->artifacts));
    }
    RackPhase& phase = phases_.at(token[kFreezeRack]);
    phase.kind = K::Frozen;
    phase.after_quiesce.reset();
    phase.frozen_authority = std::move(authority);
    phase.since = Clock::now();
    return std::move(std::get<FrozenRenderReplaced>(replaced).previous);
}

// Marks the rack Frozen without handing anything to the engine, so it takes no host and no
// artifacts. Unlike install_frozen it leaves the phase as it is on refusal.
bool RackManager::install_parked_frozen(FrozenRackAuthority authority, const RackDocument& document) {
    const RackFreezeToken& token = authority.freeze_token;
    const InstrumentRack* rack = rr::rack_with_id(document.racks, token[kFreezeRack]);
    if (rack == nullptr || !rr::same_rack_lifecycle_identity(*rack, authority.rack) ||
        !freeze_token_is_current(token, *rack)) {
        return false;
    }
    authority.rack = *rack;
    // token refers into authority, so it is read here, before authority is moved into the phase.
    RackPhase& phase = phases_.at(token[kFreezeRack]);
    phase.kind = K::Frozen;
    phase.after_quiesce.reset();
    phase.frozen_authority = std::move(authority);
    phase.since = Clock::now();
    return true;
}

// Ends a freeze according to the phase it has reached: Freezing over an earlier render returns to
// Frozen, Freezing without one goes to Requeue, and Quiescing gets another target. A stale token
// or another kind gives false and changes nothing.
bool RackManager::finish_freeze_failed(const RackDocument& document, const RackFreezeToken& token) {
    RackPhase* phase = phase_of_token(token);
    if (phase == nullptr) {
        return false;
    }
    if (phase->kind == K::Freezing && phase->frozen_authority) {
        // The previous render never left the engine and plays on.
        const RackFreezeToken& prior = phase->frozen_authority->freeze_token;
        // The three stamps go back together, because frozen_authority_is_current matches them
        // against the prior token. If a freeze at generation 9 fails over a render from generation
        // 4, the phase is at 4 again and the token stamped 9 no longer matches.
        phase->generation = prior[kFreezeGeneration];
        phase->route_signature = prior[kFreezeRouteSignature];
        phase->state_hash = prior[kFreezeStateHash];
        phase->kind = K::Frozen;
        phase->after_quiesce.reset();
        if (document.set_rack_lifecycle_generation) {
            document.set_rack_lifecycle_generation(token[kFreezeRack], phase->generation);
        }
    } else if (phase->kind == K::Freezing) {
        phase->kind = K::Requeue;
        phase->after_quiesce.reset();
    } else if (phase->kind == K::Quiescing) {
        phase->after_quiesce = AfterQuiesce::Requeue;  // queued again once the old worker is gone
    } else {
        return false;
    }
    phase->since = Clock::now();
    if (phase->kind != K::Frozen) {
        phase->frozen_authority.reset();
    }
    return true;
}

// The kind tells which render is meant: the installed one in Frozen, the previous one in Freezing.
// In Quiescing a prior authority may be stored, but none is reported.
std::optional<FrozenRackAuthority> RackManager::frozen_authority(RackId rack) const {
    const RackPhase* phase = phase_of(rack);
    if (phase == nullptr || (phase->kind != K::Freezing && phase->kind != K::Frozen)) {
        return std::nullopt;
    }
    return phase->frozen_authority;
}

// Three comparisons must all hold: the render's inputs with the current ones, the recorded rack
// with the document's, and the given authority with the one stored on the phase.
bool RackManager::frozen_authority_is_current(const FrozenRackAuthority& authority, const RackDocument& document,
                                              const FrozenRenderInputs& current) const {
    if (authority.document_generation != current.document_generation ||
        authority.source_revision != current.source_revision ||
        authority.output_generation != current.output_generation || authority.style != current.style ||
        authority.swing_percent != current.swing_percent ||
        authority.expression_percent != current.expression_percent || !(authority.layers == current.layers)) {
        return false;
    }
    const RackFreezeToken& token = authority.freeze_token;
    const InstrumentRack* rack = rr::rack_with_id(document.racks, token[kFreezeRack]);
    if (rack == nullptr || !(*rack == authority.rack)) {
        return false;
    }
    const RackPhase* phase = phase_of(token[kFreezeRack]);
    if (phase == nullptr || phase->frozen_authority != authority) {
        return false;
    }
    // In Freezing the phase already carries the new freeze's stamps while the authority keeps its
    // older token, so the stamps are compared for Frozen alone.
    return phase->kind == K::Freezing || (phase->kind == K::Frozen && phase_matches_token(*phase, token));
}

// Gives up the record without touching the engine. A Frozen rack goes to Requeue under a new
// generation; a Freezing one goes on without its prior authority, so a later failure ends in
// Requeue and not in Frozen.
bool RackManager::release_frozen_authority(const FrozenRackAuthority& authority) {
    RackPhase* phase = phase_of(authority.freeze_token[kFreezeRack]);
    if (phase == nullptr || phase->frozen_authority != authority) {
        return false;
    }
    if (phase->kind == K::Frozen) {
        if (!phase_matches_token(*phase, authority.freeze_token)) {
            return false;
        }
        requeue(*phase, next_generation());
    } else if (phase->kind == K::Freezing) {
        phase->frozen_authority.reset();  // it described the previous render
    } else {
        return false;
    }
    phase->since = Clock::now();
    return true;
}

// Unlike release_frozen_authority, this also takes the render out of the engine and hands it to
// the caller. nullopt can mean a mismatch, or that the engine had no render; in the second case
// the phase has still been updated.
std::optional<FrozenRackArtifactSet> RackManager::invalidate_frozen_authority(RackHost& host,
                                                                              const FrozenRackAuthority& authority) {
    const RackId rack = authority.freeze_token[kFreezeRack];
    RackPhase* phase = phase_of(rack);
    if (phase == nullptr || phase->frozen_authority != authority) {
        return std::nullopt;
    }
    std::optional<FrozenRackArtifactSet> removed = host.remove_frozen_rack(rack);
    phase->frozen_authority.reset();
    switch (phase->kind) {
        case K::Freezing:
            phase->since = Clock::now();
            break;
        case K::Frozen:
            requeue(*phase, next_generation());
            phase->since = Clock::now();
            break;
        case K::Quiescing:
            phase->after_quiesce = AfterQuiesce::Requeue;
            phase->since = Clock::now();
            break;
        default:
            break;
    }
    return removed;
}

std::optional<FrozenRackArtifactSet> RackManager::unfreeze(RackHost& host, RackId rack) {
    RackPhase* phase = phase_of(rack);
    if (phase == nullptr || phase->kind != K::Frozen) {
        return std::nullopt;
    }
    // Removal comes first: if the engine has no render for this rack, the phase stays Frozen and
    // keeps its generation.
    std::optional<FrozenRackArtifactSet> removed = host.remove_frozen_rack(rack);
    if (!removed) {
        return std::nullopt;
    }
    requeue(*phase, next_generation());
    phase->since = Clock::now();
    return removed;
}

}  // namespace quova_app_racks_manager
