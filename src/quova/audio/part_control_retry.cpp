/*
 * Sends part controls at once and parks those that were refused, in a flat table with one slot per
 * part and control. pending_ equals the number of filled slots, so set and retry must change both
 * together.
 */
#include "quova/audio/part_control_retry.h"

#include <algorithm>

namespace quova_audio::part_control_retry {

namespace {

constexpr std::size_t kMaxSlotsPerPass = 256;
constexpr std::size_t kMaxTriesPerPass = 64;

}  // namespace

PartControlRetry::PartControlRetry(std::size_t parts) : slots_(parts * kControlsPerPart) {}

void PartControlRetry::set(std::size_t part, PartControl control, const command::EngineCommand& command,
                           const CommandSender* send) {
    if (part >= slots_.size() / kControlsPerPart) {
        return;
    }
    // Mute of part 2 uses slot 2 * 4 + 2 = 10.
    auto& slot = slots_[part * kControlsPerPart + static_cast<std::size_t>(control)];
    bool sent = send != nullptr && (*send)(command);
    // The old value leaves the count whether or not the new one went. Clearing the slot after a
    // successful send keeps retry from overwriting a newer setting with an older one.
    if (slot) {
        --pending_;
    }
    if (sent) {
        slot.reset();
    } else {
        slot = command;
        ++pending_;
    }
}

void PartControlRetry::set_gain(std::size_t part, float gain, const CommandSender* send) {
    set(part, PartControl::Gain, command::SetPartGain{.gain = gain, .part = part}, send);
}
void PartControlRetry::set_pan(std::size_t part, float pan, const CommandSender* send) {
    set(part, PartControl::Pan, command::SetPartPan{.pan = pan, .part = part}, send);
}
void PartControlRetry::set_mute(std::size_t part, bool muted, const CommandSender* send) {
    set(part, PartControl::Mute, command::SetPartMute{.muted = muted, .part = part}, send);
}
void PartControlRetry::set_solo(std::size_t part, bool soloed, const CommandSender* send) {
    set(part, PartControl::Solo, command::SetPartSolo{.soloed = soloed, .part = part}, send);
}

void PartControlRetry::retry(const CommandSender& send) {
    // Without slots, the modulo below would divide by zero.
    if (slots_.empty()) {
        return;
    }
    std::size_t visits = std::min(slots_.size(), kMaxSlotsPerPass);
    std::size_t tried = 0;
    for (std::size_t visited = 0; visited < visits && pending_ > 0 && tried < kMaxTriesPerPass; ++visited) {
        std::size_t at = static_cast<std::size_t>(cursor_ % slots_.size());
        // The cursor moves on even if the send fails, so a refused command can't hold up the
        // others. With 400 slots and enough pending, one pass can cover 0 to 255 and the next
        // starts at 256.
        cursor_ = (at + 1) % slots_.size();
        auto& slot = slots_[at];
        if (!slot) {
            continue;
        }
        ++tried;
        if (send(*slot)) {
            slot.reset();
            --pending_;
        }
    }
}

std::optional<command::EngineCommand> PartControlRetry::parked(std::size_t part, PartControl control) const {
    if (part >= slots_.size() / kControlsPerPart) {
        return std::nullopt;
    }
    return slots_[part * kControlsPerPart + static_cast<std::size_t>(control)];
}

}  // namespace quova_audio::part_control_retry
