#include "stavel/layout/prepare/shape_cache.h"

#include <array>
#include <cmath>
#include <vector>

#include "base/invariant.h"
#include "stavel/layout/prepare/plain_notehead.h"

namespace stavel_layout::prepare {

namespace {

using stavel_model::music::NoteBase;
using stavel_model::notation::NoteheadValue;
using stavel_model::score::Note;
using StemAnchor = std::optional<Point>;

// An unspecified fill that chooses the glyph by note value, as a note without a notehead element does.
constexpr std::string_view kByNoteValue;
// A marker, not a glyph name: `notehead_glyph` swaps it for a diamond chosen by note value before
// it returns.
constexpr std::string_view kDiamondByNoteValue = "diamond";

// One row of the notehead table. A given fill picks its column whatever the note value, so a
// whole-note diamond filled "no" takes noteheadDiamondHalf; just the unspecified column can pass
// the choice on to the value.
struct NoteheadGlyphs {
    std::string_view hollow;       ///< filled "no"
    std::string_view filled;       ///< filled "yes"
    std::string_view unspecified;  ///< no filled attribute; `kByNoteValue` or `kDiamondByNoteValue` choose by value
};

// Indexed by `NoteheadValue`, in the order of MusicXML's notehead values, "other" last.
constexpr std::array<NoteheadGlyphs, 28> kNoteheadGlyphs{{
    {"noteheadLargeArrowDownHalf", "noteheadLargeArrowDownBlack", "noteheadLargeArrowDownBlack"},
    {"noteheadLargeArrowUpHalf", "noteheadLargeArrowUpBlack", "noteheadLargeArrowUpBlack"},
    {"noteheadSlashedHalf1", "noteheadSlashedBlack1", "noteheadSlashVerticalEnds"},
    {"noteheadRoundWhiteWithDot", "noteheadRoundBlack", "noteheadCircleXDoubleWhole"},
    {"noteheadCircleXHalf", "noteheadCircleX", "noteheadCircleX"},
    {"noteheadCircledHalf", "noteheadCircledBlack", "noteheadCircledBlack"},
    {"noteheadClusterHalf2nd", "noteheadClusterQuarter2nd", "noteheadClusterQuarter2nd"},
    {"noteheadXHalf", "noteheadXBlack", "noteheadXBlack"},
    {"noteheadDiamondHalf", "noteheadDiamondBlack", kDiamondByNoteValue},
    {"noteheadMoonWhite", "noteheadMoonBlack", "noteheadMoonBlack"},
    {"noteheadTriangleUpWhite", "noteheadTriangleUpBlack", "noteheadTriangleUpBlack"},
    {"noteheadTriangleUpWhite", "noteheadTriangleUpBlack", "noteheadTriangleUpBlack"},
    {"noteheadTriangleDownWhite", "noteheadTriangleDownBlack", "noteheadTriangleDownBlack"},
    {"noteheadSquareWhite", "noteheadSquareBlack", "noteheadSquareBlack"},
    {"noteheadTriangleLeftWhite", "noteheadTriangleLeftBlack", "noteheadTriangleLeftBlack"},
    {"noteheadDiamondHalf", "noteheadDiamondBlack", "noteheadDiamondBlack"},
    {"noteheadNull", "noteheadNull", "noteheadNull"},
    {"noteheadHalf", "noteheadBlack", kByNoteValue},
    {"noteheadTriangleRoundDownWhite", "noteheadTriangleRoundDownBlack", "noteheadTriangleRoundDownBlack"},
    {"noteheadRectangularClusterWhiteMiddle", "noteheadRectangularClusterBlackMiddle",
     "noteheadRectangularClusterBlack"},
    {"noteheadSlashedHalf1", "noteheadSlashedBlack1", "noteheadSlashHorizontalEnds"},
    {"noteheadSlashedHalf1", "noteheadSlashedBlack1", "noteheadSlashHorizontalEnds"},
    {"noteheadRoundWhite", "noteheadRoundBlack", "noteheadRoundBlack"},
    {"noteheadSquareWhite", "noteheadSquareBlack", "noteheadSquareBlack"},
    {"noteheadTriangleUpWhite", "noteheadTriangleRoundUpBlack", "noteheadTriangleRoundUpBlack"},
    {"noteheadTriangleUpWhite", "noteheadTriangleUpBlack", "noteheadTriangleUpBlack"},
    {"noteheadXHalf", "noteheadXBlack", "noteheadXBlack"},
    {"noteheadHalf", "noteheadBlack", kByNoteValue},
}};

std::string_view diamond_notehead(NoteBase base) {
    return notehead_by_value(
        base, {"noteheadDiamondDoubleWhole", "noteheadDiamondWhole", "noteheadDiamondHalf", "noteheadDiamondBlack"});
}

// Flags by note value from the eighth on; everything shorter than a 512th takes the 1024th flag.
constexpr std::array<std::string_view, 8> kFlagValues{"8th",   "16th",  "32nd",  "64th",
                                                      "128th", "256th", "512th", "1024th"};

// The drawn noteheads share one box and advance.
constexpr metrics::GlyphMetrics kDrawnMetrics{{0.0, -0.8}, {1.4, 0.8}, 1.4};
constexpr double kTriangleStroke = 0.16;

const std::string kInvalidOutline = "invalid flattened outline";
const std::string kNoSlash = "active font omits the dedicated rhythmic-slash notehead";
const std::string kNoBackSlash = "active font omits the back-slashed notehead family";
const std::string kNoTriangle = "active font omits the requested triangle notehead family";

std::shared_ptr<const std::string> shared_text(std::string_view text) {
    return std::make_shared<const std::string>(text);
}

// One shape of convex polygons with its anchors, built fresh on each call.
PreparedGlyph drawn_glyph(std::string_view name, const std::vector<shape::ShapeComponent>& components, Point stem_up_se,
                          Point stem_down_nw, const std::string& fallback, std::string_view geometry_rule) {
    auto geometry = shape::ShapeGeometry::make(components);
    base::invariant(geometry.has_value(), geometry_rule);
    PreparedGlyph glyph;
    // A drawn head sets two anchors, on the right side for an up stem and on the left for a down
    // stem; `stem_up_nw` and `stem_down_sw` keep their defaults.
    glyph.stem_up_se = stem_up_se;
    glyph.stem_down_nw = stem_down_nw;
    glyph.name = shared_text(name);
    glyph.geometry = std::make_shared<const shape::ShapeGeometry>(std::move(*geometry));
    glyph.metrics = kDrawnMetrics;
    glyph.fallback = shared_text(fallback);
    return glyph;
}

// Wraps a polygon as a component at the identity placement. An empty optional breaks an invariant
// here, which suits polygons with constant corners; the hollow triangle, which may skip a strip,
// builds its components itself.
shape::ShapeComponent polygon_component(std::optional<shape::ConvexPolygon> polygon, std::string_view polygon_rule,
                                        std::string_view component_rule) {
    base::invariant(polygon.has_value(), polygon_rule);
    auto component = shape::ShapeComponent::make(std::make_shared<const shape::ShapePrimitive>(std::move(*polygon)),
                                                 shape::ShapeTransform::identity());
    base::invariant(component.has_value(), component_rule);
    return *component;
}

// With y growing downwards, the bar rises from the lower left to the upper right. Both anchors sit
// on its corners: an up stem meets the right end at (1.4, -0.65), a down stem the left end at (0,
// 0.65).
PreparedGlyph drawn_rhythmic_slash() {
    const auto component =
        polygon_component(shape::ConvexPolygon::make({0.0, 0.65}, {1.15, -0.8}, {1.4, -0.65}, {0.25, 0.8}),
                          "valid rhythmic slash polygon", "valid rhythmic slash component");
    return drawn_glyph("stavelRhythmicSlash", {component}, {1.4, -0.65}, {0.0, 0.65}, kNoSlash,
                       "valid rhythmic slash geometry");
}

// The rhythmic slash mirrored: each x becomes 1.4 - x, so the corner at 1.15 moves to 0.25. The
// right end now lies low, so the up-stem anchor is at y 0.55, 0.1 short of the corner at 0.65.
PreparedGlyph drawn_back_slash() {
    const auto component =
        polygon_component(shape::ConvexPolygon::make({1.4, 0.65}, {0.25, -0.8}, {0.0, -0.65}, {1.15, 0.8}),
                          "valid stavel notehead polygon", "valid stavel notehead component");
    return drawn_glyph("stavelBackSlashNotehead", {component}, {1.4, 0.55}, {0.0, -0.55}, kNoBackSlash,
                       "valid stavel notehead geometry");
}

constexpr Point kTriangleApex{0.7, -0.78};
constexpr Point kTriangleRight{1.4, 0.62};
constexpr Point kTriangleLeft{0.0, 0.62};

PreparedGlyph drawn_black_triangle() {
    const auto component = polygon_component(shape::ConvexPolygon::make(kTriangleApex, kTriangleRight, kTriangleLeft),
                                             "valid stavel notehead polygon", "valid stavel notehead component");
    return drawn_glyph("stavelTriangleBlackNotehead", {component}, {1.4, 0.52}, {0.0, -0.52}, kNoTriangle,
                       "valid stavel notehead geometry");
}

// The three edges stroked as strips; an edge that gives no valid strip is left out.
PreparedGlyph drawn_hollow_triangle() {
    std::vector<shape::ShapeComponent> strips;
    const std::array<std::pair<Point, Point>, 3> edges{
        {{kTriangleApex, kTriangleRight}, {kTriangleRight, kTriangleLeft}, {kTriangleLeft, kTriangleApex}}};
    for (const auto& [a, b] : edges) {
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        const double half = kTriangleStroke / 2.0;
        // The normal n is half a stroke long, and adding and subtracting it at both ends gives the
        // strip's corners. For the base, from (1.4, 0.62) to (0, 0.62), the length is 1.4 and n is
        // (0, -0.08), so the strip spans y 0.54 to 0.70.
        const Point n{half * -(b.y - a.y) / length, half * (b.x - a.x) / length};
        auto polygon = shape::ConvexPolygon::make({a.x + n.x, a.y + n.y}, {b.x + n.x, b.y + n.y},
                                                  {b.x - n.x, b.y - n.y}, {a.x - n.x, a.y - n.y});
        if (!polygon) {
            continue;
        }
        auto component = shape::ShapeComponent::make(std::make_shared<const shape::ShapePrimitive>(std::move(*polygon)),
                                                     shape::ShapeTransform::identity());
        base::invariant(component.has_value(), "valid triangle component");
        strips.push_back(std::move(*component));
    }
    base::invariant(!strips.empty(), "nonempty triangle fallback geometry");
    return drawn_glyph("stavelTriangleHollowNotehead", strips, {1.4, 0.52}, {0.0, -0.52}, kNoTriangle,
                       "valid triangle fallback");
}

bool font_has(const metrics::EngravingMetrics& font, std::string_view name) {
    return font.resolve_required_glyph(name).is_exact();
}

bool prints_dots(const Note& note) {
    return note.written.dots != 0 && note.print_dot;
}

}  // namespace

PreparedGlyph ShapeCache::glyph(const metrics::EngravingMetrics& font, std::string_view name) {
    return *shared_glyph(font, name);
}

SharedGlyph ShapeCache::shared_glyph(const metrics::EngravingMetrics& font, std::string_view name) {
    // The first request for a font creates its empty map here. The reference stays valid to the
    // end, since nothing below adds another font.
    NamedGlyphs& named = glyphs_[font.context_id()];
    if (const auto hit = named.find(name); hit != named.end()) {
        return hit->second;
    }
    const auto resolved = font.resolve_required_glyph(name);
    const auto geometry = font.resolve_required_geometry(resolved.resolved);
    const auto outline = font.resolve_required_outline(resolved.resolved);

    PreparedGlyph glyph;
    glyph.name = shared_text(resolved.resolved);
    glyph.metrics = geometry.metrics;
    if (resolved.diagnostic) {
        glyph.fallback = shared_text(metrics::debug_text(resolved.diagnostic->fallback));
    } else if (outline.diagnostic) {
        glyph.fallback = shared_text(metrics::debug_text(outline.diagnostic->fallback));
    }
    auto ink = shape::ShapeGeometry::from_glyph_outline(outline.get_outline());
    // When the outline makes no valid geometry, the ink falls back to the glyph's bounds with its
    // cutouts, or with none if the font gives none.
    if (!ink) {
        glyph.fallback = shared_text(kInvalidOutline);
        ink = shape::ShapeGeometry::from_cutout_bounds(
            geometry.metrics.bounds(), font.glyph_cutouts(geometry.resolved).value_or(metrics::GlyphCutouts{}));
    }
    base::invariant(ink.has_value(), "required glyph resolution always supplies finite geometry");
    glyph.geometry = std::make_shared<const shape::ShapeGeometry>(std::move(*ink));
    glyph.stem_up_se = font.glyph_anchor(geometry.resolved, "stemUpSE");
    glyph.stem_down_nw = font.glyph_anchor(geometry.resolved, "stemDownNW");
    glyph.stem_up_nw = font.glyph_anchor(geometry.resolved, "stemUpNW");
    glyph.stem_down_sw = font.glyph_anchor(geometry.resolved, "stemDownSW");
    return named.emplace(std::string(name), std::make_shared<const PreparedGlyph>(std::move(glyph))).first->second;
}

PreparedGlyph ShapeCache::notehead(const metrics::EngravingMetrics& font, const Note& note) {
    const std::string name = notehead_glyph(note);
    // Without a notehead element there is no shape to choose a drawing by, so the name goes to
    // `glyph` even when the font lacks it.
    if (!note.notehead || font_has(font, name)) {
        return glyph(font, name);
    }
    const auto& spec = *note.notehead;
    switch (spec.value) {
        case NoteheadValue::BackSlashed:
            return drawn_back_slash();
        case NoteheadValue::CircleX:
            return glyph(font, font_has(font, "noteheadCircleX") ? "noteheadCircleX" : name);
        case NoteheadValue::Slash:
        case NoteheadValue::Slashed:
            return rhythmic_slash(font, name);
        case NoteheadValue::Triangle:
            // An unset fill is not equal to false, so it draws the black triangle, in line with
            // the table's unspecified column.
            return spec.filled == false ? drawn_hollow_triangle() : drawn_black_triangle();
        default:
            return glyph(font, name);
    }
}

PreparedGlyph ShapeCache::rhythmic_slash(const metrics::EngravingMetrics& font, std::string_view name) {
    // `notehead` comes here after the font has failed this same test and so gets the drawn slash;
    // the test matters to callers with an unchecked name.
    return font_has(font, name) ? glyph(font, name) : drawn_rhythmic_slash();
}

std::string notehead_glyph(const Note& note) {
    const NoteBase base = note.written.base;
    if (!note.notehead) {
        return std::string(plain_notehead(base));
    }
    const auto& spec = *note.notehead;
    if (spec.smufl) {
        return *spec.smufl;
    }
    // The enum value is the row number, so the rows must keep the order of `NoteheadValue`. A
    // value of 28 or more makes `at` throw std::out_of_range.
    const NoteheadGlyphs& glyphs = kNoteheadGlyphs.at(static_cast<std::size_t>(spec.value));
    if (spec.filled) {
        return std::string(*spec.filled ? glyphs.filled : glyphs.hollow);
    }
    if (glyphs.unspecified == kByNoteValue) {
        return std::string(plain_notehead(base));
    }
    if (glyphs.unspecified == kDiamondByNoteValue) {
        return std::string(diamond_notehead(base));
    }
    return std::string(glyphs.unspecified);
}

std::string_view rhythmic_slash_glyph(NoteBase base) {
    return notehead_by_value(base, {"noteheadSlashWhiteDoubleWhole", "noteheadSlashWhiteWhole",
                                    "noteheadSlashWhiteHalf", "noteheadSlashHorizontalEnds"});
}

std::optional<std::string> flag_glyph(const Note& note, bool down, const metrics::EngravingMetrics& font) {
    const auto value = static_cast<std::size_t>(note.written.base);
    constexpr auto kEighth = static_cast<std::size_t>(NoteBase::Eighth);
    // This must come before the subtraction below: the values are unsigned, so for a quarter note
    // the difference would wrap to a huge number and the clamp would turn it into the 1024th flag.
    if (value < kEighth) {
        return std::nullopt;
    }
    // An eighth gives index 0 and "flag8thUp" or "flag8thDown", a sixteenth index 1. The clamp to
    // 7 keeps still shorter values inside the table.
    const std::size_t index = std::min(value - kEighth, kFlagValues.size() - 1);
    std::string name = "flag" + std::string(kFlagValues[index]) + (down ? "Down" : "Up");
    if (!prints_dots(note)) {
        return name;
    }
    for (const metrics::GlyphSet& set : font.glyph_sets()) {
        const auto* known = std::get_if<metrics::KnownGlyphSetType>(&set.set_type);
        if (known == nullptr || *known != metrics::KnownGlyphSetType::FlagsShort) {
            continue;
        }
        // The short flag is the member that names the normal flag as the one it replaces. If the
        // font does not really have that member, the search moves on to the next set, and at last
        // to the normal name.
        for (const metrics::GlyphSetMember& member : set.members) {
            if (member.alternate_for != name) {
                continue;
            }
            const auto resolved = font.resolve_required_set_member(set.name, member.name);
            if (resolved.is_exact()) {
                return resolved.resolved;
            }
            break;
        }
    }
    return name;
}

}  // namespace stavel_layout::prepare
