/*
 * Builds a font context in one pass and then answers lookups from the maps that pass filled. The
 * builder loads the faces, parses the registry and metadata, and settles for each glyph name which
 * code point and which font, the music face or the Bravura supplement, serve it. Boxes and
 * advances, then outlines, then anchors follow from that choice, each falling back on the step
 * before and noting the fallback as a diagnostic. The steps share the builder's context and its
 * name-to-source map, so their order matters. The identity is computed last, over the finished
 * tables.
 */
#include "stavel/paint/font/font_context.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

#include "assets/academico_bold_otf.h"
#include "assets/academico_otf.h"
#include "assets/bravura_metadata.h"
#include "assets/bravura_otf.h"
#include "assets/leland_metadata.h"
#include "assets/leland_otf.h"
#include "stavel/paint/font/font_identity.h"

namespace stavel_paint::font {
namespace {

using metrics::Codepoint;
using metrics::FontDiagnostic;
using metrics::FontFallback;
using metrics::GlyphMetrics;
using metrics::GlyphOutline;
using metrics::Point;

/// A SMuFL em is four staff spaces.
constexpr double kStaffSpacesPerEm = 4.0;

// Views the bytes in place without copying, so the result is valid only as long as the bytes are.
std::string_view as_text(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The table is a local static, built on the first call and kept until the program ends, which is
// why font_table() can hand out a span over it. Row positions are the font indexes that callers
// pass, and load_supplement() treats row 0 specially.
const std::array<FontTableRow, 3>& rows() {
    static const std::array<FontTableRow, 3> table{{
        {"Leland/Academico", "leland", quova_assets::leland_otf()},
        {"Bravura/Academico", "bravura", quova_assets::bravura_otf()},
        {"Leipzig/Academico", "leipzig", {}},
    }};
    return table;
}

/// A music face with the metadata that describes it and the glyph shapes read from it so far.
struct GlyphSource {
    // Both pointers are borrowed: the face and the metadata must outlive the source and stay at
    // the same address.
    const draw::FontFace* face = nullptr;
    const metadata::Metadata* metadata = nullptr;
    double scale = 0.0;  // staff spaces per font unit
    // One slot per glyph index, empty until the glyph is first read. It is mutable so that const
    // lookups can fill it, which makes a source unfit for use from several threads at once.
    mutable std::vector<std::optional<draw::FontGlyphShape>> shapes;

    // Reads a glyph on first request and answers from the cache afterwards. An index beyond the
    // face's glyph count gives null.
    const draw::FontGlyphShape* shape(std::uint32_t glyph) const {
        if (glyph >= shapes.size()) {
            return nullptr;
        }
        if (!shapes[glyph]) {
            // A glyph the face cannot give a shape for is stored as an empty shape, so it is not
            // read again and later shows up as having neither box nor outline.
            shapes[glyph] = face->glyph_shape(glyph).value_or(draw::FontGlyphShape{});
        }
        return &*shapes[glyph];
    }

    /// The shape, moved out of the cache: each glyph's outline is taken once, when it is stored.
    draw::FontGlyphShape take(std::uint32_t glyph) const {
        // Calling shape() first makes sure the slot is filled, so value() below cannot throw. The
        // slot stays engaged after the move, and a later shape() would return the emptied shape,
        // so this must be the last use of the glyph.
        const draw::FontGlyphShape* cached = shape(glyph);
        return cached != nullptr ? std::move(shapes[glyph].value()) : draw::FontGlyphShape{};
    }
};

// The scale turns font units into staff spaces: with 1000 units per em it is 4 / 1000 = 0.004, so
// an advance of 295 units becomes 1.18 spaces.
GlyphSource source_of(const draw::FontFace& face, const metadata::Metadata& metadata) {
    GlyphSource source{&face, &metadata, kStaffSpacesPerEm / face.units_per_em(), {}};
    // shape() uses the size of this vector as its bounds check, so it has to match the face's
    // glyph count.
    source.shapes.resize(face.glyph_count());
    return source;
}

/// Font units (y up) to staff spaces (y down), in place.
GlyphOutline scaled_outline(draw::FontOutline outline, double s) {
    // Negating y turns the font's upward axis into the page's downward one: at scale 0.004 the
    // point (250, 500) becomes (1, -2).
    metrics::map_points(outline.commands, [s](Point p) { return Point{p.x * s, -p.y * s}; });
    return GlyphOutline{std::move(outline.commands)};
}

// Orders by glyph, then source, then fallback. Equal diagnostics end up side by side, as
// std::unique in order_diagnostics() needs.
bool diagnostic_less(const FontDiagnostic& a, const FontDiagnostic& b) {
    // An absent glyph sorts first, then names byte by byte.
    if (a.glyph.has_value() != b.glyph.has_value()) {
        return !a.glyph.has_value();
    }
    if (a.glyph && *a.glyph != *b.glyph) {
        return *a.glyph < *b.glyph;
    }
    if (a.source != b.source) {
        return a.source < b.source;
    }
    return a.fallback < b.fallback;
}

// Gives a hash map's keys in a repeatable order. The views point into the map's own keys, so the
// map must outlive them and keep its entries.
template <class Map>
std::vector<std::string_view> sorted_names(const Map& map) {
    std::vector<std::string_view> names;
    names.reserve(map.size());
    for (const auto& entry : map) {
        names.push_back(entry.first);
    }
    std::ranges::sort(names);
    return names;
}

}  // namespace

std::span<const FontTableRow> font_table() {
    return rows();
}

std::string_view leland_metadata_json() {
    return as_text(quova_assets::leland_metadata());
}

/// The steps of building a context, in order.
class FontContextBuilder {
  public:
    // Runs all steps and stops at the first failure, returning an error instead of a partly built
    // context. The two overrides are applied at different points, so that the steps after each one
    // see the replaced values.
    static base::Result<FontContext, PaintError> build(
        std::uint8_t font_index, std::string_view metadata_json,
        std::optional<metrics::EngravingDefaults> defaults_override,
        std::optional<std::pair<std::string, GlyphMetrics>> metrics_override) {
        const auto table = font_table();
        // Checked before the row is read; font_index_ is therefore in range in every context that
        // is returned, and engraving_face_name() relies on that.
        if (font_index >= table.size()) {
            return base::fail(PaintError{PaintError::Kind::EmbeddedFont,
                                         "font table row " + std::to_string(font_index) + " does not exist"});
        }
        const FontTableRow& row = table[font_index];
        auto faces = draw::Faces::load(row.music, quova_assets::academico_otf(), quova_assets::academico_bold_otf());
        if (!faces) {
            return base::fail(PaintError{PaintError::Kind::EmbeddedFont, std::string(row.context_name)});
        }
        // The faces move into the builder's own context before any glyph is looked up, because
        // main_ points at the face and metadata inside that context.
        FontContextBuilder builder(FontContext(std::move(*faces)));
        FontContext& context = builder.context_;
        context.font_index_ = font_index;

        // The registry is read once and serves both the metadata reader and the code point tables.
        auto registry = metadata::Metadata::parse_registry();
        if (!registry) {
            return base::fail(PaintError{PaintError::Kind::Metadata, registry.error().text});
        }
        auto parsed = metadata::Metadata::parse_with_registry(metadata_json, *registry);
        if (!parsed) {
            return base::fail(PaintError{PaintError::Kind::Metadata, parsed.error().text});
        }
        // Move-assigned into the existing member, so its address, which main_ holds, does not
        // change.
        context.metadata_ = std::move(*parsed);
        if (auto failed = builder.load_supplement(font_index, *registry)) {
            return base::fail(std::move(*failed));
        }
        // Replaced before the identity is computed, so contexts with different engraving defaults
        // feed different values into the digest.
        if (defaults_override) {
            context.metadata_.engraving_defaults = *defaults_override;
        }
        // The list starts with what the metadata reader reported; note() appends the fallbacks of
        // the later steps.
        context.diagnostics_ = context.metadata_.diagnostics;
        builder.resolve_codepoints(*registry);
        builder.resolve_metrics();
        // Placed after resolve_metrics(), which would otherwise overwrite the override, and before
        // the outline and anchor steps, which derive their fallback rectangle, nominal width and
        // stem points from these metrics.
        if (metrics_override) {
            context.glyph_metrics_.insert_or_assign(metrics_override->first, metrics_override->second);
        }
        builder.resolve_outlines();
        builder.resolve_anchors();
        builder.order_diagnostics();
        // Needs the finished tables and the sorted diagnostics, since their contents go into the
        // digest. For rows other than 0 the supplement bytes are an empty span.
        context.context_id_ = font_context_identity(
            row.music, builder.supplement_bytes_, metadata::registry_json(), quova_assets::academico_otf(),
            ResolvedFont{context.metadata_, context.font_codepoints_, context.glyph_metrics_, context.glyph_outlines_,
                         context.glyph_anchors_, context.diagnostics_});

        // The context is a member rather than a local variable, so without std::move the return
        // would ask for a copy.
        return std::move(builder.context_);
    }

  private:
    // main_ can be built from context_ because context_ is declared first and members are
    // initialized in declaration order.
    explicit FontContextBuilder(FontContext context)
        : context_(std::move(context)), main_(source_of(context_.faces_.music(), context_.metadata_)) {}

    /// Leland lacks glyphs that SMuFL names and scores call for; Bravura has them all. A registry glyph that the
    /// music face lacks is taken from Bravura with Bravura's box, advance and anchors.
    std::optional<PaintError> load_supplement(std::uint8_t font_index, const metadata::Registry& registry) {
        main_ = source_of(context_.faces_.music(), context_.metadata_);
        // Only row 0 gets a supplement. For the other rows supplement_ stays empty, and store()
        // leaves names that the music face lacks without a font code point.
        if (font_index != 0) {
            return std::nullopt;
        }
        supplement_bytes_ = quova_assets::bravura_otf();
        supplement_face_ = draw::FontFace::load(supplement_bytes_);
        if (!supplement_face_) {
            return PaintError{PaintError::Kind::EmbeddedFont, "Bravura"};
        }
        auto parsed =
            metadata::Metadata::parse_glyph_geometry_with_registry(as_text(quova_assets::bravura_metadata()), registry);
        if (!parsed) {
            return PaintError{PaintError::Kind::Metadata, parsed.error().text};
        }
        supplement_metadata_ = std::move(*parsed);
        // Set last, once face and metadata are both in their final members, because the source
        // keeps pointers to them. A non-empty supplement_ thus means that both were loaded.
        supplement_ = source_of(*supplement_face_, *supplement_metadata_);
        return std::nullopt;
    }

    // Records a name's declared code point and picks the font that will draw it. The tries run in
    // order: declared code point in the music face, alternate code point in the music face,
    // declared code point in the supplement. If none succeeds, only the declared code point is
    // written.
    void store(const std::string& name, Codepoint codepoint, std::optional<Codepoint> alternate, bool may_supplement) {
        context_.declared_codepoints_.insert_or_assign(name, codepoint);
        const draw::FontFace& face = context_.faces_.music();
        // Writes the code point and its source together, so a name has an entry in both maps or in
        // neither; face_glyph() depends on that pairing.
        auto take = [&](Codepoint cp, const GlyphSource* source) {
            context_.font_codepoints_.insert_or_assign(name, cp);
            source_of_name_.insert_or_assign(name, source);
        };
        if (face.glyph_for(codepoint)) {
            take(codepoint, &main_);
        } else if (alternate && face.glyph_for(*alternate)) {
            // Here the two tables differ: with U+E0A4 declared and only the alternate U+1D158 in
            // the face, declared_glyph_codepoint() gives U+E0A4 and glyph_codepoint() gives
            // U+1D158.
            take(*alternate, &main_);
        } else if (may_supplement && supplement_ && supplement_->face->glyph_for(codepoint)) {
            take(codepoint, &*supplement_);
        }
    }

    // Stores the registry first and the font's own names after it. A later store of the same name
    // replaces the earlier declared code point, so the order of these loops decides which
    // declaration wins. Only registry names may use the supplement.
    void resolve_codepoints(const metadata::Registry& registry) {
        context_.declared_codepoints_.reserve(registry.size() + context_.metadata_.production_codepoints.size());
        context_.font_codepoints_.reserve(registry.size() + context_.metadata_.production_codepoints.size());
        source_of_name_.reserve(registry.size());
        for (const auto& [name, glyph] : registry) {
            store(name, glyph.codepoint, glyph.alternate_codepoint, true);
        }
        const metadata::Metadata& m = context_.metadata_;
        // Two bases may list an alternate of the same name, and then the last one stored wins.
        // Walking the bases in sorted order makes that winner independent of the hash map's order.
        for (const std::string_view base : sorted_names(m.glyphs_with_alternates)) {
            for (const metrics::GlyphAlternate& alternate : m.glyphs_with_alternates.at(std::string(base))) {
                store(alternate.name, alternate.codepoint, std::nullopt, false);
            }
        }
        for (const auto& [name, ligature] : m.ligatures) {
            store(name, ligature.codepoint, std::nullopt, false);
        }
        for (const auto& [name, glyph] : m.optional_glyphs) {
            store(name, glyph.codepoint, std::nullopt, false);
        }
        for (const metrics::GlyphSet& set : m.sets) {
            for (const metrics::GlyphSetMember& member : set.members) {
                store(member.name, member.codepoint, std::nullopt, false);
            }
        }
        for (const auto& [name, codepoint] : m.production_codepoints) {
            store(name, codepoint, std::nullopt, false);
        }
    }

    // A name with no recorded source, such as one known only from a metadata box, falls back to
    // the music face.
    const GlyphSource& source_for(std::string_view name) const {
        const auto it = source_of_name_.find(name);
        return it == source_of_name_.end() ? main_ : *it->second;
    }

    // Finds the glyph index by code point, or else by the glyph name stored in the font. The
    // second way yields an index into the music face, which fits the source because a name without
    // a font code point has main_ as its source.
    std::optional<std::uint32_t> face_glyph(std::string_view name, const GlyphSource& source) const {
        if (const auto cp = context_.font_codepoints_.find(name); cp != context_.font_codepoints_.end()) {
            return source.face->glyph_for(cp->second);
        }
        if (const auto named = font_glyph_names_.find(name); named != font_glyph_names_.end()) {
            return named->second;
        }
        return std::nullopt;
    }

    void note(std::string source, std::string_view glyph, FontFallback fallback) {
        context_.diagnostics_.push_back({std::move(source), std::string(glyph), fallback});
    }

    // Fills box and advance for each name, taking the metadata's value first and the font's own
    // data second. A name for which neither gives a box is left out, so glyph() finds nothing for
    // it.
    void resolve_metrics() {
        // Every name with a face code point or a metadata box; the order is free, since only maps are filled.
        std::vector<std::string_view> names;
        names.reserve(context_.font_codepoints_.size() + context_.metadata_.glyph_bboxes.size());
        for (const auto& entry : context_.font_codepoints_) {
            names.push_back(entry.first);
        }
        // Adds names that have a box but no font code point, skipping those already listed so that
        // no name is resolved and noted twice.
        for (const auto& entry : context_.metadata_.glyph_bboxes) {
            if (!context_.font_codepoints_.contains(entry.first)) {
                names.push_back(entry.first);
            }
        }
        context_.glyph_metrics_.reserve(names.size());

        const draw::FontFace& face = context_.faces_.music();
        // Collects the names that the music face gives its glyphs. If two glyphs share a name, the
        // higher index stays.
        for (std::uint32_t glyph = 0; glyph < face.glyph_count(); ++glyph) {
            if (auto name = face.glyph_name(glyph)) {
                font_glyph_names_.insert_or_assign(std::move(*name), glyph);
            }
        }

        for (const std::string_view name : names) {
            // Box, advance and scale all come from this one source, so a supplemented glyph is not
            // measured with the music font's metadata.
            const GlyphSource& source = source_for(name);
            const auto glyph = face_glyph(name, source);
            const std::string key(name);
            GlyphMetrics metrics;
            if (const auto box = source.metadata->glyph_bboxes.find(key); box != source.metadata->glyph_bboxes.end()) {
                // Flipping y swaps the vertical edges: sw_y = -0.5 and ne_y = 2 give south_west.y
                // = -2 and north_east.y = 0.5. south_west thus holds the smaller y, which the
                // height test in resolve_outlines() expects.
                metrics.south_west = {box->second.sw_x, -box->second.ne_y};
                metrics.north_east = {box->second.ne_x, -box->second.sw_y};
            } else if (const draw::FontGlyphShape* shape = glyph ? source.shape(*glyph) : nullptr;
                       shape != nullptr && shape->box) {
                const double s = source.scale;
                metrics.south_west = {shape->box->x_min * s, -shape->box->y_max * s};
                metrics.north_east = {shape->box->x_max * s, -shape->box->y_min * s};
                note("glyphBBoxes", name, FontFallback::OpenTypeBoundingBox);
            } else {
                // Skips the advance too: without a box there is nothing to store, and the last
                // advance fallback is computed from the box.
                continue;
            }
            if (const auto width = source.metadata->glyph_advance_widths.find(key);
                width != source.metadata->glyph_advance_widths.end()) {
                metrics.advance_width = width->second;
            } else if (const auto advance = glyph ? source.face->advance(*glyph) : std::nullopt) {
                metrics.advance_width = *advance * source.scale;
                note("glyphAdvanceWidths", name, FontFallback::OpenTypeAdvance);
            } else {
                // The last resort is the width of the box, so a box from x = 0.1 to x = 1.3 gives
                // an advance of 1.2.
                metrics.advance_width = metrics.north_east.x - metrics.south_west.x;
                note("glyphAdvanceWidths", name, FontFallback::BoundingBoxAdvance);
            }
            context_.glyph_metrics_.insert_or_assign(key, metrics);
        }
    }

    // Gives each name with a font code point its outline in staff spaces, or a rectangle over its
    // box when the font has no drawing for it. It must follow resolve_metrics(), which supplies
    // those boxes and still reads shapes that are moved out of the cache here.
    void resolve_outlines() {
        context_.glyph_outlines_.reserve(context_.font_codepoints_.size());
        // Several names may share one glyph; the cached shape is moved out only for the last of them.
        struct Use {
            const std::string* name;
            const GlyphSource* source;
            std::optional<std::uint32_t> glyph;
        };
        std::vector<Use> uses;
        uses.reserve(context_.font_codepoints_.size());
        // Counts the names still to be served per glyph. The source is part of the key because the
        // same index means different glyphs in the two faces.
        std::map<std::pair<const GlyphSource*, std::uint32_t>, int> remaining;
        for (const auto& [name, codepoint] : context_.font_codepoints_) {
            const GlyphSource& source = source_for(name);
            const auto glyph = source.face->glyph_for(codepoint);
            uses.push_back({&name, &source, glyph});
            if (glyph) {
                ++remaining[{&source, *glyph}];
            }
        }
        for (const Use& use : uses) {
            draw::FontGlyphShape shape;
            if (use.glyph) {
                // With two names on one glyph the count starts at 2: the first name brings it to 1
                // and copies the shape, the second brings it to 0 and moves it out. Moving earlier
                // would leave the remaining names with an empty outline.
                if (--remaining[{use.source, *use.glyph}] == 0) {
                    shape = use.source->take(*use.glyph);
                } else if (const draw::FontGlyphShape* cached = use.source->shape(*use.glyph)) {
                    shape = *cached;
                }
            }
            const std::string& name = *use.name;
            if (!shape.outline.commands.empty()) {
                context_.glyph_outlines_.insert_or_assign(name,
                                                          scaled_outline(std::move(shape.outline), use.source->scale));
                continue;
            }
            // The glyph has no drawing commands. A box with positive width and height stands in
            // for it; a flat or missing box leaves the name without an outline, and
            // glyph_outline() returns null.
            const auto metrics = context_.glyph_metrics_.find(name);
            if (metrics != context_.glyph_metrics_.end() &&
                metrics->second.north_east.x - metrics->second.south_west.x > 0.0 &&
                metrics->second.north_east.y > metrics->second.south_west.y) {
                context_.glyph_outlines_.insert_or_assign(name, metrics::rectangle_outline(metrics->second.bounds()));
                note("glyphOutline", name, FontFallback::BoundingBoxOutline);
            }
        }
    }

    // Copies the declared anchors, then fills in the ones that can be derived from the metrics.
    // Derived anchors go only to names that have metrics.
    void resolve_anchors() {
        auto copy_anchors = [&](const metadata::Metadata& from, bool supplemented) {
            for (const auto& [glyph, anchors] : from.glyphs_with_anchors) {
                // Each name takes anchors solely from the metadata of the font that draws it, so
                // the anchors of one design are not combined with the outline of another.
                const bool from_supplement = &source_for(glyph) != &main_;
                if (from_supplement != supplemented) {
                    continue;
                }
                auto& map = context_.glyph_anchors_[glyph];
                map.clear();
                for (const auto& [anchor, point] : anchors) {
                    // Anchors get the same y flip as boxes and outlines. They need no scaling,
                    // being in staff spaces already.
                    map.insert_or_assign(anchor, Point{point.x, -point.y});
                }
            }
        };
        copy_anchors(context_.metadata_, false);
        if (supplement_metadata_) {
            copy_anchors(*supplement_metadata_, true);
        }
        context_.glyph_anchors_.reserve(context_.glyph_metrics_.size());
        for (const auto& [name, metrics] : context_.glyph_metrics_) {
            // Creates an empty anchor map for a name that declared none, so each name with metrics
            // ends up with at least the two anchors set below.
            auto& anchors = context_.glyph_anchors_[name];
            if (!anchors.contains("nominalWidth")) {
                anchors.insert_or_assign("nominalWidth", Point{metrics.advance_width, 0.0});
                note("nominalWidth", name, FontFallback::AdvanceNominalWidth);
            }
            if (!anchors.contains("opticalCenter")) {
                // Relies on the check above having put nominalWidth in the map, since find() is
                // dereferenced without a test. A nominal width of 1.18 gives an optical center at
                // x = 0.59.
                anchors.insert_or_assign("opticalCenter", Point{anchors.find("nominalWidth")->second.x * 0.5, 0.0});
                note("opticalCenter", name, FontFallback::HalfNominalWidthOpticalCenter);
            }
            // Noteheads without declared stem points get them on the box edges at y = 0: the right
            // edge for an upward stem and the left edge for a downward one.
            if (name.starts_with("notehead")) {
                if (!anchors.contains("stemUpSE")) {
                    anchors.insert_or_assign("stemUpSE", Point{metrics.north_east.x, 0.0});
                    note("stemUpSE", name, FontFallback::BoundingBoxAnchor);
                }
                if (!anchors.contains("stemDownNW")) {
                    anchors.insert_or_assign("stemDownNW", Point{metrics.south_west.x, 0.0});
                    note("stemDownNW", name, FontFallback::BoundingBoxAnchor);
                }
            }
        }
    }

    // The earlier steps add notes in hash map order. Sorting makes the list repeatable, which the
    // identity needs because it digests the diagnostics in sequence; repeats are then dropped.
    void order_diagnostics() {
        auto& diagnostics = context_.diagnostics_;
        std::ranges::stable_sort(diagnostics, diagnostic_less);
        diagnostics.erase(std::unique(diagnostics.begin(), diagnostics.end()), diagnostics.end());
    }

    // The sources point into this object's own members and source_of_name_ points at the sources,
    // so the builder must stay where it was constructed while the steps run.
    FontContext context_;
    GlyphSource main_;
    std::span<const std::uint8_t> supplement_bytes_;
    std::optional<draw::FontFace> supplement_face_;
    std::optional<metadata::Metadata> supplement_metadata_;
    std::optional<GlyphSource> supplement_;
    NameMap<const GlyphSource*> source_of_name_;
    NameMap<std::uint32_t> font_glyph_names_;
};

base::Result<FontContext, PaintError> FontContext::load_with_metadata_json_and_overrides(
    std::uint8_t font_index, std::string_view metadata_json,
    std::optional<metrics::EngravingDefaults> engraving_defaults_override,
    std::optional<std::pair<std::string, metrics::GlyphMetrics>> glyph_metrics_override) {
    return FontContextBuilder::build(font_index, metadata_json, engraving_defaults_override,
                                     std::move(glyph_metrics_override));
}

std::string_view FontContext::engraving_face_name() const {
    return font_table()[font_index_].engraving_face;
}

std::optional<metrics::GlyphMetrics> FontContext::glyph(std::string_view name) const {
    const auto it = glyph_metrics_.find(name);
    return it == glyph_metrics_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<metrics::Codepoint> FontContext::glyph_codepoint(std::string_view name) const {
    const auto it = font_codepoints_.find(name);
    return it == font_codepoints_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<metrics::Codepoint> FontContext::declared_glyph_codepoint(std::string_view name) const {
    const auto it = declared_codepoints_.find(name);
    return it == declared_codepoints_.end() ? std::nullopt : std::optional(it->second);
}

// The pointer leads into the context's own map, so it must not be used after the context is gone.
const metrics::GlyphOutline* FontContext::glyph_outline(std::string_view name) const {
    const auto it = glyph_outlines_.find(name);
    return it == glyph_outlines_.end() ? nullptr : &it->second;
}

std::optional<metrics::Point> FontContext::glyph_anchor(std::string_view glyph, std::string_view anchor) const {
    const auto anchors = glyph_anchors_.find(glyph);
    if (anchors == glyph_anchors_.end()) {
        return std::nullopt;
    }
    const auto it = anchors->second.find(anchor);
    return it == anchors->second.end() ? std::nullopt : std::optional(it->second);
}

std::optional<metrics::GlyphCutouts> FontContext::glyph_cutouts(std::string_view name) const {
    // Each missing cut-out stays an empty optional, so a glyph with a single declared corner still
    // gives a result. Only when all four are missing is there none.
    metrics::GlyphCutouts cutouts{glyph_anchor(name, "cutOutNW"), glyph_anchor(name, "cutOutNE"),
                                  glyph_anchor(name, "cutOutSW"), glyph_anchor(name, "cutOutSE")};
    if (!cutouts.north_west && !cutouts.north_east && !cutouts.south_west && !cutouts.south_east) {
        return std::nullopt;
    }
    return cutouts;
}

std::span<const metrics::GlyphAlternate> FontContext::glyph_alternates(std::string_view name) const {
    const auto it = metadata_.glyphs_with_alternates.find(std::string(name));
    if (it == metadata_.glyphs_with_alternates.end()) {
        return {};
    }
    return it->second;
}

const metrics::GlyphLigature* FontContext::glyph_ligature(std::string_view name) const {
    const auto it = metadata_.ligatures.find(std::string(name));
    return it == metadata_.ligatures.end() ? nullptr : &it->second;
}

// Scans all ligatures and compares the component lists element by element, so both order and
// length must match. Null means that no ligature matches.
const metrics::GlyphLigature* FontContext::glyph_ligature_for_components(
    std::span<const std::string> components) const {
    // Of several ligatures with the same components, the one with the smallest name answers.
    const metrics::GlyphLigature* found = nullptr;
    // The smallest-name rule keeps the answer independent of the order in which the map yields its
    // entries.
    for (const auto& [name, ligature] : metadata_.ligatures) {
        if (std::ranges::equal(ligature.component_glyphs, components) && (found == nullptr || name < found->name)) {
            found = &ligature;
        }
    }
    return found;
}

const metrics::OptionalGlyph* FontContext::optional_glyph(std::string_view name) const {
    const auto it = metadata_.optional_glyphs.find(std::string(name));
    return it == metadata_.optional_glyphs.end() ? nullptr : &it->second;
}

metrics::FontDesignInfo FontContext::font_design_info() const {
    return {metadata_.design_size, metadata_.size_range};
}

}  // namespace stavel_paint::font
