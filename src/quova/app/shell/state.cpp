#include "quova/app/shell/state.h"

#include <algorithm>
#include <cmath>

namespace quova_app_shell {

namespace {
constexpr float kMaxGain = 1.9952623f;  // +6 dB

template <class F>
void set_mix_value(ShellState& s, std::size_t part, float value, float fallback, float lo, float hi, F&& field) {
    bool finite = std::isfinite(value);
    float v = finite ? std::clamp(value, lo, hi) : fallback;
    if (part >= s.part_mix.size()) {
        if (!finite || v == fallback)
            return;
        s.part_mix.resize(part + 1);
    }
    float& stored = field(s.part_mix[part]);
    if (stored == v)
        return;
    stored = v;
    s.changed = true;
}
}  // namespace

ShellState ShellState::from_part_rows(std::vector<PartRow> rows) {
    ShellState s;
    s.parts = std::move(rows);
    return s;
}

void ShellState::set_transport(Transport state) {
    if (state == transport)
        return;
    transport = state;
    ++transport_generation;
    cached_transport_text.reset();
    changed = true;
}

void ShellState::set_routed_part_channels(std::vector<std::optional<std::uint8_t>> channels) {
    if (channels == routed_part_channels)
        return;
    routed_part_channels = std::move(channels);
    ++routed_channels_generation;
}

void ShellState::set_part_frozen(std::size_t part, bool frozen) {
    if (part_frozen.size() <= part)
        part_frozen.resize(part + 1, false);
    if (part_frozen[part] == frozen)
        return;
    part_frozen[part] = frozen;
    ++frozen_generation;
}

void ShellState::set_part_gain(std::size_t part, float gain) {
    set_mix_value(*this, part, gain, 1.0f, 0.0f, kMaxGain, [](PartMix& m) -> float& { return m.gain; });
}

void ShellState::set_part_pan(std::size_t part, float pan) {
    set_mix_value(*this, part, pan, 0.0f, -1.0f, 1.0f, [](PartMix& m) -> float& { return m.pan; });
}

std::vector<std::size_t> ShellState::frozen_parts() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < part_frozen.size(); ++i)
        if (part_frozen[i])
            out.push_back(i);
    return out;
}

}  // namespace quova_app_shell
