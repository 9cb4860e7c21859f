// The engraving settings of one layout run. Each value is known by the key under which the document layer
// fingerprints the style; the field comments give the key. Lengths are staff spaces unless stated. The defaults
// are the values the application engraves with.
#pragma once

#include <cstdint>
#include <optional>

#include "stavel/layout/spacing/horizontal_options.h"
#include "stavel/layout/style/layout_profile.h"

namespace stavel_layout::style {

/// When an accidental is repeated as a courtesy. The key "courtesy-accidentals" reads "barline" or "key-change".
enum class CourtesyAccidentals : std::uint8_t {
    None = 0,
    AfterBarline = 1,  ///< an accidental of the previous measure is recalled in the next
    AfterKeyChange = 2,
};

/// "solver-limits": bounds on the searches of one layout pass.
struct SolverLimits {
    std::uint16_t moves_per_object = 8;  ///< moves automatic placement may give one object
    std::uint16_t beam_shifts = 64;      ///< obstacle-avoidance shifts of one beam group
    std::uint16_t tie_trials = 128;      ///< shapes tried for one tie
    std::uint16_t slur_trials = 256;     ///< shapes tried for one slur
    friend bool operator==(const SolverLimits&, const SolverLimits&) = default;
};

struct LayoutStyle {
    // Clearances.
    double accidental_notehead = 0.15;   ///< "accidental-notehead": accidentals from noteheads and stems
    double accidental_accidental = 0.2;  ///< "accidental-accidental": between accidentals and their enclosures
    double accidental_ledger = 0.15;     ///< "accidental-ledger": accidentals from ledger lines
    double notehead_dot = 0.3;           ///< "notehead-dot"
    double dot_dot = 0.3;                ///< "dot-dot"
    double beam_obstacle = 0.25;         ///< "beam-obstacle": beams from the ink they must clear
    double tie_obstacle = 0.2;           ///< "tie-obstacle"
    double slur_obstacle = 0.25;         ///< "slur-obstacle"; also the curve clearance of skyline placement
    SolverLimits solver_limits;          ///< "solver-limits"

    // Horizontal spacing.
    double quarter_space = 3.5;              ///< "quarter-space": duration width of a quarter note
    double duration_stretch_base = 1.5;      ///< "duration-stretch-base": width factor per doubling of duration
    double horizontal_squeeze_limit = 0.75;  ///< "horizontal-squeeze-limit": factor of the squeezed width, ≤ 1
    double horizontal_stretch_limit = 1.5;   ///< "horizontal-stretch-limit": factor of the stretched width, ≥ 1

    // Systems.
    double system_width = 120.0;                   ///< "system-width"; the application derives it from paper
    std::optional<double> system_printable_width;  ///< "system-printable-width"
    double first_system_indent = 5.0;              ///< "first-system-indent"
    double subsequent_system_indent = 0.0;         ///< "subsequent-system-indent"
    double last_system_fill_threshold = 0.3;       ///< "last-system-fill-threshold": below it, not justified
    bool avoid_single_measure_last_system = true;  ///< "avoid-single-measure-last-system"

    // Widths of ink and columns.
    double notehead_width = 1.18;        ///< "notehead-width": stand-in width when the font gives none
    double accidental_width = 0.9;       ///< "accidental-width"
    double dot_width = 0.6;              ///< "dot-width"
    double ledger_extra_width = 1.0;     ///< "ledger-extra-width"
    double rest_width = 1.2;             ///< "rest-width"
    double long_rest_width = 1.6;        ///< "long-rest-width"
    double segment_padding = 0.8;        ///< "segment-padding": the general clearance between columns
    double clef_width = 2.6;             ///< "clef-width"
    double key_accidental_width = 0.9;   ///< "key-accidental-width"
    double time_sig_width = 2.2;         ///< "time-sig-width"
    double trailing_space = 1.2;         ///< "trailing-space": room after a measure's content
    double measure_leading_space = 1.0;  ///< "measure-leading-space": room before a measure's first column
    double min_measure_width = 8.0;      ///< "min-measure-width"
    double min_staff_length = 0.0;       ///< "min-staff-length": a shorter system is widened at its end
    double left_margin = 0.5;            ///< "left-margin"

    // Vertical spacing.
    double staff_height = 4.0;                ///< "staff-height": top line to bottom line of a five-line staff
    double inter_staff_gap = 6.0;             ///< "inter-staff-gap"
    double max_braced_staff_gap = 6.5;        ///< "max-braced-staff-gap"
    double grouped_staff_gap = 6.0;           ///< "grouped-staff-gap"
    double inter_lane_gap = 8.0;              ///< "inter-lane-gap"
    double minimum_vertical_clearance = 1.0;  ///< "minimum-vertical-clearance"
    bool hide_empty_staves = false;           ///< "hide-empty-staves"
    bool cutaway_empty_staves = false;        ///< "cutaway-empty-staves"
    double ossia_staff_scale = 0.7;           ///< "ossia-staff-scale": size of cue and ossia staves
    double inter_system_gap = 10.0;           ///< "inter-system-gap"
    double max_inter_system_gap = 15.0;       ///< "max-inter-system-gap": the widest a page spreads a gap

    // Page furniture and pages.
    bool show_measure_numbers = true;                ///< "show-measure-numbers"
    bool show_system_boundary_attributes = true;     ///< "show-system-boundary-attributes"
    bool show_page_numbers = true;                   ///< "show-page-numbers"
    bool show_running_headers = true;                ///< "show-running-headers"
    bool show_running_footers = true;                ///< "show-running-footers"
    double page_width = 122.4;                       ///< "page-width"
    double page_height = 160.0;                      ///< "page-height"; the application derives it from paper
    double page_margin = 8.5;                        ///< "page-margin"
    double staff_upper_border = 8.0;                 ///< "staff-upper-border"
    double staff_lower_border = 6.0;                 ///< "staff-lower-border"
    double last_page_vertical_fill_threshold = 0.6;  ///< "last-page-vertical-fill-threshold"
    double inter_page_gap = 24.0;                    ///< "inter-page-gap"

    // Room for rows of marks, and notes.
    double dynamics_extra = 2.5;  ///< "dynamics-extra": a part's below-staff row drops this much for dynamics
    double lyrics_extra = 3.0;    ///< "lyrics-extra"
    double tempo_extra = 7.0;     ///< "tempo-extra"
    double stem_length = 3.5;     ///< "stem-length": nominal and minimum stem length
    double beam_gap = 0.75;       ///< "beam-gap": centre to centre of two beam levels; the font's value wins
    double hook_length = 1.0;     ///< "hook-length": length of a beam hook
    double default_bpm = 120.0;   ///< "default-bpm": beats per minute before the first tempo mark

    // Values without fingerprint keys: the engine's own settings of direction marks.
    double below_staff_text_offset = 5.6;  ///< drop of below-staff texts from the staff top; half of it decides
                                           ///< the side of marks that have an authored y but no placement
    double dynamic_clearance = 0.5;        ///< dynamics from the ink on their skyline
    double hairpin_clearance = 0.7;        ///< hairpins from the ink on their skyline and from staff lines
    double word_clearance = 0.5;           ///< words from the ink on their skyline
    double column_gap = 0.25;              ///< between marks standing side by side in one row
    double hairpin_word_gap = 0.5;         ///< between a shortened hairpin's end and the words it meets
    double minimum_hairpin_length = 1.5;   ///< a hairpin is never shortened below this
    double let_ring_tie_length = 1.0;  ///< the least reach of a let-ring tie past its notehead (at least 1.5 is drawn)

    // Written only when they differ from these defaults.
    CourtesyAccidentals courtesy_accidentals = CourtesyAccidentals::None;  ///< "courtesy-accidentals"
    bool lyrics_auto_melisma = false;         ///< "lyrics-auto-melisma": extenders drawn for slurred melismas
    double staff_size = 1.0;                  ///< "staff-size"
    bool continuous_measure_numbers = false;  ///< "continuous-measure-numbers"
    bool continuous_part_names = false;       ///< "continuous-part-names"
    double notehead_notehead = 0.3;  ///< "notehead-notehead": heads, stems and ledger lines of neighbouring columns
    double ledger_ledger = 0.2;      ///< "ledger-ledger": ledger lines of neighbouring columns from one another
    double flag_notehead = 0.5;      ///< "flag-notehead": a flag from the next column's note ink, on every side

    LayoutProfile profile;
    spacing::HorizontalLayoutOptions horizontal;
};

/// The style a layout pass works with: the font's beam gap when it gives one, and, outside continuous layout, the
/// settings of a paged score (a wider first indent, justified last systems from half full, the page margin as left
/// margin, closer rows of dynamics, lyrics and tempo marks, below-staff texts nearer the staff).
[[nodiscard]] LayoutStyle effective_style(const LayoutStyle& style, std::optional<double> font_beam_gap,
                                          SystemMode mode);

/// The clearance between columns and staff contacts that automatic placement uses when no rule is more specific:
/// a quarter of the segment padding.
[[nodiscard]] constexpr double general_engraving_clearance(const LayoutStyle& style) {
    return style.segment_padding / 4.0;
}

}  // namespace stavel_layout::style
