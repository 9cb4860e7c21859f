/*
 * Compares the wiring before and after a score edit without relying on the channel a General MIDI
 * part held at the moment of the edit. make clears that channel when the score declares none, and
 * effects fills it from the live map before both maps go to wiring_effects.
 */
#include "quova/app/assistant/score_edit_wiring.h"

#include <algorithm>

namespace quova_app_assistant {

namespace {

namespace map = quova_app_racks_part_map;

bool general_midi(const map::PartRoute& route) {
    return std::holds_alternative<map::sound::GeneralMidi>(route.sound);
}

}  // namespace

PendingScoreEditDiff PendingScoreEditDiff::make(std::uint64_t conversation, map::PartMap before, map::PartMap after,
                                                std::uint64_t revision, std::chrono::steady_clock::time_point now) {
    for (auto& route : after.parts) {
        if (general_midi(route) && !route.score_channel) {
            route.wired_channel.reset();
        }
    }
    return {std::move(before), std::move(after), now, conversation, revision};
}

std::vector<WiringEffect> PendingScoreEditDiff::effects(const map::PartMap& live) const {
    map::PartMap settled = after;
    for (auto& route : settled.parts) {
        // Parts without a voice key are skipped because two missing keys compare equal, so the
        // search below would pick an unrelated live part.
        if (route.wired_channel || !general_midi(route) || !route.voice_key) {
            continue;
        }
        const auto now = std::find_if(live.parts.begin(), live.parts.end(),
                                      [&](const map::PartRoute& r) { return r.voice_key == route.voice_key; });
        if (now != live.parts.end() && general_midi(*now)) {
            route.wired_channel = now->wired_channel;
        }
    }
    return wiring_effects(before, settled);
}

}  // namespace quova_app_assistant
