// The SMuFL metadata of a music font and the SMuFL glyph-name registry, read leniently: JSON that cannot be read into
// the records is an error; every entry that is read but cannot be used is removed or replaced and reported as a
// `FontDiagnostic`, so that a font with partly bad metadata still engraves. Values stay as the file gives them:
// staff spaces with y pointing up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "stavel/layout/metrics/engraving_metrics.h"

namespace stavel_paint::metadata {

using stavel_layout::metrics::Codepoint;
using stavel_layout::metrics::EngravingDefaults;
using stavel_layout::metrics::FontDiagnostic;
using stavel_layout::metrics::GlyphAlternate;
using stavel_layout::metrics::GlyphLigature;
using stavel_layout::metrics::GlyphSet;
using stavel_layout::metrics::GlyphSetType;
using stavel_layout::metrics::OptionalGlyph;

/// A reading error of the JSON reader, naming the problem with its line and column.
struct MetadataError {
    std::string text;
};

/// A glyph box as the metadata gives it: upper right and lower left corners, y up.
struct GlyphBBox {
    double ne_x = 0.0;
    double ne_y = 0.0;
    double sw_x = 0.0;
    double sw_y = 0.0;
    friend bool operator==(const GlyphBBox&, const GlyphBBox&) = default;
};

struct AnchorPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const AnchorPoint&, const AnchorPoint&) = default;
};

struct RegistryGlyph {
    Codepoint codepoint = 0;
    std::string description;
    std::optional<Codepoint> alternate_codepoint;  ///< a standard Unicode music symbol
};

using Registry = std::unordered_map<std::string, RegistryGlyph>;

struct Metadata {
    std::string font_name;
    std::string font_version;
    std::optional<std::uint32_t> design_size;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size_range;
    std::vector<std::string> text_font_families;
    EngravingDefaults engraving_defaults;
    std::unordered_map<std::string, GlyphBBox> glyph_bboxes;
    std::unordered_map<std::string, double> glyph_advance_widths;
    std::unordered_map<std::string, std::unordered_map<std::string, AnchorPoint>> glyphs_with_anchors;
    std::unordered_map<std::string, std::vector<GlyphAlternate>> glyphs_with_alternates;
    std::unordered_map<std::string, GlyphLigature> ligatures;
    std::unordered_map<std::string, OptionalGlyph> optional_glyphs;
    std::vector<GlyphSet> sets;  ///< ascending by name
    std::unordered_map<std::string, Codepoint> production_codepoints;
    std::vector<FontDiagnostic> diagnostics;  ///< in the order produced

    /// Reads the embedded registry, then the metadata against it.
    [[nodiscard]] static base::Result<Metadata, MetadataError> parse(std::string_view metadata_json);
    [[nodiscard]] static base::Result<Metadata, MetadataError> parse_with_registry(std::string_view metadata_json,
                                                                                   const Registry& registry);
    /// Reads only the font's name and version and its glyph boxes, advance widths and anchors, repaired as by
    /// `parse_with_registry`; every other table is left empty. For a font that lends single glyphs to another.
    [[nodiscard]] static base::Result<Metadata, MetadataError> parse_glyph_geometry_with_registry(
        std::string_view metadata_json, const Registry& registry);
    /// The registry stored with this module.
    [[nodiscard]] static base::Result<Registry, MetadataError> parse_registry();
    [[nodiscard]] static base::Result<Registry, MetadataError> parse_registry_text(std::string_view registry_json);
    /// The production table's (name, code point) pairs, in no particular order.
    [[nodiscard]] std::vector<std::pair<std::string_view, Codepoint>> production_glyphs() const;
};

/// "U+", "u+", "0X" or "0x" and hexadecimal digits (one leading plus sign allowed) naming a Unicode scalar value.
[[nodiscard]] std::optional<Codepoint> parse_codepoint(std::string_view text);
[[nodiscard]] GlyphSetType glyph_set_type(std::string text);

/// The registry's raw bytes, as embedded.
[[nodiscard]] std::string_view registry_json();

}  // namespace stavel_paint::metadata
