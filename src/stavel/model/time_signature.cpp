/*
 * Works out from a signature's beats and beat types how long a measure is and where its beam
 * groups end, both as exact fractions of a whole note. Both walk the components in order and keep
 * a running sum, and a component without beats or with beat type 0 is passed over, which also
 * keeps zero out of the denominators. Senza misura has no components, so it leaves at once with no
 * length or no boundaries.
 */
#include "stavel/model/time_signature.h"

#include <numeric>

namespace stavel_model::music {

using ratio::Ratio;

namespace {

/// Beats grouped in threes: only over an eighth, and only for 6, 9, 12, ... beats.
constexpr std::uint32_t kCompoundBeatType = 8;
constexpr std::uint32_t kCompoundGroup = 3;
constexpr std::uint32_t kSmallestCompoundNumerator = 6;

// 9 beats over 8 give groups of 3, whereas 9 over 4 and 3 over 8 give groups of 1.
std::uint32_t group_size(std::uint32_t beats, std::uint32_t beat_type) {
    const bool compound =
        beat_type == kCompoundBeatType && beats % kCompoundGroup == 0 && beats >= kSmallestCompoundNumerator;
    return compound ? kCompoundGroup : 1;
}

Ratio component_length(const TimeSignatureComponent& component) {
    if (component.beats.empty() || component.beat_type == 0) {
        return Ratio{};
    }
    // The 64-bit start value makes the whole sum run in 64 bits; in 32 bits large counts would
    // wrap.
    const std::uint64_t sum = std::accumulate(component.beats.begin(), component.beats.end(), std::uint64_t{0});
    if (sum == 0) {
        return Ratio{};
    }
    // At most 2^32 counts of at most 2^32 - 1 each could pass 2^63; the ratio then saturates like any sum.
    const auto numerator = sum > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(sum);
    return Ratio(numerator, component.beat_type);
}

}  // namespace

TimeSignature TimeSignature::simple(std::uint32_t beats, std::uint32_t beat_type) {
    return TimeSignature{MeasuredTime{{TimeSignatureComponent{{beats}, beat_type}}, TimeSymbol::Normal}};
}

std::optional<Ratio> TimeSignature::measure_ratio() const {
    const auto* measured = std::get_if<MeasuredTime>(&form);
    if (measured == nullptr) {
        return std::nullopt;
    }
    Ratio length;
    for (const TimeSignatureComponent& component : measured->components) {
        length = length + component_length(component);
    }
    return length;
}

std::vector<Ratio> TimeSignature::beam_group_boundaries() const {
    std::vector<Ratio> boundaries;
    const auto* measured = std::get_if<MeasuredTime>(&form);
    if (measured == nullptr) {
        return boundaries;
    }
    Ratio position;
    const auto append = [&](Ratio step) {
        position = position + step;
        boundaries.push_back(position);
        // False once the list is full, which tells the loops below to stop.
        return boundaries.size() < kMaximumBeamGroups;
    };
    for (const TimeSignatureComponent& component : measured->components) {
        if (component.beat_type == 0 || component.beats.empty()) {
            continue;
        }
        if (component.beats.size() == 1) {
            const std::uint32_t beats = component.beats.front();
            const std::uint32_t size = group_size(beats, component.beat_type);
            const Ratio step(size, component.beat_type);
            // The division is exact, since groups of three are chosen only for multiples of 3. For
            // 6/8 the step is 3/8 and the ends are 3/8 and 3/4.
            for (std::uint32_t group = 0; group < beats / size; ++group) {
                if (!append(step)) {
                    return boundaries;
                }
            }
            continue;
        }
        // 3+2 over 8 gives the ends 3/8 and 5/8. A count of 0 would repeat the end before it.
        for (const std::uint32_t count : component.beats) {
            if (!append(Ratio(count, component.beat_type))) {
                return boundaries;
            }
        }
    }
    return boundaries;
}

}  // namespace stavel_model::music
