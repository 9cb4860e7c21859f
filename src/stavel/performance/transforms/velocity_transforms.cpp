/*
 * Recomputes note velocities cohort by cohort from up to three sources: an offset from the
 * structural cycle, a contour multiplier and a keyed variation. For each cohort one variation
 * sample is drawn, new_velocity runs for its members, and the results wait in a scratch list. They
 * are written back, limited to the range 0 to 1, only when the whole cohort succeeded; otherwise
 * its velocities stay as they were and a diagnostic is emitted. The notes and base onsets are
 * parallel arrays, indexed by the cohort members.
 */
#include "stavel/performance/transforms/velocity_transforms.h"

#include "stavel/performance/fingerprint/keyed_samples.h"
#include "stavel/performance/transforms/checked_arithmetic.h"

namespace stavel_performance::transforms {

namespace {

constexpr std::string_view kFamily = "velocity";

/// The structural velocity offset of a note, or nothing when it cannot be computed.
Checked structural_offset(const plan::TransformContext& context, const plan::PerformedNote& note, Ratio base_onset,
                          const AuthoredSwingMap& authored) {
    const options::IdentityTransformOptions& options = context.options.transforms;
    if (note.occurrence >= context.occurrences.size()) {
        return std::nullopt;
    }
    const Ratio origin = context.occurrences[note.occurrence].start;
    // The cycle is read at the swung position, the same one structural_timing uses, so a note's
    // velocity and timing offsets come from the same pair of points.
    const auto swung = swung_position(base_onset, note.part, origin, options, authored);
    if (!swung) {
        return std::nullopt;
    }
    const auto position = cycle_position(*swung, origin, *options.structural_profile);
    if (!position) {
        return std::nullopt;
    }
    // A note before its occurrence's start gets a zero offset, not a refusal, which would fail its
    // whole cohort.
    if (!*position) {
        return Ratio();
    }
    const auto& points = options.structural_profile->points;
    return checked_lerp(points[(*position)->index].velocity_offset, points[(*position)->next].velocity_offset,
                        (*position)->fraction);
}

/// The contour's multiplier at a base onset, or nothing.
Checked contour_level(const options::VelocityContour& contour, Ratio base_onset) {
    if (contour.span.num == 0) {
        return std::nullopt;
    }
    // Spans are counted from position zero, not from the occurrence's start. With span 4 and apex
    // 1/4, onset 11/2 lies in span 1 at position 3/8; that is past the apex by 1/8 of the
    // remaining 3/4, so the level is 1/6 of the way from the apex level to the end level.
    const Checked spans = checked_div(base_onset, contour.span);
    const auto n = spans ? floor_of(*spans) : std::nullopt;
    if (!n) {
        return std::nullopt;
    }
    const Checked start = checked_mul(Ratio(*n, 1), contour.span);
    const Checked into = start ? checked_sub(base_onset, *start) : std::nullopt;
    const Checked position = into ? checked_div(*into, contour.span) : std::nullopt;
    if (!position) {
        return std::nullopt;
    }
    if (*position <= contour.apex) {
        if (contour.apex.num == 0) {
            return std::nullopt;
        }
        const Checked fraction = checked_div(*position, contour.apex);
        return fraction ? checked_lerp(contour.start_level, contour.apex_level, *fraction) : std::nullopt;
    }
    // An apex of 1 would leave nothing after it, and the division by the remaining stretch would
    // have a zero divisor.
    if (contour.apex.den == 0 || contour.apex == Ratio(1, 1)) {
        return std::nullopt;
    }
    const Checked past = checked_sub(*position, contour.apex);
    const Checked remaining = checked_sub(Ratio(1, 1), contour.apex);
    const Checked fraction = past && remaining ? checked_div(*past, *remaining) : std::nullopt;
    return fraction ? checked_lerp(contour.apex_level, contour.end_level, *fraction) : std::nullopt;
}

Checked new_velocity(const plan::TransformContext& context, const plan::PerformedNote& note, Ratio base_onset,
                     const std::optional<Ratio>& sample, const AuthoredSwingMap& authored) {
    const options::IdentityTransformOptions& options = context.options.transforms;
    // The order matters: velocity 1/2 with offset 1/10 and level 1/2 gives 3/10, while multiplying
    // first would give 7/20. Intermediate values may leave the range 0 to 1, since the limit is
    // applied only when the result is stored.
    Checked velocity = note.velocity;
    if (options.structural_profile) {
        const Checked offset = structural_offset(context, note, base_onset, authored);
        velocity = offset ? checked_add(*velocity, *offset) : std::nullopt;
    }
    if (velocity && options.velocity_contour) {
        const Checked level = contour_level(*options.velocity_contour, base_onset);
        velocity = level ? checked_mul(*velocity, *level) : std::nullopt;
    }
    // A sample exists only when the variation option is set, which is what makes reading its
    // amplitude here valid.
    if (velocity && sample) {
        const Ratio amplitude = options.variation->velocity_amplitude;
        if (amplitude.num != 0 && sample->num != 0) {
            const Checked offset = amplitude.den == 0 ? std::nullopt : scaled_keyed_offset(*sample, amplitude);
            velocity = offset ? checked_add(*velocity, *offset) : std::nullopt;
        }
    }
    return velocity;
}

Ratio clamped(Ratio velocity) {
    if (velocity.num < 0) {
        return Ratio();
    }
    if (velocity.num > velocity.den) {
        return Ratio(1, 1);
    }
    return velocity;
}

}  // namespace

void apply_velocity_transforms(const plan::TransformContext& context, std::vector<plan::PerformedNote>& notes,
                               std::span<const VelocityCohort> cohorts, std::span<const Ratio> base_onsets,
                               const AuthoredSwingMap& authored, std::vector<PerformanceDiagnostic>& kept) {
    const options::IdentityTransformOptions& options = context.options.transforms;
    std::vector<std::pair<std::size_t, Ratio>> pending;
    for (const VelocityCohort& entry : cohorts) {
        const TransformCohort& cohort = entry.cohort;
        std::optional<Ratio> sample;
        if (options.variation) {
            // The sample takes its occurrence from the first member, so a cohort must not be
            // empty. All members share the one sample and are shifted alike.
            const std::size_t first = cohort.members.front();
            sample = fingerprint::transform_velocity_sample(options.variation->key, context.revision.bytes,
                                                            notes[first].occurrence, entry.onset, entry.note_id);
        }
        // Results are held back until every member has one. Writing them directly would leave a
        // cohort half changed when a later member fails.
        pending.clear();
        bool failed = false;
        for (std::size_t member : cohort.members) {
            const Checked velocity = new_velocity(context, notes[member], base_onsets[member], sample, authored);
            if (!velocity) {
                failed = true;
                break;
            }
            pending.emplace_back(member, *velocity);
        }
        if (failed) {
            emit_diagnostic(context.diagnostics, kept,
                            transform_diagnostic(kFamily, "velocity-arithmetic-overflow",
                                                 diagnostic_code::kTransformRefused, cohort.anchor));
            continue;
        }
        for (const auto& [member, velocity] : pending) {
            const Ratio kept_velocity = clamped(velocity);
            if (kept_velocity != velocity) {
                emit_diagnostic(context.diagnostics, kept,
                                transform_diagnostic(kFamily, "normalized-range-clamp",
                                                     diagnostic_code::kTransformClamped, notes[member].source));
            }
            notes[member].velocity = kept_velocity;
        }
    }
}

}  // namespace stavel_performance::transforms
