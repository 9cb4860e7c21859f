/*
 * Builds documents from MusicXML text, passes them on to the performance compiler and the layout
 * engine, and computes the score and layout identities. parse_str runs the reader and gives its
 * result, with the text, to from_parsed, which sets the revision; layout and compile_performance
 * later read that score and revision without changing them. layout_artifact_identity feeds its
 * inputs into one fingerprint in a fixed order. The keys, the order and the conditions in the
 * encode functions all shape the digest, so editing them gives unchanged inputs another identity.
 */
#include "stavel/document/document.h"

#include <utility>

#include "stavel/document/canonical_fingerprint.h"
#include "stavel/document/temporal_source_index.h"
#include "stavel/musicxml/parse.h"
#include "stavel/performance/plan/compile.h"

namespace stavel_document {
namespace {

using stavel_layout::style::CourtesyAccidentals;
using stavel_layout::style::LayoutStyle;

// Hashed into the preamble of a score revision. Raising it changes the revisions and, because a
// layout identity digests the revision, the layout identities too.
constexpr std::uint32_t kScoreRevisionVersion = 1;
// Enters layout identities only, so raising it when the encoding below changes leaves score
// revisions alone.
constexpr std::uint32_t kLayoutArtifactVersion = 4;

/// The style's values in their hash order; the last seven only where they differ from their defaults.
void encode_layout_style(CanonicalFingerprint& f, const LayoutStyle& s) {
    f.text("layout-style");
    // The keys matter most for the conditional values at the end: without them, a lone staff_size
    // and a lone flag_notehead of the same non-default value would write the same bytes.
    const auto number = [&f](std::string_view key, double value) {
        f.text(key);
        f.f64(value);
    };
    const auto flag = [&f](std::string_view key, bool value) {
        f.text(key);
        f.boolean(value);
    };
    number("accidental-notehead", s.accidental_notehead);
    number("accidental-accidental", s.accidental_accidental);
    number("accidental-ledger", s.accidental_ledger);
    number("notehead-dot", s.notehead_dot);
    number("dot-dot", s.dot_dot);
    number("beam-obstacle", s.beam_obstacle);
    number("tie-obstacle", s.tie_obstacle);
    number("slur-obstacle", s.slur_obstacle);
    // One key covers all four limits, so only their order tells them apart.
    f.text("solver-limits");
    f.u16(s.solver_limits.moves_per_object);
    f.u16(s.solver_limits.beam_shifts);
    f.u16(s.solver_limits.tie_trials);
    f.u16(s.solver_limits.slur_trials);
    number("quarter-space", s.quarter_space);
    number("duration-stretch-base", s.duration_stretch_base);
    number("horizontal-squeeze-limit", s.horizontal_squeeze_limit);
    number("horizontal-stretch-limit", s.horizontal_stretch_limit);
    number("system-width", s.system_width);
    f.text("system-printable-width");
    // The optional form writes a presence byte, so an unset width differs from a width of 0.0.
    f.optional_f64(s.system_printable_width);
    number("first-system-indent", s.first_system_indent);
    number("subsequent-system-indent", s.subsequent_system_indent);
    number("last-system-fill-threshold", s.last_system_fill_threshold);
    flag("avoid-single-measure-last-system", s.avoid_single_measure_last_system);
    number("notehead-width", s.notehead_width);
    number("accidental-width", s.accidental_width);
    number("dot-width", s.dot_width);
    number("ledger-extra-width", s.ledger_extra_width);
    number("rest-width", s.rest_width);
    number("long-rest-width", s.long_rest_width);
    number("segment-padding", s.segment_padding);
    number("clef-width", s.clef_width);
    number("key-accidental-width", s.key_accidental_width);
    number("time-sig-width", s.time_sig_width);
    number("trailing-space", s.trailing_space);
    number("measure-leading-space", s.measure_leading_space);
    number("min-measure-width", s.min_measure_width);
    number("min-staff-length", s.min_staff_length);
    number("left-margin", s.left_margin);
    number("staff-height", s.staff_height);
    number("inter-staff-gap", s.inter_staff_gap);
    number("max-braced-staff-gap", s.max_braced_staff_gap);
    number("grouped-staff-gap", s.grouped_staff_gap);
    number("inter-lane-gap", s.inter_lane_gap);
    number("minimum-vertical-clearance", s.minimum_vertical_clearance);
    flag("hide-empty-staves", s.hide_empty_staves);
    flag("cutaway-empty-staves", s.cutaway_empty_staves);
    number("ossia-staff-scale", s.ossia_staff_scale);
    number("inter-system-gap", s.inter_system_gap);
    number("max-inter-system-gap", s.max_inter_system_gap);
    flag("show-measure-numbers", s.show_measure_numbers);
    flag("show-system-boundary-attributes", s.show_system_boundary_attributes);
    flag("show-page-numbers", s.show_page_numbers);
    flag("show-running-headers", s.show_running_headers);
    flag("show-running-footers", s.show_running_footers);
    number("page-width", s.page_width);
    number("page-height", s.page_height);
    number("page-margin", s.page_margin);
    number("staff-upper-border", s.staff_upper_border);
    number("staff-lower-border", s.staff_lower_border);
    number("last-page-vertical-fill-threshold", s.last_page_vertical_fill_threshold);
    number("inter-page-gap", s.inter_page_gap);
    number("dynamics-extra", s.dynamics_extra);
    number("lyrics-extra", s.lyrics_extra);
    number("tempo-extra", s.tempo_extra);
    number("stem-length", s.stem_length);
    number("beam-gap", s.beam_gap);
    number("hook-length", s.hook_length);
    number("default-bpm", s.default_bpm);

    // From here on a value at its tested default writes neither key nor value, so a style that
    // leaves it alone hashes as if the field did not exist.
    if (s.courtesy_accidentals != CourtesyAccidentals::None) {
        f.text("courtesy-accidentals");
        // Whatever is neither None nor AfterBarline is written as "key-change"; a further
        // enumerator would share that text unless it gets a case of its own.
        f.text(s.courtesy_accidentals == CourtesyAccidentals::AfterBarline ? "barline" : "key-change");
    }
    if (s.lyrics_auto_melisma) {
        flag("lyrics-auto-melisma", true);
    }
    if (!(s.staff_size == 1.0)) {  // a NaN differs from 1.0 and is written
        number("staff-size", s.staff_size);
    }
    if (s.continuous_measure_numbers) {
        flag("continuous-measure-numbers", true);
    }
    if (s.continuous_part_names) {
        flag("continuous-part-names", true);
    }
    // Comparing with a default-built style makes the test follow LayoutStyle: if the default there
    // moves, the old value starts to be written and the new one is left out. The negated equality
    // also lets a NaN through to be written.
    if (!(s.notehead_notehead == LayoutStyle{}.notehead_notehead)) {
        number("notehead-notehead", s.notehead_notehead);
    }
    if (!(s.ledger_ledger == LayoutStyle{}.ledger_ledger)) {
        number("ledger-ledger", s.ledger_ledger);
    }
    if (!(s.flag_notehead == LayoutStyle{}.flag_notehead)) {
        number("flag-notehead", s.flag_notehead);
    }
}

void encode_horizontal_options(CanonicalFingerprint& f,
                               const stavel_layout::spacing::HorizontalLayoutOptions& options) {
    f.text("horizontal-options");
    const auto& overrides = *options.overrides;
    // The count marks where the pairs end; an empty list writes 0 and no pairs. Entries go in as
    // they are iterated, without sorting here.
    f.sequence(overrides.size());
    for (const auto& entry : overrides) {
        f.u64(entry.measure);
        f.f64(entry.width);
    }
}

void encode_layout_profile(CanonicalFingerprint& f, const stavel_layout::style::LayoutProfile& profile) {
    f.text("layout-profile");
    // The 1 or 0 tells whether a part value follows, which keeps a profile without a part distinct
    // from one for part 0.
    f.u8(profile.part ? 1 : 0);
    if (profile.part) {
        f.u64(*profile.part);
    }
    f.u8(profile.system_mode.value);
}

}  // namespace

ScoreRevisionId score_revision(std::string_view text) {
    CanonicalFingerprint f("stavel/score-revision", kScoreRevisionVersion);
    f.text("root-musicxml-utf8");
    // Nothing is parsed or normalised first, so a different line ending or one extra space already
    // gives another revision.
    f.bytes(text);
    return ScoreRevisionId{f.finish()};
}

LayoutArtifactId layout_artifact_identity(const ScoreRevisionId& revision, const stavel_model::score::Score& score,
                                          const LayoutStyle& style, const stavel_layout::metrics::FontContextId& font) {
    CanonicalFingerprint f("stavel/layout-artifact", kLayoutArtifactVersion);
    f.text("score-revision");
    f.bytes(revision.bytes);
    encode_temporal_source_index(f, score.parts);
    encode_layout_style(f, style);
    // The options and the profile are members of the style that encode_layout_style does not
    // write. Without these two calls, layouts that differ only in a width override would share an
    // identity.
    encode_horizontal_options(f, style.horizontal);
    encode_layout_profile(f, style.profile);
    f.text("font-context");
    f.font_context(font);
    return f.finish();
}

base::Result<Document, stavel_musicxml::error::ParseError> Document::parse_str(std::string_view text) {
    // A reader error returns from here, so no Document exists for a text that failed to parse.
    auto parsed = TRY(stavel_musicxml::parse_str(text));
    return from_parsed(std::move(parsed.score), std::move(parsed.warnings), text);
}

Document Document::from_parsed(stavel_model::score::Score score,
                               std::vector<stavel_musicxml::error::ParseWarning> warnings, std::string_view text) {
    Document document;
    // Score and warnings move into shared constant objects: copies of the document share them, and
    // a pointer taken from score() keeps the score alive after the document is gone.
    document.score_ = std::make_shared<const stavel_model::score::Score>(std::move(score));
    document.warnings_ = std::make_shared<const std::vector<stavel_musicxml::error::ParseWarning>>(std::move(warnings));
    document.revision_ = score_revision(text);
    return document;
}

base::Result<stavel_performance::plan::PerformancePlan, stavel_performance::options::PerformanceCompileError>
Document::compile_performance(const stavel_performance::options::PerformanceOptions& options) const {
    return stavel_performance::plan::compile_performance(*score_, revision_, options);
}

base::Result<DocumentLayout, stavel_layout::LayoutError> Document::layout(
    const LayoutStyle& style, const stavel_layout::metrics::EngravingMetrics& metrics) const {
    // The engine gets the same style, options and profile that the identity below digests. If
    // either call were given other values, the identity would no longer describe this layout.
    auto layout = TRY(stavel_layout::LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        *score_, style, metrics, style.horizontal, style.profile));
    const auto identity = layout_artifact_identity(revision_, *score_, style, metrics.context_id());
    const auto diagnostics = metrics.diagnostics();
    // The diagnostics are copied into a vector the result owns.
    return DocumentLayout{std::move(layout), {diagnostics.begin(), diagnostics.end()}, revision_, identity};
}

}  // namespace stavel_document
