/*
 * Builds a checked set of rendered rack outputs, lets the settings of its returns be replaced
 * later, and matches a set to a device before it is installed. Both factories go through one
 * builder, which takes the outputs by value and moves them into the set only after every check has
 * passed. The set keeps a slot list parallel to its outputs, so that a return output leads to its
 * peak entry by index. Checks run in a fixed order, and the first failure is the one reported.
 */
#include "quova/audio/frozen_rack.h"

#include <algorithm>
#include <cmath>

namespace quova_audio::frozen_rack {

namespace {

using rack_worker::RackPrepareErrorKind;

// The two numbers carry the detail of a refusal, such as a return ID or the two lengths that
// differ, and stay 0 where the kind says enough.
RackPrepareError refusal(RackPrepareErrorKind kind, std::uint64_t first = 0, std::uint64_t second = 0) {
    return {kind, first, second};
}

// Both ends pass, so 0 and 2 are accepted, while NaN and the infinities are refused.
bool gain_in_range(float gain) {
    return std::isfinite(gain) && gain >= 0.0f && gain <= 2.0f;
}

bool pan_in_range(float pan) {
    return std::isfinite(pan) && std::fabs(pan) <= 1.0f;
}

}  // namespace

// A null `shared_members` means the members are gathered from the part outputs; a non-null one
// supplies them and forbids part outputs. The outputs are not handed back on a refusal.
base::Result<FrozenRackArtifactSet, RackPrepareError> FrozenRackArtifactSet::build(
    std::uint64_t rack_id, std::uint32_t sample_rate, std::size_t channels,
    const std::vector<std::size_t>* shared_members, std::vector<FrozenRackOutput> outputs) {
    using enum RackPrepareErrorKind;
    if (rack_id == 0) {
        return base::fail(refusal(ZeroRackId));
    }
    if (sample_rate == 0) {
        return base::fail(refusal(ZeroFrozenRate));
    }
    if (channels == 0) {
        return base::fail(refusal(ZeroBlockSize));
    }
    if (outputs.empty()) {
        return base::fail(refusal(NoOutputDestinations));
    }
    FrozenRackArtifactSet set;
    // Stays empty until the first output sets the length, so a real length of 0 frames is still
    // compared with the later outputs.
    std::optional<std::uint64_t> first_frames;
    for (const FrozenRackOutput& output : outputs) {
        std::size_t samples = output.pcm.samples().size();
        // Checked before dividing, since the division would drop the remainder: with 2 channels,
        // 9601 samples are refused and 9600 give 4800 frames.
        if (samples % channels != 0) {
            return base::fail(refusal(FrozenSamplesNotDivisible, samples, channels));
        }
        std::uint64_t frames = samples / channels;
        if (!first_frames) {
            first_frames = frames;
        } else if (frames != *first_frames) {
            return base::fail(refusal(FrozenLengthMismatch, *first_frames, frames));
        }
        if (const auto* ret = std::get_if<FrozenReturnDestination>(&output.destination)) {
            if (ret->return_id == 0) {
                return base::fail(refusal(ZeroReturnId));
            }
            if (!gain_in_range(ret->gain)) {
                return base::fail(refusal(InvalidReturnGain, ret->return_id));
            }
            if (!pan_in_range(ret->pan)) {
                return base::fail(refusal(InvalidReturnPan, ret->return_id));
            }
            if (std::ranges::any_of(set.returns_,
                                    [&](const FrozenReturnPeak& p) { return p.return_id == ret->return_id; })) {
                return base::fail(refusal(ReturnWithSeveralDestinations, ret->return_id));
            }
            // The slot is taken before the entry is added, so it is the new entry's index. Outputs
            // going to part 3, return 7 and return 9 give the slots `kPartOutput`, 0 and 1.
            set.return_slots_.push_back(set.returns_.size());
            set.returns_.push_back({ret->return_id, 0.0f, 0.0f});
            continue;
        }
        std::size_t part = std::get<FrozenPartDestination>(output.destination).part;
        if (shared_members != nullptr) {
            return base::fail(refusal(ReturnSetMismatch));
        }
        if (std::ranges::find(set.members_, part) != set.members_.end()) {
            return base::fail(refusal(PartWithSeveralDestinations, part));
        }
        set.members_.push_back(part);
        set.return_slots_.push_back(kPartOutput);
    }
    if (shared_members != nullptr) {
        for (std::size_t i = 0; i < shared_members->size(); ++i) {
            std::size_t part = (*shared_members)[i];
            // Only the entries before this one are searched, so a part never matches itself: in 4,
            // 2, 4 the first two pass and the last is refused.
            if (std::find(shared_members->begin(), shared_members->begin() + static_cast<std::ptrdiff_t>(i), part) !=
                shared_members->begin() + static_cast<std::ptrdiff_t>(i)) {
                return base::fail(refusal(RepeatedMember, part));
            }
        }
        set.members_ = *shared_members;
    }
    // Return outputs add no members, so a set built without a member list needs at least one part
    // output to get past this. An empty shared list is refused here too.
    if (set.members_.empty()) {
        return base::fail(refusal(NoMembers));
    }
    set.outputs_ = std::move(outputs);
    set.rack_id_ = rack_id;
    set.channels_ = channels;
    set.frames_ = first_frames.value_or(0);
    set.sample_rate_ = sample_rate;
    set.shared_output_ = shared_members != nullptr;
    return set;
}

base::Result<FrozenRackArtifactSet, RackPrepareError> FrozenRackArtifactSet::try_new(
    std::uint64_t rack_id, std::uint32_t sample_rate, std::size_t channels, std::vector<FrozenRackOutput> outputs) {
    return build(rack_id, sample_rate, channels, nullptr, std::move(outputs));
}

base::Result<FrozenRackArtifactSet, RackPrepareError> FrozenRackArtifactSet::try_new_shared_output(
    std::uint64_t rack_id, std::uint32_t sample_rate, std::size_t channels, const std::vector<std::size_t>& members,
    std::vector<FrozenRackOutput> outputs) {
    return build(rack_id, sample_rate, channels, &members, std::move(outputs));
}

// All checking is done before the last loop, the only one that writes, so a refusal leaves the old
// settings whole. The samples and the peak entries are not touched.
base::Result<void, RackPrepareError> FrozenRackArtifactSet::rebind_return_mixes(
    std::span<const rack_worker::ReturnMix> mixes) {
    using enum RackPrepareErrorKind;
    if (mixes.size() != returns_.size()) {
        return base::fail(refusal(ReturnSetMismatch));
    }
    for (std::size_t i = 0; i < mixes.size(); ++i) {
        const rack_worker::ReturnMix& mix = mixes[i];
        if (!gain_in_range(mix.gain)) {
            return base::fail(mix.return_id == 0 ? refusal(ZeroReturnId) : refusal(InvalidReturnGain, mix.return_id));
        }
        if (mix.return_id == 0 || !pan_in_range(mix.pan)) {
            return base::fail(mix.return_id == 0 ? refusal(ZeroReturnId) : refusal(InvalidReturnPan, mix.return_id));
        }
        auto same = [&](const rack_worker::ReturnMix& m) { return m.return_id == mix.return_id; };
        // Equal sizes alone don't prove a match: for returns 7 and 9, the mixes 7 and 7 have the
        // right count, but 7 appears twice and is refused.
        bool once = std::ranges::count_if(mixes, same) == 1;
        bool named =
            std::ranges::any_of(returns_, [&](const FrozenReturnPeak& p) { return p.return_id == mix.return_id; });
        if (!once || !named) {
            return base::fail(refusal(ReturnSetMismatch));
        }
    }
    for (const FrozenReturnPeak& peak : returns_) {
        if (std::ranges::none_of(mixes,
                                 [&](const rack_worker::ReturnMix& m) { return m.return_id == peak.return_id; })) {
            return base::fail(refusal(ReturnSetMismatch));
        }
    }
    for (FrozenRackOutput& output : outputs_) {
        auto* ret = std::get_if<FrozenReturnDestination>(&output.destination);
        if (ret == nullptr) {
            continue;
        }
        for (const rack_worker::ReturnMix& mix : mixes) {
            if (mix.return_id == ret->return_id) {
                ret->gain = mix.gain;
                ret->pan = mix.pan;
                ret->mute = mix.mute;
                ret->solo = mix.solo;
            }
        }
    }
    return {};
}

base::Result<void, RackPrepareError> check_frozen_device(const FrozenRackArtifactSet& set, std::size_t channels,
                                                         std::uint32_t sample_rate) {
    if (set.channels() != channels) {
        return base::fail(refusal(RackPrepareErrorKind::FrozenChannelMismatch, set.channels(), channels));
    }
    if (set.sample_rate() != sample_rate) {
        return base::fail(refusal(RackPrepareErrorKind::FrozenRateMismatch, set.sample_rate(), sample_rate));
    }
    return {};
}

base::Result<PreparedFrozenRackInstall, FrozenPrepareRefusal> prepare_frozen_rack_install(
    const FrozenRackPreparationContext& context, FrozenRackArtifactSet set) {
    // The check only reads the set, so on a refusal it is still intact and can be moved back to
    // the caller.
    if (auto checked = check_frozen_device(set, context.channels, context.sample_rate); !checked) {
        return base::fail(
            FrozenPrepareRefusal{checked.error(), std::make_unique<FrozenRackArtifactSet>(std::move(set))});
    }
    return PreparedFrozenRackInstall{std::move(set), context.core_id};
}

}  // namespace quova_audio::frozen_rack
