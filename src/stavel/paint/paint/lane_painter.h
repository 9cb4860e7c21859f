// Draws one lane of a layout over a horizontal range onto a CPU canvas: staff lines and part groups where the scene
// lacks them, the scene's paint, and every placed element whose kind the lane's scene does not draw, with the stems,
// flags and lyric lines that join such elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stavel/layout/attributes/key_accidental_runs.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/paint/draw/canvas.h"
#include "stavel/paint/paint/layout_lookup.h"
#include "stavel/paint/paint/work_index.h"

namespace stavel_paint::font {
class FontContext;
}

namespace stavel_paint::paint {

/// One notehead collected for its stem.
struct HeadInfo {
    double x = 0.0;  ///< the stem column's x
    double y = 0.0;  ///< the head's y, absolute
    stavel_layout::placed::music::NoteBase duration = stavel_layout::placed::music::NoteBase::Quarter;
    bool stem_down = false;
};

/// One syllable collected for its lyric line.
struct LyricInfo {
    std::string text;
    double x = 0.0;       ///< the syllable's note x
    double y = 0.0;       ///< the baseline, absolute
    bool extend = false;  ///< an extender line follows
    stavel_model::score::Syllabic syllabic = stavel_model::score::Syllabic::Single;
};

/// A dynamic's glyph and its x within the dynamic.
struct DynamicGlyphPlacement {
    std::string name;
    double x_offset = 0.0;
};

/// The staff-relative y of a key step: step `step` in `octave` under the clef; with no octave, the octave 0 to 9
/// whose position lies nearest the middle line (the lower one on a tie).
[[nodiscard]] double key_step_y(stavel_model::music::Step step, std::optional<std::int8_t> octave,
                                const stavel_model::music::Clef& clef);

class LanePainter {
  public:
    /// The lane must be one of the layout's; `lookup` is built here when not given.
    LanePainter(const stavel_layout::LayoutScore& layout, std::size_t lane_index, const font::FontContext& font,
                std::shared_ptr<const LayoutLookup> lookup = nullptr);

    /// Takes the lane's work from the index, so that a measure column paints only its own work.
    LanePainter& with_work(const PaintWorkIndex& work);

    /// When set, only this measure column's work is painted and measure visibility is asked for it.
    std::optional<std::uint32_t> measure;

    /// Draws the lane between x_min and x_max (staff spaces).
    void paint(draw::Canvas& canvas, double x_min, double x_max) const;

    /// The absolute y of a y relative to a staff's top line.
    [[nodiscard]] double abs_y(std::uint8_t staff, double y) const;
    [[nodiscard]] bool semantic_staff_is_visible(std::uint8_t staff, double x) const;

    /// Draws one placed element.
    void paint_element(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element) const;

    /// Draws the glyph the font resolves for the name, which may stand in for it.
    static void draw_glyph(const font::FontContext& font, draw::Canvas& canvas, std::string_view name, double x,
                           double y, double scale);
    /// Draws the name's own outline.
    static void draw_named_glyph(const font::FontContext& font, draw::Canvas& canvas, std::string_view name, double x,
                                 double y, double scale);
    /// The number's digits as time-signature glyphs from (x, y).
    static void paint_time_number(const font::FontContext& font, draw::Canvas& canvas, std::uint32_t number, double x,
                                  double y);
    [[nodiscard]] static double time_number_width(const font::FontContext& font, std::uint32_t number);
    /// Draws the run's accidentals of a traditional key from `start_x`; returns the x after the last.
    double paint_traditional_key_run(draw::Canvas& canvas, std::uint8_t staff,
                                     stavel_layout::attributes::KeyAccidentalRun run, std::string_view glyph,
                                     const stavel_model::music::Clef& clef,
                                     std::span<const stavel_model::music::KeyOctave> octaves, double start_x,
                                     bool cancel) const;

  private:
    void paint_staff_lines(draw::Canvas& canvas, double x_min, double x_max) const;
    void paint_part_groups(draw::Canvas& canvas, double x_min, double x_max) const;
    void paint_group_symbol(draw::Canvas& canvas, const stavel_layout::lanes::LayoutPartGroup& group) const;
    void paint_group_barlines(draw::Canvas& canvas, const stavel_layout::lanes::LayoutPartGroup& group, double x_min,
                              double x_max) const;
    void paint_scene(draw::Canvas& canvas, double x_min, double x_max) const;
    void paint_scene_primitive(draw::Canvas& canvas, const stavel_layout::scene::PaintPrimitive& primitive,
                               const stavel_layout::scene::PlacedObject& object) const;
    void paint_semantic(draw::Canvas& canvas, double x_min, double x_max) const;
    void paint_stems(draw::Canvas& canvas, const std::vector<HeadInfo>& heads) const;
    void paint_lyrics(draw::Canvas& canvas, std::vector<LyricInfo> syllables, double x_min, double x_max) const;
    [[nodiscard]] bool migrated(const stavel_layout::placed::PlacedElement& element) const;
    [[nodiscard]] double text_size() const;
    /// Notes of this lane by staff, left to right, as (x, absolute head y): what slurs must clear.
    [[nodiscard]] const std::map<std::uint8_t, std::vector<std::pair<double, double>>>& notes_by_staff() const;

    void paint_note(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                    const stavel_layout::placed::kind::Note& note) const;
    void paint_rest(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                    const stavel_layout::placed::kind::Rest& rest) const;
    void paint_slur(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                    const stavel_layout::placed::kind::Slur& slur) const;
    void paint_tuplet(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                      const stavel_layout::placed::kind::Tuplet& tuplet) const;
    void paint_key_signature(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                             const stavel_layout::placed::kind::KeySignature& key) const;
    void paint_time_components(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                               const stavel_layout::placed::kind::TimeSignature& time) const;
    void paint_barline(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                       const stavel_layout::placed::kind::Barline& barline) const;
    void paint_dynamic(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                       const stavel_layout::placed::kind::Dynamic& dynamic) const;
    void paint_metronome(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                         const stavel_layout::placed::kind::NoteEquals& mark) const;
    void paint_multimeasure_rest(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                                 const stavel_layout::placed::kind::MultiMeasureRest& rest) const;
    void paint_measure_repeat(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                              const stavel_layout::placed::kind::MeasureRepeat& repeat) const;
    void paint_slash_repeat(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                            const stavel_layout::placed::kind::SlashRepeat& repeat) const;
    void paint_hairpin(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                       const stavel_layout::placed::kind::Hairpin& hairpin) const;
    void paint_arpeggio(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                        const stavel_layout::placed::kind::Arpeggio& arpeggio) const;
    void paint_brace(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                     const stavel_layout::placed::kind::Brace& brace) const;
    void paint_key_run(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                       const stavel_layout::placed::kind::KeyRun& key) const;
    void paint_two_number_time(draw::Canvas& canvas, const stavel_layout::placed::PlacedElement& element,
                               const stavel_layout::placed::kind::TwoNumberTime& time) const;

    const stavel_layout::LayoutScore* layout_;
    const stavel_layout::lanes::LayoutLane* lane_;
    std::size_t lane_index_;
    const font::FontContext* font_;
    std::shared_ptr<const LayoutLookup> lookup_;
    const LanePaintWork* work_ = nullptr;
    /// What the lane's scene draws: from the work index, or from a scan of the scene on first use.
    [[nodiscard]] const LaneSceneFacts& facts() const;
    mutable std::optional<LaneSceneFacts> facts_;
    mutable std::optional<std::map<std::uint8_t, std::vector<std::pair<double, double>>>> notes_by_staff_;
};

}  // namespace stavel_paint::paint
