/*
 * Works out, in exact fractions, where a position lands once swing and a repeating timing offset
 * are applied. Written swing marks are first gathered per part; swung_position then picks a fixed
 * grid, the mark in force for the part, or no change, and hands any grid to swing_map.
 * structural_timing feeds that swung position to cycle_position and adds the offset interpolated
 * between two neighbouring points. An empty result means the computation was refused and is passed
 * up, whereas a position that nothing moves comes back as itself.
 */
#include "stavel/performance/transforms/swing_map.h"

#include <algorithm>

#include "stavel/performance/transforms/checked_arithmetic.h"

namespace stavel_performance::transforms {

namespace playback = stavel_model::playback;

namespace {

/// Chains checked steps: the first that fails makes the rest nothing.
template <class F>
Checked then(Checked value, F step) {
    return value ? step(*value) : std::nullopt;
}

}  // namespace

AuthoredSwingMap authored_swing_map(std::span<const plan::PerformedControl> controls) {
    AuthoredSwingMap map;
    for (const plan::PerformedControl& control : controls) {
        const auto* sound = std::get_if<plan::control_kind::Sound>(&control.kind);
        const auto* swing = sound ? std::get_if<plan::sound_change::Swing>(&sound->change) : nullptr;
        if (!swing) {
            continue;
        }
        AuthoredSwingPoint point{control.qstamp, std::nullopt};
        if (const auto* swung = std::get_if<playback::swing::Swung>(&swing->swing)) {
            // A zero on either side leaves the point without a grid. The point is still stored,
            // because it has to end whatever swing was in force before it.
            if (swung->first != 0 && swung->second != 0) {
                point.swing = SwingGrid{control.qstamp, swung->first, swung->second,
                                        swung->swing_type == playback::SwingType::Sixteenth};
            }
        }
        // Only the last stored point is compared, so the controls must arrive in position order
        // within a part. The binary search in swung_position relies on that order too.
        std::vector<AuthoredSwingPoint>& points = map[control.part];
        if (!points.empty() && points.back().at == point.at) {
            points.pop_back();
        }
        points.push_back(point);
    }
    return map;
}

std::optional<Ratio> swing_map(Ratio t, const SwingGrid& grid) {
    if (t < grid.origin) {
        return t;
    }
    const Ratio half = grid.sixteenth ? Ratio(1, 4) : Ratio(1, 2);
    const Ratio pair = half * Ratio(2, 1);
    const Checked pairs = then(checked_sub(t, grid.origin), [&](Ratio since) { return checked_div(since, pair); });
    if (!pairs) {
        return std::nullopt;
    }
    const auto k = floor_of(*pairs);
    if (!k) {
        return std::nullopt;
    }
    const Checked pair_start =
        then(checked_mul(Ratio(*k, 1), pair), [&](Ratio offset) { return checked_add(grid.origin, offset); });
    if (!pair_start) {
        return std::nullopt;
    }
    const Checked phase = checked_sub(t, *pair_start);
    // The split is where the second half begins after swinging. With origin 0, halves of 1/2 and
    // 2:1, the split is 2/3: position 5/2 has phase 1/2 in the pair starting at 2 and moves to
    // 8/3, while 11/4 is halfway through the second half and moves to 2 + 2/3 + 1/6 = 17/6.
    const Checked split =
        checked_mul(pair, Ratio(static_cast<std::int64_t>(grid.first),
                                static_cast<std::int64_t>(grid.first) + static_cast<std::int64_t>(grid.second)));
    if (!phase || !split) {
        return std::nullopt;
    }
    if (*phase > half) {
        // The short half: from the split to the end of the pair.
        const Checked rest = checked_sub(pair, *split);
        const Checked into = then(checked_sub(*phase, half), [&](Ratio past) { return checked_div(past, half); });
        if (!rest || !into) {
            return std::nullopt;
        }
        return then(then(checked_mul(*rest, *into), [&](Ratio moved) { return checked_add(*split, moved); }),
                    [&](Ratio offset) { return checked_add(*pair_start, offset); });
    }
    return then(then(checked_div(*phase, half), [&](Ratio into) { return checked_mul(*split, into); }),
                [&](Ratio offset) { return checked_add(*pair_start, offset); });
}

std::optional<Ratio> swung_position(Ratio t, std::uint32_t scope, Ratio origin,
                                    const options::IdentityTransformOptions& options,
                                    const AuthoredSwingMap& authored) {
    if (const auto* fixed = std::get_if<options::swing_policy::Fixed>(&options.swing)) {
        return swing_map(t, {origin, fixed->swing.first, fixed->swing.second, fixed->swing.sixteenth});
    }
    if (!std::holds_alternative<options::swing_policy::Authored>(options.swing)) {
        return t;
    }
    const auto part = authored.find(scope);
    if (part == authored.end()) {
        return t;
    }
    // The search finds the first mark strictly after the position, so the one before it is in
    // force, and a mark exactly at the position already applies.
    const auto after = std::ranges::upper_bound(part->second, t, {}, &AuthoredSwingPoint::at);
    if (after == part->second.begin() || !std::prev(after)->swing) {
        return t;
    }
    return swing_map(t, *std::prev(after)->swing);
}

std::optional<std::optional<CyclePosition>> cycle_position(Ratio t, Ratio origin,
                                                           const options::StructuralTimingProfile& profile) {
    if (profile.point_count == 0 || profile.point_count > options::kMaximumStructuralPoints) {
        return std::nullopt;
    }
    if (t < origin) {
        return std::optional<CyclePosition>{};
    }
    if (profile.period.num == 0) {
        return std::nullopt;
    }
    // The period is the length of one step between points, not of the whole cycle. With origin 0,
    // period 1 and four points, position 15/4 gives count 3 and fraction 3/4, so index is 3 and
    // next wraps to 0.
    const Checked steps = then(checked_sub(t, origin), [&](Ratio since) { return checked_div(since, profile.period); });
    const auto count = steps ? floor_of(*steps) : std::nullopt;
    if (!count) {
        return std::nullopt;
    }
    const Checked step_start =
        then(checked_mul(Ratio(*count, 1), profile.period), [&](Ratio offset) { return checked_add(origin, offset); });
    const Checked fraction = then(step_start, [&](Ratio start) {
        return then(checked_sub(t, start), [&](Ratio into) { return checked_div(into, profile.period); });
    });
    if (!fraction) {
        return std::nullopt;
    }
    const std::int64_t points = profile.point_count;
    // The remainder of a negative count is negative or zero in C++; adding the point count and
    // reducing again keeps the index in range.
    const auto index = static_cast<std::size_t>(((*count % points) + points) % points);
    const std::size_t next = index + 1 == profile.point_count ? 0 : index + 1;
    return std::optional<CyclePosition>{CyclePosition{index, next, *fraction}};
}

std::optional<Ratio> structural_timing(Ratio t, std::uint32_t scope, Ratio origin,
                                       const options::IdentityTransformOptions& options,
                                       const AuthoredSwingMap& authored) {
    const auto swung = swung_position(t, scope, origin, options, authored);
    if (!swung || !options.structural_profile) {
        return swung;
    }
    const options::StructuralTimingProfile& profile = *options.structural_profile;
    const auto position = cycle_position(*swung, origin, profile);
    if (!position) {
        return std::nullopt;
    }
    // Before the origin the cycle has no say, so the swung position stands; this differs from the
    // refusal above.
    if (!*position) {
        return swung;
    }
    const CyclePosition& at = **position;
    return then(
        checked_lerp(profile.points[at.index].timing_offset, profile.points[at.next].timing_offset, at.fraction),
        [&](Ratio offset) { return checked_add(*swung, offset); });
}

}  // namespace stavel_performance::transforms
