/*
 * Turns a SMuFL font's JSON metadata into a Metadata model whose unusable entries have been
 * dropped or replaced. The readers copy the JSON into a RawMetadata, and a wrong type or a missing
 * required field ends the parse with an error. Validation then repairs the rest: it re-keys
 * geometry by glyph name, checks names and code points against the registry, and records what it
 * rejects as FontDiagnostic entries. Full and geometry-only parsing share this path and differ
 * only in the list of JSON fields they ask for. Validation moves values out of the raw tables, so
 * aliases and code point conflicts must be worked out from them first.
 */
#include "stavel/paint/metadata/metadata.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <tuple>

#include "assets/smufl_glyphnames.h"
#include "base/debug_text.h"
#include "base/hex.h"
#include "base/json_record.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace stavel_paint::metadata {
namespace {

using base::JsonError;
using base::JsonNode;
using base::JsonRecord;
using stavel_layout::metrics::FontFallback;
using stavel_layout::metrics::GlyphSetMember;
using stavel_layout::metrics::KnownGlyphSetType;
// Result type shared by the readers. Their errors stay JsonError up to read_and_validate and
// parse_registry_text, which turn them into MetadataError.
template <class T>
using Read = base::Result<T, JsonError>;

// ---- Reading records ----

Read<JsonRecord> record(JsonNode node, std::string_view expected, std::span<const std::string_view> fields) {
    return node.record(expected, fields);
}

// Copies the text into an owned string, so the raw structures hold no reference to the parsed
// document.
Read<std::string> read_string(JsonNode node) {
    return std::string(TRY(node.string()));
}

/// A string or null; absent and null read as none.
Read<std::optional<std::string>> read_optional_string(const std::optional<JsonNode>& node) {
    if (!node || node->is_null()) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(TRY(read_string(*node)));
}

Read<double> read_number(JsonNode node) {
    return node.f64();
}

/// An array of exactly two values, read in place: the metadata holds thousands of points.
Read<std::array<JsonNode, 2>> read_pair(JsonNode node) {
    constexpr std::string_view kExpected = "an array of length 2";
    const auto elements = TRY(node.array(kExpected));
    // The length must be checked before the iterators below are dereferenced. The same expected
    // text serves for a value that is not an array and for an array of the wrong length.
    if (elements.size() != 2) {
        return base::fail(node.invalid_length(elements.size(), kExpected));
    }
    auto second = elements.begin();
    const JsonNode first = *second++;
    return std::array<JsonNode, 2>{first, *second};
}

Read<AnchorPoint> read_point(JsonNode node) {
    const auto items = TRY(read_pair(node));
    // A braced list is evaluated left to right, so when both numbers are bad the first one is
    // reported. Infinite or NaN results are not refused here; validate_geometry deals with them.
    return AnchorPoint{TRY(read_number(items[0])), TRY(read_number(items[1]))};
}

/// An array of strings; absent reads as empty.
Read<std::vector<std::string>> read_string_list(const std::optional<JsonNode>& node) {
    if (!node) {
        return std::vector<std::string>();
    }
    return base::read_json_array<std::string>(*node, "a sequence", read_string);
}

/// A lenient code point: the value must be a string; text that does not name a code point reads as none.
Read<std::optional<Codepoint>> read_lenient_codepoint(const std::optional<JsonNode>& node) {
    if (!node) {
        return std::optional<Codepoint>();
    }
    // Two different failures part here: a value that is not a string stops the whole parse, while
    // a string such as "E0A4" without a prefix gives none and leaves the decision to the
    // validators.
    return parse_codepoint(TRY(node->string()));
}

/// A registry code point: text that does not name one is a reading error.
Read<Codepoint> deserialize_codepoint(JsonNode node) {
    const std::string_view text = TRY(node.string());
    const auto codepoint = parse_codepoint(text);
    if (!codepoint) {
        // Unlike the lenient reader, this one fails, so a single bad code point makes the whole
        // registry unreadable.
        return base::fail(node.error("invalid SMuFL Unicode codepoint " + base::quoted(text)));
    }
    return *codepoint;
}

/// A registry alternate code point, where null (or no value) means none.
Read<std::optional<Codepoint>> deserialize_optional_codepoint(const std::optional<JsonNode>& node) {
    if (!node || node->is_null()) {
        return std::optional<Codepoint>();
    }
    return std::optional<Codepoint>(TRY(deserialize_codepoint(*node)));
}

/// An object keyed by name; a name given twice keeps its last value.
template <class T, class ReadValue, class Map = std::map<std::string, T>>
Read<Map> read_named(const std::optional<JsonNode>& node, ReadValue read_value) {
    Map out;
    if (!node) {
        return out;
    }
    for (const base::JsonNodeMember& member : TRY(node->object("a map"))) {
        // The first failing value ends the read; no partly filled map is returned.
        out.insert_or_assign(std::string(member.key), TRY(read_value(member.value)));
    }
    return out;
}

// The Raw types hold values as read, before any check of meaning. An empty code point covers both
// a missing field and text that parse_codepoint refused, so the validators cannot tell these two
// apart.
struct RawNamedCodepoint {
    std::string name;
    std::optional<Codepoint> codepoint;
};
struct RawLigature {
    std::optional<Codepoint> codepoint;
    std::vector<std::string> components;
    std::optional<std::string> description;
};
struct RawOptionalGlyph {
    std::optional<Codepoint> codepoint;
    std::optional<std::string> description;
    std::vector<std::string> classes;
};
struct RawGlyphSetMember {
    std::string name;
    std::optional<Codepoint> codepoint;
    std::string alternate_for;
    std::optional<std::string> description;
};
struct RawGlyphSet {
    std::string type;
    std::optional<std::string> description;
    std::vector<RawGlyphSetMember> members;
};
// Everything taken from one metadata file, in owned storage. The tables in std::map are walked in
// name order during validation, so their diagnostics come out in the same order on each run.
struct RawMetadata {
    std::string font_name;
    std::string font_version;
    std::optional<std::uint32_t> design_size;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size_range;
    std::vector<std::string> text_font_family;
    std::vector<std::string> defaults_text_font_family;
    // Slot i belongs to EngravingDefaults::keys()[i] and to kDefaultRules[i]. An empty slot means
    // the font gave no value, which is kept apart from a given 0.0.
    std::array<std::optional<double>, EngravingDefaults::kCount> defaults{};
    // The geometry tables are read in no particular order; nothing taken from them depends on it.
    std::unordered_map<std::string, GlyphBBox> bboxes;
    std::unordered_map<std::string, double> advances;
    std::unordered_map<std::string, std::vector<std::pair<std::string, AnchorPoint>>> anchors;
    std::map<std::string, std::vector<RawNamedCodepoint>> alternates;
    std::map<std::string, RawLigature> ligatures;
    std::map<std::string, RawOptionalGlyph> optional_glyphs;
    std::map<std::string, RawGlyphSet> sets;
    std::map<std::string, std::optional<Codepoint>> glyphs;
};

Read<GlyphBBox> read_bbox(JsonNode node) {
    static constexpr std::array<std::string_view, 2> kFields{"bBoxNE", "bBoxSW"};
    const JsonRecord fields = TRY(record(node, "struct GlyphBBox", kFields));
    const auto ne = TRY(read_point(TRY(fields.required("bBoxNE"))));
    const auto sw = TRY(read_point(TRY(fields.required("bBoxSW"))));
    // The order is north-east x and y, then south-west x and y. For example, bBoxNE [1.2, 0.5] and
    // bBoxSW [0, -0.5] give {1.2, 0.5, 0, -0.5}. An inverted box still passes here and is dropped
    // by validate_geometry.
    return GlyphBBox{ne.x, ne.y, sw.x, sw.y};
}

Read<RawNamedCodepoint> read_named_codepoint(JsonNode node) {
    static constexpr std::array<std::string_view, 2> kFields{"name", "codepoint"};
    const JsonRecord fields = TRY(record(node, "struct RawNamedCodepoint", kFields));
    return RawNamedCodepoint{TRY(read_string(TRY(fields.required("name")))),
                             TRY(read_lenient_codepoint(fields.get("codepoint")))};
}

Read<std::vector<RawNamedCodepoint>> read_alternates(JsonNode node) {
    static constexpr std::array<std::string_view, 1> kFields{"alternates"};
    const JsonRecord fields = TRY(record(node, "struct RawAlternates", kFields));
    const auto alternates = fields.get("alternates");
    // A missing list reads as no alternates. The base glyph still gets its entry in the raw table,
    // so validate_alternates can drop it with a diagnostic.
    if (!alternates) {
        return std::vector<RawNamedCodepoint>();
    }
    return base::read_json_array<RawNamedCodepoint>(*alternates, "a sequence", read_named_codepoint);
}

Read<RawLigature> read_ligature(JsonNode node) {
    static constexpr std::array<std::string_view, 3> kFields{"codepoint", "componentGlyphs", "description"};
    const JsonRecord fields = TRY(record(node, "struct RawLigature", kFields));
    RawLigature out;
    out.codepoint = TRY(read_lenient_codepoint(fields.get("codepoint")));
    // The field is required, but an empty array passes the reader; validate_ligatures rejects a
    // ligature without components.
    out.components = TRY(read_string_list(TRY(fields.required("componentGlyphs"))));
    out.description = TRY(read_optional_string(fields.get("description")));
    return out;
}

Read<RawOptionalGlyph> read_optional_glyph(JsonNode node) {
    static constexpr std::array<std::string_view, 3> kFields{"codepoint", "description", "classes"};
    const JsonRecord fields = TRY(record(node, "struct RawOptionalGlyph", kFields));
    RawOptionalGlyph out;
    out.codepoint = TRY(read_lenient_codepoint(fields.get("codepoint")));
    out.description = TRY(read_optional_string(fields.get("description")));
    out.classes = TRY(read_string_list(fields.get("classes")));
    return out;
}

Read<RawGlyphSetMember> read_set_member(JsonNode node) {
    static constexpr std::array<std::string_view, 4> kFields{"name", "codepoint", "alternateFor", "description"};
    const JsonRecord fields = TRY(record(node, "struct RawGlyphSetMember", kFields));
    RawGlyphSetMember out;
    out.name = TRY(read_string(TRY(fields.required("name"))));
    out.codepoint = TRY(read_lenient_codepoint(fields.get("codepoint")));
    // Must be present as a string here. Whether it names a registry glyph is checked later in
    // validate_sets, where a failure costs only this member and not the whole parse.
    out.alternate_for = TRY(read_string(TRY(fields.required("alternateFor"))));
    out.description = TRY(read_optional_string(fields.get("description")));
    return out;
}

Read<RawGlyphSet> read_set(JsonNode node) {
    static constexpr std::array<std::string_view, 3> kFields{"type", "description", "glyphs"};
    const JsonRecord fields = TRY(record(node, "struct RawGlyphSet", kFields));
    RawGlyphSet out;
    out.type = TRY(read_string(TRY(fields.required("type"))));
    out.description = TRY(read_optional_string(fields.get("description")));
    // A set without this field has no members and is later dropped by validate_sets with a
    // diagnostic.
    if (const auto glyphs = fields.get("glyphs")) {
        out.members = TRY(base::read_json_array<RawGlyphSetMember>(*glyphs, "a sequence", read_set_member));
    }
    return out;
}

Read<std::optional<Codepoint>> read_production_codepoint(JsonNode node) {
    static constexpr std::array<std::string_view, 1> kFields{"codepoint"};
    const JsonRecord fields = TRY(record(node, "struct RawCodepoint", kFields));
    // An unusable code point comes back as none instead of an error, so the name stays in the raw
    // table and validate_production_glyphs can report it.
    return read_lenient_codepoint(fields.get("codepoint"));
}

Read<std::vector<std::pair<std::string, AnchorPoint>>> read_glyph_anchors(JsonNode glyph) {
    // Going through a std::map first settles repeated anchor names in favour of the last one and
    // sorts them by name; the result is then flattened into a compact list.
    const auto points = TRY(read_named<AnchorPoint>(glyph, read_point));
    return std::vector<std::pair<std::string, AnchorPoint>>(points.begin(), points.end());
}

/// fontVersion, a string or any number; a number keeps the text the reader prints for it.
Read<std::string> read_metadata_version(JsonNode node) {
    switch (node.kind()) {
        case base::JsonKind::String:
            return read_string(node);
        case base::JsonKind::Integer:
        case base::JsonKind::Float:
            // The number is kept as text, so the version has one type from here on whichever form
            // the font used.
            return node.number_text();
        default:
            return base::fail(node.error("data did not match any variant of untagged enum MetadataVersion"));
    }
}

/// The engraving-default keys, then the text-font list that shares their object.
const std::array<std::string_view, EngravingDefaults::kCount + 1>& engraving_default_fields() {
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid. The keys fill slots 0 to kCount - 1 and the last slot takes the font
    // list's name.
    static const auto fields = [] {
        std::array<std::string_view, EngravingDefaults::kCount + 1> out{};
        std::ranges::copy(EngravingDefaults::keys(), out.begin());
        out.back() = "textFontFamily";
        return out;
    }();
    return fields;
}

Read<void> read_engraving_defaults(JsonNode node, RawMetadata& raw) {
    const JsonRecord fields = TRY(record(node, "struct RawEngravingDefaults", engraving_default_fields()));
    // The index ties the three tables together: the key looked up, the slot written and, later,
    // the rule applied. Reordering the keys means reordering kDefaultRules in step.
    for (std::size_t i = 0; i < EngravingDefaults::kCount; ++i) {
        if (const auto value = fields.optional(EngravingDefaults::keys()[i])) {
            raw.defaults[i] = TRY(read_number(*value));
        }
    }
    raw.defaults_text_font_family = TRY(read_string_list(fields.get("textFontFamily")));
    return {};
}

// The list also steers read_metadata: "designSize" switches on the sizes, text fonts and engraving
// defaults, and "glyphs" switches on the alternates, ligatures, optional glyphs, sets and
// production glyphs.
constexpr std::array<std::string_view, 14> kMetadataFields{"fontName",
                                                           "fontVersion",
                                                           "designSize",
                                                           "sizeRange",
                                                           "textFontFamily",
                                                           "engravingDefaults",
                                                           "glyphBBoxes",
                                                           "glyphAdvanceWidths",
                                                           "glyphsWithAnchors",
                                                           "glyphsWithAlternates",
                                                           "ligatures",
                                                           "optionalGlyphs",
                                                           "sets",
                                                           "glyphs"};

/// The fields a font that only lends glyph geometry is read for.
constexpr std::array<std::string_view, 5> kGeometryFields{"fontName", "fontVersion", "glyphBBoxes",
                                                          "glyphAdvanceWidths", "glyphsWithAnchors"};

// Reads the fields named in wanted into raw form. The names, versions and geometry tables are read
// for either list; the other groups stay empty unless their marker field is listed.
Read<RawMetadata> read_metadata(JsonNode node, std::span<const std::string_view> wanted) {
    const JsonRecord fields = TRY(record(node, "struct RawMetadata", wanted));
    RawMetadata raw;
    raw.font_name = TRY(read_string(TRY(fields.required("fontName"))));
    raw.font_version = TRY(read_metadata_version(TRY(fields.required("fontVersion"))));
    // "designSize" stands for its whole group. A new field list that held "engravingDefaults" but
    // not "designSize" would leave the defaults unread.
    if (std::ranges::find(wanted, "designSize") != wanted.end()) {
        if (const auto size = fields.optional("designSize")) {
            raw.design_size = TRY(size->integer<std::uint32_t>());
        }
        if (const auto range = fields.optional("sizeRange")) {
            const auto items = TRY(read_pair(*range));
            raw.size_range = std::pair{TRY(items[0].integer<std::uint32_t>()), TRY(items[1].integer<std::uint32_t>())};
        }
        raw.text_font_family = TRY(read_string_list(fields.get("textFontFamily")));
        if (const auto defaults = fields.get("engravingDefaults")) {
            TRY(read_engraving_defaults(*defaults, raw));
        }
    }
    // The map type is spelled out because these tables are unordered, unlike read_named's default.
    // The extra parentheses keep the commas between template arguments from splitting the argument
    // of the TRY macro.
    raw.bboxes =
        TRY((read_named<GlyphBBox, decltype(&read_bbox), decltype(raw.bboxes)>(fields.get("glyphBBoxes"), read_bbox)));
    raw.advances = TRY((read_named<double, decltype(&read_number), decltype(raw.advances)>(
        fields.get("glyphAdvanceWidths"), read_number)));
    raw.anchors = TRY((read_named<std::vector<std::pair<std::string, AnchorPoint>>, decltype(&read_glyph_anchors),
                                  decltype(raw.anchors)>(fields.get("glyphsWithAnchors"), read_glyph_anchors)));
    // "glyphs" is the marker for this group in the same way. When it is missing, geometry_aliases
    // and the conflict search find no font tables and have only the registry to work from.
    if (std::ranges::find(wanted, "glyphs") != wanted.end()) {
        raw.alternates =
            TRY(read_named<std::vector<RawNamedCodepoint>>(fields.get("glyphsWithAlternates"), read_alternates));
        raw.ligatures = TRY(read_named<RawLigature>(fields.get("ligatures"), read_ligature));
        raw.optional_glyphs = TRY(read_named<RawOptionalGlyph>(fields.get("optionalGlyphs"), read_optional_glyph));
        raw.sets = TRY(read_named<RawGlyphSet>(fields.get("sets"), read_set));
        raw.glyphs = TRY(read_named<std::optional<Codepoint>>(fields.get("glyphs"), read_production_codepoint));
    }
    return raw;
}

// ---- Repairing what was read ----

/// Blank: empty once Unicode white space is removed from both ends.
bool is_blank(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto step = base::decode_utf8(text, at);
        if (!base::is_white_space(step.code_point)) {
            return false;
        }
        // The loop relies on decode_utf8 giving a length of at least one for malformed bytes too;
        // a length of zero would keep it here forever.
        at += step.length;
    }
    return true;
}

/// The code points SMuFL sets aside for a font's own optional glyphs.
bool in_optional_range(std::optional<Codepoint> codepoint) {
    // Both ends are included, and no code point at all gives false. That lets callers read the
    // code point once the test has passed.
    return codepoint && *codepoint >= 0xF400 && *codepoint <= 0xF8FF;
}

// Records an entry that was dropped. An empty glyph means that the problem lies in a field of the
// font as a whole, such as "sizeRange", and not in one glyph. The key is copied, so a temporary
// string may be passed.
void rejected_metadata(std::vector<FontDiagnostic>& diagnostics, std::optional<std::string> glyph,
                       std::string_view key) {
    diagnostics.push_back({std::string(key), std::move(glyph), FontFallback::RejectedInvalidMetadata});
}

// Returns the font's value when it is present, finite and positive, or zero where zero is allowed.
// Anything else gives the fallback and one diagnostic. With a fallback of 0.13 and zero not
// allowed, a given 0.0 or -1.0 becomes 0.13, while 0.2 is kept.
double controlled_default(bool present, std::string_view key, bool zero_allowed,
                          std::vector<FontDiagnostic>& diagnostics, double value, double fallback) {
    if (present && std::isfinite(value) && (value > 0.0 || (value == 0.0 && zero_allowed))) {
        return value;
    }
    diagnostics.push_back({std::string(key), std::nullopt, FontFallback::SmuflEngravingDefault});
    return fallback;
}

// The replacement for one engraving default, and whether a font may set that default to zero.
struct DefaultRule {
    double value;
    bool zero_allowed;
};
// Rows follow the order of EngravingDefaults::keys(). A row too many fails to compile, but a
// missing row at the end does not: it would silently become {0.0, false}, so a new key needs its
// row added here.
constexpr std::array<DefaultRule, EngravingDefaults::kCount> kDefaultRules{{
    {0.13, false}, {0.12, false}, {0.5, false},  {0.25, true},  {0.16, false}, {0.4, true},
    {0.16, false}, {0.5, false},  {0.4, true},   {0.4, true},   {0.16, true},  {0.16, false},
    {0.5, false},  {0.25, false}, {0.5, false},  {0.16, false}, {1.0, false},  {0.1, false},
    {0.22, false}, {0.1, false},  {0.22, false}, {0.16, false}, {0.16, false}, {0.16, false},
    {0.16, false}, {0.16, false}, {0.16, false}, {0.16, false}, {0.16, false},
}};

/// Which name stands for each code point: the font's own tables first, the registry second, production names last,
/// the smallest name within a priority.
std::unordered_map<Codepoint, std::string> geometry_aliases(const RawMetadata& raw, const Registry& registry) {
    // Each entry is priority, name, code point, and a lower priority number wins. The names are
    // views into raw and registry, so both must stay unchanged until the aliases have been copied
    // out.
    std::vector<std::tuple<int, std::string_view, Codepoint>> entries;
    for (const auto& [name, glyph] : registry) {
        entries.emplace_back(1, name, glyph.codepoint);
        // Both code points of a registry glyph lead to its name. A glyph with U+E0A4 and alternate
        // U+1D158 is found from a geometry key in either form.
        if (glyph.alternate_codepoint) {
            entries.emplace_back(1, name, *glyph.alternate_codepoint);
        }
    }
    for (const auto& [base, alternates] : raw.alternates) {
        // The font's tables are taken as read, before validation, so a name that is later rejected
        // can still lend its alias to a geometry entry.
        for (const auto& alternate : alternates) {
            if (alternate.codepoint) {
                entries.emplace_back(0, alternate.name, *alternate.codepoint);
            }
        }
    }
    for (const auto& [name, ligature] : raw.ligatures) {
        if (ligature.codepoint) {
            entries.emplace_back(0, name, *ligature.codepoint);
        }
    }
    for (const auto& [name, glyph] : raw.optional_glyphs) {
        if (glyph.codepoint) {
            entries.emplace_back(0, name, *glyph.codepoint);
        }
    }
    for (const auto& [name, set] : raw.sets) {
        for (const auto& member : set.members) {
            if (member.codepoint) {
                entries.emplace_back(0, member.name, *member.codepoint);
            }
        }
    }
    for (const auto& [name, codepoint] : raw.glyphs) {
        if (codepoint) {
            entries.emplace_back(2, name, *codepoint);
        }
    }
    // Tuples compare by priority, then name. For one code point with entries (1, "a"), (0, "c")
    // and (0, "b"), the order becomes "b", "c", "a", and "b" is the name kept.
    std::ranges::sort(entries);
    std::unordered_map<Codepoint, std::string> aliases;
    for (const auto& [priority, name, codepoint] : entries) {
        // try_emplace leaves an existing entry alone, so the first name in sorted order stays.
        // Plain assignment would turn the priorities around.
        aliases.try_emplace(codepoint, name);
    }
    return aliases;
}

/// Re-keys a geometry table by glyph name where an entry is keyed by a code point text; an entry keyed by the name
/// wins over one keyed by its code point, and the smallest key text wins among code point keys.
template <class T>
std::unordered_map<std::string, T> normalize_geometry_keys(std::unordered_map<std::string, T> table,
                                                           const std::unordered_map<Codepoint, std::string>& aliases) {
    // Only keys that name a code point can move; without any, the table stands as read.
    if (std::ranges::none_of(table, [&](const auto& entry) {
            const auto codepoint = parse_codepoint(entry.first);
            return codepoint && aliases.contains(*codepoint);
        })) {
        return table;
    }
    // One table entry with its final name. moved tells whether that name came from an alias, and
    // key keeps the original text to break ties.
    struct Entry {
        std::string normalized;
        bool moved;
        std::string key;
        T value;
    };
    std::vector<Entry> entries;
    entries.reserve(table.size());
    for (auto& [key, value] : table) {
        // A key that is no code point, or whose code point has no alias, keeps its own text, so no
        // entry is lost for want of a name.
        std::string normalized = key;
        if (const auto codepoint = parse_codepoint(key)) {
            if (const auto alias = aliases.find(*codepoint); alias != aliases.end()) {
                normalized = alias->second;
            }
        }
        // Must be worked out before normalized is moved into the entry on the next line.
        const bool moved = normalized != key;
        entries.push_back({std::move(normalized), moved, key, std::move(value)});
    }
    // Sorting makes the winner independent of the hash table's order. If U+E0A4 has the alias
    // "noteheadBlack", the keys "U+E0A4", "0xE0A4" and "noteheadBlack" all end up under that name;
    // the plain name comes first because false sorts before true, then "0xE0A4", since '0' sorts
    // before 'U'.
    std::ranges::sort(entries, [](const Entry& a, const Entry& b) {
        return std::tie(a.normalized, a.moved, a.key) < std::tie(b.normalized, b.moved, b.key);
    });
    std::unordered_map<std::string, T> out;
    out.reserve(entries.size());
    for (Entry& entry : entries) {
        // Only the first entry for each name goes in; later ones are dropped without a diagnostic.
        out.try_emplace(std::move(entry.normalized), std::move(entry.value));
    }
    return out;
}

/// Code points that the font's alternate, ligature, optional and set tables give to more than one name.
std::set<Codepoint> conflicting_font_codepoints(const RawMetadata& raw) {
    // Collects (code point, name) pairs from the font's own tables. Registry and production names
    // are left out, so sharing a code point with one of those is no conflict here.
    std::vector<std::pair<Codepoint, std::string_view>> pairs;
    for (const auto& [base, alternates] : raw.alternates) {
        for (const auto& alternate : alternates) {
            if (alternate.codepoint) {
                pairs.emplace_back(*alternate.codepoint, alternate.name);
            }
        }
    }
    for (const auto& [name, ligature] : raw.ligatures) {
        if (ligature.codepoint) {
            pairs.emplace_back(*ligature.codepoint, name);
        }
    }
    for (const auto& [name, glyph] : raw.optional_glyphs) {
        if (glyph.codepoint) {
            pairs.emplace_back(*glyph.codepoint, name);
        }
    }
    for (const auto& [name, set] : raw.sets) {
        for (const auto& member : set.members) {
            if (member.codepoint) {
                pairs.emplace_back(*member.codepoint, member.name);
            }
        }
    }
    std::ranges::sort(pairs);
    // Removes exact repeats, so a glyph listed with the same code point both as an optional glyph
    // and in a set does not clash with itself. This only works on sorted pairs, since std::unique
    // compares neighbours.
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::set<Codepoint> conflicts;
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        // After the step above, neighbours with equal code points must differ in name. Pairs
        // (F400, "a"), (F400, "b") and (F401, "c") give the single conflict F400.
        if (pairs[i].first == pairs[i - 1].first) {
            conflicts.insert(pairs[i].first);
        }
    }
    return conflicts;
}

bool finite_box(const GlyphBBox& b) {
    return std::isfinite(b.ne_x) && std::isfinite(b.ne_y) && std::isfinite(b.sw_x) && std::isfinite(b.sw_y);
}

// All errors here are strict: the code point and description are required, and an alternate code
// point may be absent or null but not malformed.
Read<RegistryGlyph> read_registry_glyph(JsonNode node) {
    static constexpr std::array<std::string_view, 3> kFields{"codepoint", "description", "alternateCodepoint"};
    const JsonRecord fields = TRY(record(node, "struct RawRegistryGlyph", kFields));
    RegistryGlyph glyph;
    glyph.codepoint = TRY(deserialize_codepoint(TRY(fields.required("codepoint"))));
    glyph.description = TRY(read_string(TRY(fields.required("description"))));
    glyph.alternate_codepoint = TRY(deserialize_optional_codepoint(fields.get("alternateCodepoint")));
    return glyph;
}

Read<Registry> read_registry(std::string_view text) {
    // The document must outlive the nodes read from it, so it is held in a local until the
    // registry has been built.
    const auto document = TRY(base::JsonDocument::parse(text));
    return read_named<RegistryGlyph, decltype(&read_registry_glyph), Registry>(document.root(), read_registry_glyph);
}

MetadataError reading_error(const JsonError& error) {
    return MetadataError{error.display()};
}

}  // namespace

// A view over the embedded glyph-name table, which is neither copied nor checked here; parsing it
// is left to read_registry.
std::string_view registry_json() {
    const auto bytes = quova_assets::smufl_glyphnames();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Accepts "U+", "u+", "0x" or "0X" followed by hexadecimal digits, with nothing before or after,
// and gives none for anything else. For "U+E0A4" the value grows 14, 224, 3594, 57508, which is
// 0xE0A4.
std::optional<Codepoint> parse_codepoint(std::string_view text) {
    if (text.size() < 2) {
        return std::nullopt;
    }
    const std::string_view prefix = text.substr(0, 2);
    if (prefix != "U+" && prefix != "u+" && prefix != "0X" && prefix != "0x") {
        return std::nullopt;
    }
    std::string_view digits = text.substr(2);
    // One extra plus sign after the prefix is allowed, so "0x+E0A4" reads like "0xE0A4". A second
    // one fails as a digit.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        const auto d = base::hex_digit_value(c);
        if (!d) {
            return std::nullopt;
        }
        value = value * 16 + *d;
        // Checked after each digit, so value is at most 32 bits wide before the next
        // multiplication and the 64-bit arithmetic cannot overflow however long the text is.
        // Leading zeros do no harm.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    // Past the end of Unicode, or a surrogate, which is no character of its own. Both limits of
    // the surrogate range are excluded.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return static_cast<Codepoint>(value);
}

// Matching is exact and case-sensitive. Text outside the table is not an error: it is kept as the
// type itself, so a font's private set types survive.
GlyphSetType glyph_set_type(std::string text) {
    static constexpr std::array<std::pair<std::string_view, KnownGlyphSetType>, 10> kTypes{{
        {"opticalVariantsSmall", KnownGlyphSetType::OpticalVariantsSmall},
        {"flagsShort", KnownGlyphSetType::FlagsShort},
        {"flagsStraight", KnownGlyphSetType::FlagsStraight},
        {"timeSigsLarge", KnownGlyphSetType::TimeSigsLarge},
        {"noteheadsLarge", KnownGlyphSetType::NoteheadsLarge},
        {"tupletsLight", KnownGlyphSetType::TupletsLight},
        {"chordSymbolsOpticalVariants", KnownGlyphSetType::ChordSymbolsOpticalVariants},
        {"slashesOversized", KnownGlyphSetType::SlashesOversized},
        {"timeSigsLargeNarrow", KnownGlyphSetType::TimeSigsLargeNarrow},
        {"figbassAccidentalsLongerStems", KnownGlyphSetType::FigbassAccidentalsLongerStems},
    }};
    for (const auto& [name, type] : kTypes) {
        if (text == name) {
            return type;
        }
    }
    return text;
}

base::Result<Registry, MetadataError> Metadata::parse_registry_text(std::string_view registry_text) {
    auto registry = read_registry(registry_text);
    if (!registry) {
        return base::fail(reading_error(registry.error()));
    }
    return std::move(*registry);
}

base::Result<Registry, MetadataError> Metadata::parse_registry() {
    return parse_registry_text(registry_json());
}

// Parses the registry again on each call. A caller that loads several fonts can parse it once and
// use parse_with_registry instead.
base::Result<Metadata, MetadataError> Metadata::parse(std::string_view metadata_json) {
    const Registry registry = TRY(parse_registry());
    return parse_with_registry(metadata_json, registry);
}

// The names are views into production_codepoints, so the list must not be used after this Metadata
// is destroyed or that table is changed.
std::vector<std::pair<std::string_view, Codepoint>> Metadata::production_glyphs() const {
    std::vector<std::pair<std::string_view, Codepoint>> out;
    out.reserve(production_codepoints.size());
    for (const auto& [name, codepoint] : production_codepoints) {
        out.emplace_back(name, codepoint);
    }
    return out;
}

namespace {
// Declared ahead because the public parse functions below call it before its definition.
base::Result<Metadata, MetadataError> read_and_validate(std::string_view metadata_json,
                                                        std::span<const std::string_view> wanted,
                                                        const Registry& registry);
}  // namespace

base::Result<Metadata, MetadataError> Metadata::parse_with_registry(std::string_view metadata_json,
                                                                    const Registry& registry) {
    return read_and_validate(metadata_json, kMetadataFields, registry);
}

// Leaves sizes, text fonts, alternates, ligatures, optional glyphs, sets and production glyphs
// empty. The engraving defaults are not read either, so each one takes its fallback value and adds
// a diagnostic. Geometry keyed by code point is renamed from the registry alone.
base::Result<Metadata, MetadataError> Metadata::parse_glyph_geometry_with_registry(std::string_view metadata_json,
                                                                                   const Registry& registry) {
    return read_and_validate(metadata_json, kGeometryFields, registry);
}

namespace {

Metadata validate_metadata(RawMetadata raw, const Registry& registry);

base::Result<Metadata, MetadataError> read_and_validate(std::string_view metadata_json,
                                                        std::span<const std::string_view> wanted,
                                                        const Registry& registry) {
    const auto document = base::JsonDocument::parse(metadata_json);
    if (!document) {
        return base::fail(reading_error(document.error()));
    }
    auto raw = read_metadata(document->root(), wanted);
    if (!raw) {
        return base::fail(reading_error(raw.error()));
    }
    // From here on nothing fails: what is unusable in the raw values is dropped or replaced and
    // reported in the model's diagnostics.
    return validate_metadata(std::move(*raw), registry);
}

/// A code point the font may give one of its own glyphs: in the optional range and given to one name only.
struct UsableCodepoint {
    std::set<Codepoint> conflicts;
    bool operator()(std::optional<Codepoint> codepoint) const {
        // The range test comes first and is false for no code point, which guards the dereference
        // after it. The validators in turn dereference a code point only once this has returned
        // true.
        return in_optional_range(codepoint) && !conflicts.contains(*codepoint);
    }
};

using RawAnchors = decltype(RawMetadata::anchors);

/// Re-keys the geometry tables by glyph name where the font keyed them by code point; gives the anchors, which
/// are checked one by one later.
RawAnchors take_geometry(RawMetadata& raw, const Registry& registry, Metadata& m) {
    auto keyed_by_codepoint = [](const auto& table) {
        return std::ranges::any_of(table, [](const auto& entry) { return parse_codepoint(entry.first).has_value(); });
    };
    // Building aliases walks the whole registry, so it is skipped when no geometry key is a code
    // point. With an empty alias map each table comes back as it was read.
    const auto aliases =
        (keyed_by_codepoint(raw.bboxes) || keyed_by_codepoint(raw.advances) || keyed_by_codepoint(raw.anchors))
            ? geometry_aliases(raw, registry)
            : std::unordered_map<Codepoint, std::string>{};
    // The tables are moved out, so raw's geometry must not be read after this function. The alias
    // map is built before the first move.
    m.glyph_bboxes = normalize_geometry_keys(std::move(raw.bboxes), aliases);
    m.glyph_advance_widths = normalize_geometry_keys(std::move(raw.advances), aliases);
    return normalize_geometry_keys(std::move(raw.anchors), aliases);
}

/// A design size of 0, and a size range that is empty, inverted or leaves out the design size, are dropped.
void validate_sizes(const RawMetadata& raw, Metadata& m) {
    auto& diagnostics = m.diagnostics;
    m.design_size = raw.design_size;
    m.size_range = raw.size_range;
    // Runs before the range is compared with the design size, so a design size of 0 is dropped
    // alone and does not take a valid range with it.
    if (m.design_size && *m.design_size == 0) {
        m.design_size.reset();
        rejected_metadata(diagnostics, std::nullopt, "designSize");
    }
    if (m.size_range && (m.size_range->first == 0 || m.size_range->first > m.size_range->second)) {
        m.size_range.reset();
        rejected_metadata(diagnostics, std::nullopt, "sizeRange");
    }
    // Both ends of the range are allowed. A design size of 20 with a range of 10 to 16 loses the
    // range but keeps the design size.
    if (m.design_size && m.size_range &&
        (*m.design_size < m.size_range->first || *m.design_size > m.size_range->second)) {
        m.size_range.reset();
        rejected_metadata(diagnostics, std::nullopt, "sizeRange");
    }
}

void drop_blank_families(std::vector<std::string>& families, std::string_view key,
                         std::vector<FontDiagnostic>& diagnostics) {
    // The predicate runs exactly once for each element, so adding the diagnostic inside it gives
    // one report for each blank name.
    std::erase_if(families, [&](const std::string& family) {
        if (is_blank(family)) {
            rejected_metadata(diagnostics, std::nullopt, key);
            return true;
        }
        return false;
    });
}

/// Boxes that are not finite or are inverted, negative or non-finite advances, and anchors that are not finite
/// fall back to what the font's outlines say.
void validate_geometry(
    Metadata& m, const std::unordered_map<std::string, std::vector<std::pair<std::string, AnchorPoint>>>& anchors) {
    auto& diagnostics = m.diagnostics;
    std::erase_if(m.glyph_bboxes, [&](const auto& entry) {
        const GlyphBBox& box = entry.second;
        // Finiteness has to be tested as well, because a comparison with NaN is always false and
        // such a box would not look inverted. Equal edges pass, so a box of zero width or height
        // is kept.
        if (!finite_box(box) || box.ne_x < box.sw_x || box.ne_y < box.sw_y) {
            diagnostics.push_back({"glyphBBoxes", entry.first, FontFallback::OpenTypeBoundingBox});
            return true;
        }
        return false;
    });
    std::erase_if(m.glyph_advance_widths, [&](const auto& entry) {
        // An advance of zero is valid and stays; only negative, infinite and NaN values are
        // removed.
        if (!std::isfinite(entry.second) || entry.second < 0.0) {
            diagnostics.push_back({"glyphAdvanceWidths", entry.first, FontFallback::OpenTypeAdvance});
            return true;
        }
        return false;
    });
    m.glyphs_with_anchors.reserve(anchors.size());
    for (const auto& [name, glyph_anchors] : anchors) {
        // The entry is created before its anchors are checked, so a glyph whose anchors are all
        // rejected still appears, with an empty set.
        auto& kept = m.glyphs_with_anchors[name];
        for (const auto& [anchor, point] : glyph_anchors) {
            if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
                rejected_metadata(diagnostics, name, "glyphsWithAnchors." + anchor);
            } else {
                kept.insert_or_assign(anchor, point);
            }
        }
    }
}

void validate_alternates(RawMetadata& raw, const Registry& registry, const UsableCodepoint& usable, Metadata& m) {
    for (auto& [base, alternates] : raw.alternates) {
        const bool base_known = registry.contains(base);
        std::vector<GlyphAlternate> kept;
        for (const auto& alternate : alternates) {
            // With an unknown base no alternate is kept and each is reported, and then the base
            // itself is reported below. Two alternates under an unknown base therefore give three
            // diagnostics.
            if (base_known && !is_blank(alternate.name) && usable(alternate.codepoint)) {
                kept.push_back({base, alternate.name, *alternate.codepoint});
            } else {
                rejected_metadata(m.diagnostics, alternate.name, "glyphsWithAlternates");
            }
        }
        // Also reached by a known base whose list was empty to begin with, so the model never
        // holds a base glyph without alternates.
        if (registry.empty() || !base_known || kept.empty()) {
            rejected_metadata(m.diagnostics, base, "glyphsWithAlternates");
            continue;
        }
        m.glyphs_with_alternates.emplace(base, std::move(kept));
    }
}

void validate_ligatures(RawMetadata& raw, const Registry& registry, const UsableCodepoint& usable, Metadata& m) {
    for (auto& [name, ligature] : raw.ligatures) {
        const bool components_known =
            !ligature.components.empty() &&
            std::ranges::all_of(ligature.components, [&](const std::string& c) { return registry.contains(c); });
        if (is_blank(name) || !usable(ligature.codepoint) || !components_known) {
            rejected_metadata(m.diagnostics, name, "ligatures");
            continue;
        }
        // Takes the components and description out of the raw table. The conflict search and the
        // aliases use only names and code points and have already run by now.
        m.ligatures.emplace(name, GlyphLigature{name, std::move(ligature.components), *ligature.codepoint,
                                                std::move(ligature.description)});
    }
}

void validate_optional_glyphs(RawMetadata& raw, const UsableCodepoint& usable, Metadata& m) {
    for (auto& [name, glyph] : raw.optional_glyphs) {
        // A single blank class rejects the whole glyph, not just that class. Having no classes at
        // all is fine.
        if (is_blank(name) || !usable(glyph.codepoint) ||
            std::ranges::any_of(glyph.classes, [](const std::string& c) { return is_blank(c); })) {
            rejected_metadata(m.diagnostics, name, "optionalGlyphs");
            continue;
        }
        m.optional_glyphs.emplace(
            name, OptionalGlyph{name, *glyph.codepoint, std::move(glyph.classes), std::move(glyph.description)});
    }
}

/// A set keeps the members whose alternate-for glyph is known; a set left with none is dropped.
void validate_sets(RawMetadata& raw, const Registry& registry, const UsableCodepoint& usable, Metadata& m) {
    for (auto& [name, set] : raw.sets) {
        // A blank name or type drops the whole set with one diagnostic; its members are not looked
        // at.
        if (is_blank(name) || is_blank(set.type)) {
            rejected_metadata(m.diagnostics, name, "sets");
            continue;
        }
        std::vector<GlyphSetMember> members;
        for (auto& member : set.members) {
            // Each bad member is dropped and reported on its own, so the other members can still
            // keep the set alive.
            if (is_blank(member.name) || !usable(member.codepoint) || !registry.contains(member.alternate_for)) {
                rejected_metadata(m.diagnostics, member.name, "sets");
                continue;
            }
            members.push_back({member.name, member.alternate_for, *member.codepoint, member.description});
        }
        if (members.empty()) {
            rejected_metadata(m.diagnostics, name, "sets");
            continue;
        }
        m.sets.push_back({name, std::move(members), glyph_set_type(set.type), std::move(set.description)});
    }
    std::ranges::sort(m.sets, [](const GlyphSet& a, const GlyphSet& b) { return a.name < b.name; });
}

// These need only a name and a code point. Neither the optional range nor the conflict rule
// applies, so two names may share one code point here.
void validate_production_glyphs(RawMetadata& raw, Metadata& m) {
    for (auto& [name, codepoint] : raw.glyphs) {
        if (is_blank(name) || !codepoint) {
            rejected_metadata(m.diagnostics, name, "glyphs");
            continue;
        }
        m.production_codepoints.emplace(name, *codepoint);
    }
}

/// The font's text families, then those of its engraving defaults that it does not already name.
std::vector<std::string> text_font_families(const RawMetadata& raw) {
    std::vector<std::string> families = raw.text_font_family;
    for (const std::string& family : raw.defaults_text_font_family) {
        // Compares against the growing result, so repeats within the second list are dropped too,
        // while repeats already in the first list stay. For example, [A, B] followed by [B, C, C]
        // gives [A, B, C].
        if (std::ranges::find(families, family) == families.end()) {
            families.push_back(family);
        }
    }
    return families;
}

void resolve_engraving_defaults(const RawMetadata& raw, Metadata& m) {
    for (std::size_t i = 0; i < EngravingDefaults::kCount; ++i) {
        const auto& given = raw.defaults[i];
        // The 0.0 passed for a missing value is never used as a setting: present is false then, so
        // the fallback is taken even where zero would be allowed.
        m.engraving_defaults.at(i) =
            controlled_default(given.has_value(), EngravingDefaults::keys()[i], kDefaultRules[i].zero_allowed,
                               m.diagnostics, given.value_or(0.0), kDefaultRules[i].value);
    }
}

/// Removes or replaces every entry that was read but cannot be used, one diagnostic each, and builds the model.
Metadata validate_metadata(RawMetadata raw, const Registry& registry) {
    Metadata m;
    // Must come before the validators, since the aliases are drawn from the raw tables that they
    // partly empty.
    const RawAnchors anchors = take_geometry(raw, registry, m);
    // Conflicts are found once over all the font's tables, so a code point claimed by an optional
    // glyph and by a ligature of another name is refused in both places.
    const UsableCodepoint usable{conflicting_font_codepoints(raw)};

    validate_sizes(raw, m);
    drop_blank_families(raw.text_font_family, "textFontFamily", m.diagnostics);
    drop_blank_families(raw.defaults_text_font_family, "engravingDefaults.textFontFamily", m.diagnostics);
    validate_geometry(m, anchors);
    validate_alternates(raw, registry, usable, m);
    validate_ligatures(raw, registry, usable, m);
    validate_optional_glyphs(raw, usable, m);
    validate_sets(raw, registry, usable, m);
    validate_production_glyphs(raw, m);

    // Runs after the blank names have been dropped from both lists, since it does not check for
    // them itself.
    m.text_font_families = text_font_families(raw);
    resolve_engraving_defaults(raw, m);
    m.font_name = std::move(raw.font_name);
    m.font_version = std::move(raw.font_version);
    return m;
}

}  // namespace

}  // namespace stavel_paint::metadata
