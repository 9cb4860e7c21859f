// The font interface: every question the layout engine asks of a font goes through `EngravingMetrics`, whose one
// implementation is the engraving font context. Lengths are staff spaces (a SMuFL em is four), y growing downward;
// text sizes are in the caller's unit and shaped results scale with them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "stavel/layout/geometry/primitives.h"
#include "stavel/layout/geometry/shape_geometry.h"
#include "stavel/layout/metrics/glyph_outline.h"
#include "stavel/layout/metrics/text_face.h"
#include "stavel/model/text_style.h"

namespace stavel_layout::metrics {

namespace model_text = stavel_model::notation;
using shape::Bounds;
using shape::SharedList;
using Codepoint = char32_t;

/// The identity of a font context: part of the glyph-shape cache key and stored in every finished layout.
struct FontContextId {
    std::uint64_t engraving = 0;  ///< the music face
    std::uint64_t text = 0;       ///< the text face
    std::uint64_t styles = 0;     ///< the text-style set
    std::uint64_t fallbacks = 0;  ///< the resolved fallback geometry
    friend bool operator==(const FontContextId&, const FontContextId&) = default;
};
[[nodiscard]] std::string debug_text(const FontContextId& id);

struct FontContextIdHash {
    std::size_t operator()(const FontContextId& id) const;
};

/// A glyph's box (south-west and north-east corners, so minimum y is the top of the ink) and advance width.
struct GlyphMetrics {
    Point south_west;
    Point north_east;
    double advance_width = 0.0;
    friend bool operator==(const GlyphMetrics&, const GlyphMetrics&) = default;
    [[nodiscard]] Bounds bounds() const { return {south_west.x, south_west.y, north_east.x, north_east.y}; }
};

/// Whether all five numbers are finite, the box has positive width and height and the advance is not negative.
[[nodiscard]] bool glyph_metrics_are_valid(const GlyphMetrics& metrics);
/// The five-command outline of a box: move to its minimum corner, three lines round it, close.
[[nodiscard]] GlyphOutline rectangle_outline(const Bounds& box);

struct GlyphAlternate {
    std::string base;  ///< the glyph the alternate belongs to
    std::string name;
    Codepoint codepoint = 0;
    friend bool operator==(const GlyphAlternate&, const GlyphAlternate&) = default;
};

struct GlyphLigature {
    std::string name;
    std::vector<std::string> component_glyphs;  ///< in the metadata's order
    Codepoint codepoint = 0;
    std::optional<std::string> description;
    friend bool operator==(const GlyphLigature&, const GlyphLigature&) = default;
};

/// The stylistic set types SMuFL names; any other type text is kept as it stands.
enum class KnownGlyphSetType : std::uint8_t {
    OpticalVariantsSmall,
    FlagsShort,
    FlagsStraight,
    TimeSigsLarge,
    NoteheadsLarge,
    TupletsLight,
    ChordSymbolsOpticalVariants,
    SlashesOversized,
    TimeSigsLargeNarrow,
    FigbassAccidentalsLongerStems,
};
using GlyphSetType = std::variant<KnownGlyphSetType, std::string>;

struct GlyphSetMember {
    std::string name;
    std::string alternate_for;  ///< the glyph it stands in for
    Codepoint codepoint = 0;
    std::optional<std::string> description;
    friend bool operator==(const GlyphSetMember&, const GlyphSetMember&) = default;
};

struct GlyphSet {
    std::string name;
    std::vector<GlyphSetMember> members;
    GlyphSetType set_type;
    std::optional<std::string> description;
    friend bool operator==(const GlyphSet&, const GlyphSet&) = default;
};

struct OptionalGlyph {
    std::string name;
    Codepoint codepoint = 0;
    std::vector<std::string> classes;
    std::optional<std::string> description;
    friend bool operator==(const OptionalGlyph&, const OptionalGlyph&) = default;
};

struct FontDesignInfo {
    std::optional<std::uint32_t> design_size;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size_range;  ///< minimum, maximum
    friend bool operator==(const FontDesignInfo&, const FontDesignInfo&) = default;
};

/// The SMuFL engraving defaults, in staff spaces, in the standard's key order.
struct EngravingDefaults {
    double staff_line_thickness = 0.0;
    double stem_thickness = 0.0;
    double beam_thickness = 0.0;
    double beam_spacing = 0.0;
    double leger_line_thickness = 0.0;
    double leger_line_extension = 0.0;
    double thin_barline_thickness = 0.0;
    double thick_barline_thickness = 0.0;
    double barline_separation = 0.0;
    double thin_thick_barline_separation = 0.0;
    double repeat_barline_dot_separation = 0.0;
    double dashed_barline_thickness = 0.0;
    double dashed_barline_dash_length = 0.0;
    double dashed_barline_gap_length = 0.0;
    double bracket_thickness = 0.0;
    double sub_bracket_thickness = 0.0;
    double h_bar_thickness = 0.0;
    double tie_endpoint_thickness = 0.0;
    double tie_midpoint_thickness = 0.0;
    double slur_endpoint_thickness = 0.0;
    double slur_midpoint_thickness = 0.0;
    double hairpin_thickness = 0.0;
    double lyric_line_thickness = 0.0;
    double tuplet_bracket_thickness = 0.0;
    double text_enclosure_thickness = 0.0;
    double repeat_ending_line_thickness = 0.0;
    double octave_line_thickness = 0.0;
    double pedal_line_thickness = 0.0;
    double arrow_shaft_thickness = 0.0;

    friend bool operator==(const EngravingDefaults&, const EngravingDefaults&) = default;

    static constexpr std::size_t kCount = 29;
    /// The SMuFL key of each value, in declaration order.
    static const std::array<std::string_view, kCount>& keys();
    /// The values in declaration order.
    [[nodiscard]] std::array<double, kCount> values() const;
    [[nodiscard]] double& at(std::size_t index);
};

/// How a gap in the font data was filled; the numeric codes are fixed.
enum class FontFallback : std::uint8_t {
    OpenTypeAdvance = 1,
    BoundingBoxAdvance = 2,
    OpenTypeBoundingBox = 3,
    AdvanceNominalWidth = 4,
    HalfNominalWidthOpticalCenter = 5,
    SmuflEngravingDefault = 6,
    BoundingBoxOutline = 7,
    BaseGlyph = 8,
    ComponentGlyph = 9,
    ConservativeGeometry = 10,
    RejectedInvalidMetadata = 11,
    BoundingBoxAnchor = 12,
};
[[nodiscard]] std::string_view debug_text(FontFallback fallback);

/// One report of missing or rejected font data.
struct FontDiagnostic {
    std::string source;                ///< the metadata key or data kind, such as "glyphBBoxes" or "sets.flagsShort"
    std::optional<std::string> glyph;  ///< the glyph, set or entry name; absent for font-wide notes
    FontFallback fallback = FontFallback::ConservativeGeometry;
    friend bool operator==(const FontDiagnostic&, const FontDiagnostic&) = default;
};

enum class RequiredGlyphSource : std::uint8_t {
    Requested = 0,     ///< the font has the glyph itself
    Base = 1,          ///< the base glyph of an alternate or set member stands in
    Component = 2,     ///< a component of a ligature stands in
    Conservative = 3,  ///< nothing usable; the requested name stays and conservative geometry applies
};

struct RequiredGlyphResolution {
    std::string requested;
    std::string resolved;  ///< the glyph to draw
    std::optional<FontDiagnostic> diagnostic;
    std::optional<Codepoint> codepoint;
    RequiredGlyphSource source = RequiredGlyphSource::Conservative;
    [[nodiscard]] bool is_exact() const { return source == RequiredGlyphSource::Requested; }
};

struct RequiredGeometryResolution {
    std::string requested;
    std::string resolved;
    std::optional<FontDiagnostic> diagnostic;
    GlyphMetrics metrics;  ///< always valid by `glyph_metrics_are_valid`
};

struct RequiredOutlineResolution {
    std::string requested;
    std::string resolved;
    /// The implementation's own outline, which lives as long as it does, or an outline owned here.
    std::variant<const GlyphOutline*, GlyphOutline> outline;
    std::optional<FontDiagnostic> diagnostic;
    [[nodiscard]] const GlyphOutline& get_outline() const;
};

enum class TextRunDirection : std::uint8_t { LeftToRight = 0, RightToLeft = 1, Automatic = 2 };

using model_text::TextFallback;
using model_text::TextFeature;

/// A request to shape one run of text.
struct ShapeTextRequest {
    std::shared_ptr<const std::string> text;
    SharedList<TextFeature> features;
    SharedList<TextFallback> fallbacks;
    std::uint64_t style_id = 0;
    std::uint64_t face_id = 0;
    std::shared_ptr<const std::string> script;    ///< an ISO 15924 tag, or none
    std::shared_ptr<const std::string> language;  ///< a BCP 47 tag, or none
    double size = 1.0;                            ///< finite and greater than zero
    TextRunDirection direction = TextRunDirection::Automatic;
    TextLook look;  ///< the face and slant the text's style asks for

    /// No features, fallbacks, script or language, automatic direction; none unless the size is finite and positive.
    [[nodiscard]] static std::optional<ShapeTextRequest> unstyled(std::string_view text, std::uint64_t style_id,
                                                                  std::uint64_t face_id, double size);
    [[nodiscard]] static std::optional<ShapeTextRequest> from_styled_text(const model_text::StyledText& styled,
                                                                          std::uint64_t style_id, std::uint64_t face_id,
                                                                          double base_size);
    /// The base size scaled by the style's font size (points / 12.45, or the factor of a size keyword).
    [[nodiscard]] static std::optional<ShapeTextRequest> from_style_resolution(
        std::string_view text, const model_text::TextStyleResolution& style, std::uint64_t style_id,
        std::uint64_t face_id, double base_size);
};

/// One shaped glyph; advances and offsets are already multiplied by the size, and y has the font's sign inverted.
struct ShapedTextGlyph {
    double x_offset = 0.0;
    double y_offset = 0.0;
    double x_advance = 0.0;
    double y_advance = 0.0;
    std::shared_ptr<const shape::ShapeGeometry> ink;  ///< placed at the pen position; none for spaces
    std::uint32_t cluster = 0;                        ///< byte offset in the text of the glyph's cluster
    std::uint32_t glyph_id = 0;                       ///< glyph index in the text face
};

struct ShapedTextRun {
    SharedList<shape::ShapeComponent> ink_components;  ///< the ink of every glyph, glyph by glyph
    SharedList<ShapedTextGlyph> glyphs;                ///< in visual order
    SharedList<TextFallback> fallbacks;                ///< what the text face could not honour
    double advance_x = 0.0;
    double advance_y = 0.0;
    double extent = 0.0;  ///< reserved; 0 in every run the font context makes
    double ascent = 0.0;
    double descent = 0.0;
    double line_gap = 0.0;
    std::shared_ptr<const shape::ShapeGeometry> ink;  ///< the whole run's ink
    std::uint64_t requested_style_id = 0;
    std::uint64_t requested_face_id = 0;
    std::uint64_t style_id = 0;
    std::uint64_t face_id = 0;
    std::uint8_t flags = 0;  ///< reserved; 0 in every run the font context makes
    TextLook look;           ///< the face its glyphs come from and the slant of their ink

    /// No glyphs, zeros, no ink; the requested identities equal the metrics' own.
    [[nodiscard]] static ShapedTextRun empty(std::uint64_t style_id, std::uint64_t face_id);
};

/// The font interface. Every operation is a pure query; references returned live as long as the metrics object.
/// The resolve-required operations and `beam_gap` belong to the interface and are built on the others.
class EngravingMetrics {
  public:
    virtual ~EngravingMetrics() = default;

    [[nodiscard]] virtual FontContextId context_id() const = 0;
    [[nodiscard]] virtual std::uint64_t text_face_id() const = 0;
    [[nodiscard]] virtual std::uint64_t text_style_id() const = 0;
    /// The music face's lower-case name.
    [[nodiscard]] virtual std::string_view engraving_face_name() const = 0;
    [[nodiscard]] virtual std::optional<GlyphMetrics> glyph(std::string_view name) const = 0;
    /// A code point that the music face maps to a glyph.
    [[nodiscard]] virtual std::optional<Codepoint> glyph_codepoint(std::string_view name) const = 0;
    /// The code point declared for the name, whether or not the face has it.
    [[nodiscard]] virtual std::optional<Codepoint> declared_glyph_codepoint(std::string_view name) const = 0;
    [[nodiscard]] virtual const GlyphOutline* glyph_outline(std::string_view name) const = 0;
    [[nodiscard]] virtual double text_width(std::string_view text, double size) const = 0;
    [[nodiscard]] virtual ShapedTextRun shape_text_request(const ShapeTextRequest& request) const = 0;
    [[nodiscard]] virtual ShapedTextRun shape_text(std::string_view text, double size) const = 0;
    [[nodiscard]] virtual const EngravingDefaults& engraving_defaults() const = 0;
    [[nodiscard]] virtual std::optional<Point> glyph_anchor(std::string_view glyph, std::string_view anchor) const = 0;
    [[nodiscard]] virtual std::optional<GlyphCutouts> glyph_cutouts(std::string_view name) const = 0;
    [[nodiscard]] virtual std::span<const GlyphAlternate> glyph_alternates(std::string_view name) const = 0;
    [[nodiscard]] virtual const GlyphLigature* glyph_ligature(std::string_view name) const = 0;
    [[nodiscard]] virtual const GlyphLigature* glyph_ligature_for_components(
        std::span<const std::string> components) const = 0;
    [[nodiscard]] virtual std::span<const GlyphSet> glyph_sets() const = 0;
    [[nodiscard]] virtual const OptionalGlyph* optional_glyph(std::string_view name) const = 0;
    [[nodiscard]] virtual FontDesignInfo font_design_info() const = 0;
    [[nodiscard]] virtual std::span<const std::string> text_font_families() const = 0;

    [[nodiscard]] RequiredGlyphResolution resolve_required_glyph(std::string_view name) const;
    [[nodiscard]] RequiredGlyphResolution resolve_required_alternate(std::string_view base,
                                                                     std::string_view alternate) const;
    [[nodiscard]] RequiredGlyphResolution resolve_required_ligature(std::string_view name) const;
    [[nodiscard]] RequiredGlyphResolution resolve_required_set_member(std::string_view set,
                                                                      std::string_view member) const;
    [[nodiscard]] RequiredGeometryResolution resolve_required_geometry(std::string_view name) const;
    [[nodiscard]] RequiredOutlineResolution resolve_required_outline(std::string_view name) const;

    /// What the implementation found missing or rejected while loading its data.
    [[nodiscard]] virtual std::span<const FontDiagnostic> diagnostics() const = 0;
    /// The distance between the centre lines of neighbouring beams: beam thickness plus beam spacing.
    [[nodiscard]] double beam_gap() const;
};

}  // namespace stavel_layout::metrics
