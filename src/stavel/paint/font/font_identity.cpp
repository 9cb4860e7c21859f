/*
 * Reduces a resolved font to 64-bit identities, so that contexts can be compared by number instead
 * of by content. The geometry digest writes the metadata and the resolved glyph tables through one
 * writer in a fixed sequence of tagged sections. Contents of hash maps are sorted first, because
 * the digest depends on the order of its bytes and a map's order may vary. The final id combines
 * that digest with separate hashes of the raw font and registry bytes. Any change to the order, a
 * tag or the encoding changes the identities.
 */
#include "stavel/paint/font/font_identity.h"

#include <algorithm>
#include <bit>
#include <span>
#include <tuple>

#include "base/fnv1a.h"

namespace stavel_paint::font {
namespace {

// The state from which the geometry digest starts; another value would change the geometry
// identity of each font.
constexpr std::uint64_t kResolvedGeometryBasis = 0x26fbaecee5720c47;
// Copied unchanged into each id. Nothing is hashed into it here, so it changes only when this
// constant is edited.
constexpr std::uint64_t kTextStyleSetIdentity = 0x6c0a9dcc97fa6c75;

/// Writes values in the digest's encoding: lengths and floats as 8 little-endian bytes, code points as 4, a text as
/// its length and bytes, an optional value as a presence byte and the value.
class DigestWriter {
  public:
    explicit DigestWriter(std::uint64_t basis) : state_(basis) {}

    void byte(std::uint8_t b) {
        const std::uint8_t bytes[] = {b};
        state_.update(bytes);
    }
    // Shifts the bytes out one by one, lowest first, so the result does not depend on the
    // machine's byte order: 0xE0A4 is written as A4 E0 00 00.
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            byte(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    void u64(std::uint64_t v) { state_.update_u64(v); }
    // Takes the exact bit pattern without rounding, so values that differ in the last bit are
    // written differently, and so are 0.0 and -0.0 although they compare equal.
    void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
    // The length in front keeps neighbouring texts apart: "ab" followed by "c" is written
    // differently from "a" followed by "bc".
    void text(std::string_view t) {
        u64(t.size());
        state_.update(t);
    }
    void tag(std::string_view t) { text(t); }
    // The presence byte separates a missing text, written as 0, from an empty one, written as 1
    // and a length of zero.
    void optional_text(const std::optional<std::string>& t) {
        byte(t ? 1 : 0);
        if (t) {
            text(*t);
        }
    }
    void point(metrics::Point p) {
        f64(p.x);
        f64(p.y);
    }
    [[nodiscard]] std::uint64_t value() const { return state_.value(); }

  private:
    base::Fnv1a64 state_;
};

// Gives the keys in byte order, whatever order the map yields. The views point into the map, which
// must stay unchanged while they are in use.
template <class Map>
std::vector<std::string_view> sorted_keys(const Map& map) {
    std::vector<std::string_view> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) {
        keys.push_back(entry.first);
    }
    std::ranges::sort(keys);
    return keys;
}

void write_outline(DigestWriter& w, const metrics::GlyphOutline& outline) {
    namespace m = metrics;
    for (const m::GlyphOutlineCommand& command : outline.commands) {
        // The index tells apart commands of different kinds that carry the same points. It follows
        // the order in which the kinds are declared, so reordering them changes the digest.
        w.byte(static_cast<std::uint8_t>(command.index()));
        m::for_each_point(command, [&](m::Point p) { w.point(p); });
    }
}

/// Marks a glyph set of a type the font names itself; the known types are written by their own number.
constexpr std::uint8_t kFontNamedSetType = 10;

/// One sorted list of every glyph name the resolved tables hold.
std::vector<std::string_view> glyph_names(const ResolvedFont& r) {
    std::vector<std::string_view> names;
    names.reserve(r.glyph_metrics.size() + r.font_codepoints.size() + r.glyph_anchors.size());
    for (const auto& entry : r.font_codepoints) {
        names.push_back(entry.first);
    }
    for (const auto& entry : r.glyph_metrics) {
        names.push_back(entry.first);
    }
    for (const auto& entry : r.glyph_anchors) {
        names.push_back(entry.first);
    }
    for (const auto& entry : r.glyph_outlines) {
        names.push_back(entry.first);
    }
    std::ranges::sort(names);
    // A name usually sits in several tables. Sorting has put its copies side by side, so unique()
    // leaves one, and each table then writes the name at most once.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void write_font_header(DigestWriter& w, const metadata::Metadata& m) {
    w.text(m.font_name);
    w.text(m.font_version);
    w.byte(m.design_size ? 1 : 0);
    if (m.design_size) {
        w.u32(*m.design_size);
    }
    w.byte(m.size_range ? 1 : 0);
    if (m.size_range) {
        w.u32(m.size_range->first);
        w.u32(m.size_range->second);
    }
    for (const std::string& family : m.text_font_families) {
        w.text(family);
    }
    w.tag("engraving-defaults");
    // The values are written without names, so their position in values() is what identifies them.
    for (const double value : m.engraving_defaults.values()) {
        w.f64(value);
    }
}

void write_alternates(DigestWriter& w, const metadata::Metadata& m) {
    w.tag("alternates");
    std::vector<const metrics::GlyphAlternate*> alternates;
    for (const auto& [base, list] : m.glyphs_with_alternates) {
        for (const auto& alternate : list) {
            alternates.push_back(&alternate);
        }
    }
    // Sorts across all bases by base, name and code point, which removes the influence of both the
    // map order and the order inside each list. Pointers are sorted so that the records need not
    // be copied.
    std::ranges::sort(alternates, [](const auto* a, const auto* b) {
        return std::tie(a->base, a->name, a->codepoint) < std::tie(b->base, b->name, b->codepoint);
    });
    for (const auto* alternate : alternates) {
        w.text(alternate->base);
        w.text(alternate->name);
        w.u32(alternate->codepoint);
    }
}

void write_ligatures_and_optional_glyphs(DigestWriter& w, const metadata::Metadata& m) {
    w.tag("ligatures");
    for (const std::string_view name : sorted_keys(m.ligatures)) {
        const auto& ligature = m.ligatures.at(std::string(name));
        w.text(ligature.name);
        w.u32(ligature.codepoint);
        // Components keep their stored order, because a ligature is matched by its sequence of
        // components.
        for (const std::string& component : ligature.component_glyphs) {
            w.text(component);
        }
        w.optional_text(ligature.description);
    }
    w.tag("optional-glyphs");
    for (const std::string_view name : sorted_keys(m.optional_glyphs)) {
        const auto& glyph = m.optional_glyphs.at(std::string(name));
        w.text(glyph.name);
        w.u32(glyph.codepoint);
        for (const std::string& c : glyph.classes) {
            w.text(c);
        }
        w.optional_text(glyph.description);
    }
}

void write_sets(DigestWriter& w, const metadata::Metadata& m) {
    w.tag("sets");
    // Sets and their members are written as stored, not sorted, so rearranging them in the
    // metadata gives another digest.
    for (const metrics::GlyphSet& set : m.sets) {
        w.text(set.name);
        if (const auto* known = std::get_if<metrics::KnownGlyphSetType>(&set.set_type)) {
            w.byte(static_cast<std::uint8_t>(*known));
            // Fills the place of the presence byte that a font-named type writes. A known type n
            // gives n, 0; a font-named type gives 10, 1 and then its text.
            w.byte(0);
        } else {
            w.byte(kFontNamedSetType);
            w.optional_text(std::get<std::string>(set.set_type));
        }
        w.optional_text(set.description);
        for (const metrics::GlyphSetMember& member : set.members) {
            w.text(member.name);
            w.u32(member.codepoint);
            w.text(member.alternate_for);
            w.optional_text(member.description);
        }
    }
}

void write_production_glyphs(DigestWriter& w, const metadata::Metadata& m) {
    w.tag("production-glyphs");
    auto production = m.production_glyphs();
    // Sorts the local list by name and then by code point; the metadata itself is left as it is.
    std::ranges::sort(production);
    for (const auto& [name, codepoint] : production) {
        w.text(name);
        w.u32(codepoint);
    }
}

/// The resolved glyph tables, each in the order of the sorted names.
void write_glyph_tables(DigestWriter& w, const ResolvedFont& r, std::span<const std::string_view> names) {
    w.tag("glyph-metrics");
    // All four tables walk the same sorted list and skip the names they lack. Each entry repeats
    // its name, so the digest shows which glyph a value belongs to.
    for (const std::string_view name : names) {
        const auto found = r.glyph_metrics.find(name);
        if (found == r.glyph_metrics.end()) {
            continue;
        }
        const metrics::GlyphMetrics& g = found->second;
        w.text(name);
        w.point(g.south_west);
        w.point(g.north_east);
        w.f64(g.advance_width);
    }
    w.tag("glyph-codepoints");
    for (const std::string_view name : names) {
        if (const auto found = r.font_codepoints.find(name); found != r.font_codepoints.end()) {
            w.text(name);
            w.u32(found->second);
        }
    }
    w.tag("glyph-outlines");
    for (const std::string_view name : names) {
        if (const auto found = r.glyph_outlines.find(name); found != r.glyph_outlines.end()) {
            w.text(name);
            write_outline(w, found->second);
        }
    }
    w.tag("named-anchors");
    for (const std::string_view glyph : names) {
        const auto found = r.glyph_anchors.find(glyph);
        if (found == r.glyph_anchors.end()) {
            continue;
        }
        const auto& anchors = found->second;
        // Anchors are sorted within their glyph, and each is written with the glyph's name. A
        // glyph whose anchor map is empty therefore adds nothing.
        for (const std::string_view anchor : sorted_keys(anchors)) {
            w.text(glyph);
            w.text(anchor);
            w.point(anchors.find(anchor)->second);
        }
    }
}

void write_fallback_diagnostics(DigestWriter& w, std::span<const metrics::FontDiagnostic> diagnostics) {
    w.tag("fallback-diagnostics");
    // Written in the order given, so the caller has to sort the diagnostics first, as
    // order_diagnostics() does. A diagnostic without a glyph is written with an empty name.
    for (const metrics::FontDiagnostic& d : diagnostics) {
        w.text(d.glyph.value_or(""));
        w.text(d.source);
        w.byte(static_cast<std::uint8_t>(d.fallback));
    }
}

}  // namespace

// Runs the section writers in a fixed sequence over one running state. Equal fonts give equal
// results only while that sequence stays the same for all of them.
std::uint64_t resolved_geometry_identity(const ResolvedFont& r) {
    DigestWriter w(kResolvedGeometryBasis);
    write_font_header(w, r.metadata);
    write_alternates(w, r.metadata);
    write_ligatures_and_optional_glyphs(w, r.metadata);
    write_sets(w, r.metadata);
    write_production_glyphs(w, r.metadata);
    write_glyph_tables(w, r, glyph_names(r));
    write_fallback_diagnostics(w, r.diagnostics);
    return w.value();
}

metrics::FontContextId font_context_identity(std::span<const std::uint8_t> music,
                                             std::span<const std::uint8_t> supplement, std::string_view registry_json,
                                             std::span<const std::uint8_t> text_font, const ResolvedFont& resolved) {
    metrics::FontContextId id;
    // Hashes the three inputs one after another into a single state; an empty supplement adds no
    // bytes. The metadata and the overrides are not part of this number and show up in the
    // fallbacks value instead.
    id.engraving = base::Fnv1a64().update(music).update(supplement).update(registry_json).value();
    id.text = base::Fnv1a64().update(text_font).update(std::string_view("stavel-text-faces-v1")).value();
    id.styles = kTextStyleSetIdentity;
    // The geometry identity serves as the starting state, so a change in a resolved box, outline,
    // anchor or diagnostic carries through to this value even when the font bytes are the same.
    id.fallbacks =
        base::Fnv1a64(resolved_geometry_identity(resolved)).update(std::string_view("stavel-text-shaping-v1")).value();
    return id;
}

}  // namespace stavel_paint::font
