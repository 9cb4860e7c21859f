#include "stavel/paint/metadata/metadata.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "assets/smufl_glyphnames.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "stavel/paint/metadata/json_tree.h"

namespace stavel_paint::metadata {
namespace {

using stavel_layout::metrics::FontFallback;
using stavel_layout::metrics::GlyphSetMember;
using stavel_layout::metrics::KnownGlyphSetType;
using Type = JsonValue::Type;
template <class T>
using Read = base::Result<T, JsonError>;

// ---- Reading records ----

JsonError invalid_type(const JsonValue& v, std::string_view expected) {
    return v.error("invalid type: " + v.describe() + ", expected " + std::string(expected));
}

/// The members of a record object, by the position of their key in `keys`; unknown keys are ignored.
template <std::size_t N>
Read<std::array<const JsonValue*, N>> record(const JsonValue& v, std::string_view name,
                                             const std::array<std::string_view, N>& keys) {
    if (v.type != Type::Object) {
        return base::fail(invalid_type(v, "struct " + std::string(name)));
    }
    std::array<const JsonValue*, N> found{};
    for (const auto& [key, value] : v.members) {
        for (std::size_t i = 0; i < N; ++i) {
            if (key == keys[i]) {
                if (found[i] != nullptr) {
                    return base::fail(value.error("duplicate field `" + std::string(key) + "`"));
                }
                found[i] = &value;
            }
        }
    }
    return found;
}

Read<const JsonValue*> required(const JsonValue& record_value, const JsonValue* field, std::string_view key) {
    if (field == nullptr) {
        return base::fail(record_value.error("missing field `" + std::string(key) + "`"));
    }
    return field;
}

Read<std::string> read_string(const JsonValue& v) {
    if (v.type != Type::String) {
        return base::fail(invalid_type(v, "a string"));
    }
    return std::string(v.string);
}

Read<std::optional<std::string>> read_optional_string(const JsonValue* v) {
    if (v == nullptr || v->type == Type::Null) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(TRY(read_string(*v)));
}

Read<double> read_number(const JsonValue& v) {
    if (v.type != Type::Number) {
        return base::fail(invalid_type(v, "f64"));
    }
    return v.number;
}

Read<std::uint32_t> read_u32(const JsonValue& v) {
    if (v.type != Type::Number || !v.is_integer_text()) {
        return base::fail(invalid_type(v, "u32"));
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(v.number_text.data(), v.number_text.data() + v.number_text.size(), value);
    if (ec != std::errc() || end != v.number_text.data() + v.number_text.size() ||
        value > std::numeric_limits<std::uint32_t>::max()) {
        return base::fail(v.error("invalid value: " + v.describe() + ", expected u32"));
    }
    return static_cast<std::uint32_t>(value);
}

Read<std::vector<const JsonValue*>> read_fixed_array(const JsonValue& v, std::size_t length) {
    if (v.type != Type::Array) {
        return base::fail(invalid_type(v, "an array of length " + std::to_string(length)));
    }
    if (v.items.size() != length) {
        return base::fail(v.error("invalid length " + std::to_string(v.items.size()) +
                                  ", expected an array of length " + std::to_string(length)));
    }
    std::vector<const JsonValue*> items;
    for (const JsonValue& item : v.items) {
        items.push_back(&item);
    }
    return items;
}

Read<AnchorPoint> read_point(const JsonValue& v) {
    const auto items = TRY(read_fixed_array(v, 2));
    return AnchorPoint{TRY(read_number(*items[0])), TRY(read_number(*items[1]))};
}

Read<std::vector<std::string>> read_string_list(const JsonValue* v) {
    std::vector<std::string> out;
    if (v == nullptr) {
        return out;
    }
    if (v->type != Type::Array) {
        return base::fail(invalid_type(*v, "a sequence"));
    }
    for (const JsonValue& item : v->items) {
        out.push_back(TRY(read_string(item)));
    }
    return out;
}

/// A lenient code point: the value must be a string; text that does not name a code point reads as none.
Read<std::optional<Codepoint>> read_lenient_codepoint(const JsonValue* v) {
    if (v == nullptr) {
        return std::optional<Codepoint>();
    }
    return parse_codepoint(TRY(read_string(*v)));
}

Read<Codepoint> read_strict_codepoint(const JsonValue& v) {
    const std::string text = TRY(read_string(v));
    const auto codepoint = parse_codepoint(text);
    if (!codepoint) {
        std::string quoted = "\"";
        for (const char c : text) {
            if (c == '"' || c == '\\') {
                quoted.push_back('\\');
            }
            quoted.push_back(c);
        }
        quoted.push_back('"');
        return base::fail(v.error("invalid SMuFL Unicode codepoint " + quoted));
    }
    return *codepoint;
}

/// An object keyed by name; a name given twice keeps its last value.
template <class T, class ReadValue, class Map = std::map<std::string, T>>
Read<Map> read_named(const JsonValue* v, ReadValue read_value) {
    Map out;
    if (v == nullptr) {
        return out;
    }
    if (v->type != Type::Object) {
        return base::fail(invalid_type(*v, "a map"));
    }
    for (const auto& [key, value] : v->members) {
        out.insert_or_assign(std::string(key), TRY(read_value(value)));
    }
    return out;
}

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
struct RawSetMember {
    std::string name;
    std::optional<Codepoint> codepoint;
    std::string alternate_for;
    std::optional<std::string> description;
};
struct RawSet {
    std::string type;
    std::optional<std::string> description;
    std::vector<RawSetMember> members;
};
struct RawMetadata {
    std::string font_name;
    std::string font_version;
    std::optional<std::uint32_t> design_size;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size_range;
    std::vector<std::string> text_font_family;
    std::vector<std::string> defaults_text_font_family;
    std::array<std::optional<double>, EngravingDefaults::kCount> defaults{};
    // The geometry tables are read in no particular order; nothing taken from them depends on it.
    std::unordered_map<std::string, GlyphBBox> bboxes;
    std::unordered_map<std::string, double> advances;
    std::unordered_map<std::string, std::vector<std::pair<std::string, AnchorPoint>>> anchors;
    std::map<std::string, std::vector<RawNamedCodepoint>> alternates;
    std::map<std::string, RawLigature> ligatures;
    std::map<std::string, RawOptionalGlyph> optional_glyphs;
    std::map<std::string, RawSet> sets;
    std::map<std::string, std::optional<Codepoint>> glyphs;
};

Read<GlyphBBox> read_bbox(const JsonValue& v) {
    const auto f = TRY(record<2>(v, "GlyphBBox", {"bBoxNE", "bBoxSW"}));
    const auto ne = TRY(read_point(*TRY(required(v, f[0], "bBoxNE"))));
    const auto sw = TRY(read_point(*TRY(required(v, f[1], "bBoxSW"))));
    return GlyphBBox{ne.x, ne.y, sw.x, sw.y};
}

Read<RawNamedCodepoint> read_named_codepoint(const JsonValue& v) {
    const auto f = TRY(record<2>(v, "RawNamedCodepoint", {"name", "codepoint"}));
    return RawNamedCodepoint{TRY(read_string(*TRY(required(v, f[0], "name")))), TRY(read_lenient_codepoint(f[1]))};
}

Read<std::vector<RawNamedCodepoint>> read_alternates(const JsonValue& v) {
    const auto f = TRY(record<1>(v, "RawAlternates", {"alternates"}));
    std::vector<RawNamedCodepoint> out;
    if (f[0] != nullptr) {
        if (f[0]->type != Type::Array) {
            return base::fail(invalid_type(*f[0], "a sequence"));
        }
        for (const JsonValue& item : f[0]->items) {
            out.push_back(TRY(read_named_codepoint(item)));
        }
    }
    return out;
}

Read<RawLigature> read_ligature(const JsonValue& v) {
    const auto f = TRY(record<3>(v, "RawLigature", {"codepoint", "componentGlyphs", "description"}));
    RawLigature out;
    out.codepoint = TRY(read_lenient_codepoint(f[0]));
    out.components = TRY(read_string_list(TRY(required(v, f[1], "componentGlyphs"))));
    out.description = TRY(read_optional_string(f[2]));
    return out;
}

Read<RawOptionalGlyph> read_optional_glyph(const JsonValue& v) {
    const auto f = TRY(record<3>(v, "RawOptionalGlyph", {"codepoint", "description", "classes"}));
    RawOptionalGlyph out;
    out.codepoint = TRY(read_lenient_codepoint(f[0]));
    out.description = TRY(read_optional_string(f[1]));
    out.classes = TRY(read_string_list(f[2]));
    return out;
}

Read<RawSetMember> read_set_member(const JsonValue& v) {
    const auto f = TRY(record<4>(v, "RawGlyphSetMember", {"name", "codepoint", "alternateFor", "description"}));
    RawSetMember out;
    out.name = TRY(read_string(*TRY(required(v, f[0], "name"))));
    out.codepoint = TRY(read_lenient_codepoint(f[1]));
    out.alternate_for = TRY(read_string(*TRY(required(v, f[2], "alternateFor"))));
    out.description = TRY(read_optional_string(f[3]));
    return out;
}

Read<RawSet> read_set(const JsonValue& v) {
    const auto f = TRY(record<3>(v, "RawGlyphSet", {"type", "description", "glyphs"}));
    RawSet out;
    out.type = TRY(read_string(*TRY(required(v, f[0], "type"))));
    out.description = TRY(read_optional_string(f[1]));
    if (f[2] != nullptr) {
        if (f[2]->type != Type::Array) {
            return base::fail(invalid_type(*f[2], "a sequence"));
        }
        for (const JsonValue& item : f[2]->items) {
            out.members.push_back(TRY(read_set_member(item)));
        }
    }
    return out;
}

/// The text the JSON reader prints for a number: integers as their digits, other numbers in the shortest form that
/// reads back, an integral fraction keeping ".0".
std::string number_text(const JsonValue& v) {
    if (v.is_integer_text()) {
        std::int64_t signed_value = 0;
        const char* end = v.number_text.data() + v.number_text.size();
        if (auto [p, ec] = std::from_chars(v.number_text.data(), end, signed_value); ec == std::errc() && p == end) {
            return std::to_string(signed_value);
        }
        std::uint64_t unsigned_value = 0;
        if (auto [p, ec] = std::from_chars(v.number_text.data(), end, unsigned_value); ec == std::errc() && p == end) {
            return std::to_string(unsigned_value);
        }
    }
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v.number);
    std::string text(buffer.data(), end);
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

Read<std::vector<std::pair<std::string, AnchorPoint>>> read_glyph_anchors(const JsonValue& glyph) {
    const auto points = TRY(read_named<AnchorPoint>(&glyph, read_point));
    return std::vector<std::pair<std::string, AnchorPoint>>(points.begin(), points.end());
}
using AnchorReader = decltype(&read_glyph_anchors);

Read<RawMetadata> read_metadata(const JsonValue& v) {
    static constexpr std::array<std::string_view, 14> keys{"fontName",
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
    const auto f = TRY(record<14>(v, "RawMetadata", keys));
    RawMetadata raw;
    raw.font_name = TRY(read_string(*TRY(required(v, f[0], "fontName"))));
    const JsonValue& version = *TRY(required(v, f[1], "fontVersion"));
    if (version.type == Type::String) {
        raw.font_version = std::string(version.string);
    } else if (version.type == Type::Number) {
        raw.font_version = number_text(version);
    } else {
        return base::fail(version.error("data did not match any variant of untagged enum MetadataVersion"));
    }
    if (f[2] != nullptr && f[2]->type != Type::Null) {
        raw.design_size = TRY(read_u32(*f[2]));
    }
    if (f[3] != nullptr && f[3]->type != Type::Null) {
        const auto items = TRY(read_fixed_array(*f[3], 2));
        raw.size_range = std::pair{TRY(read_u32(*items[0])), TRY(read_u32(*items[1]))};
    }
    raw.text_font_family = TRY(read_string_list(f[4]));
    if (f[5] != nullptr) {
        const JsonValue& defaults = *f[5];
        if (defaults.type != Type::Object) {
            return base::fail(invalid_type(defaults, "struct RawEngravingDefaults"));
        }
        std::array<bool, EngravingDefaults::kCount + 1> seen{};
        for (const auto& [key, value] : defaults.members) {
            std::size_t index = EngravingDefaults::kCount;
            if (key != "textFontFamily") {
                const auto& names = EngravingDefaults::keys();
                const auto it = std::ranges::find(names, key);
                if (it == names.end()) {
                    continue;
                }
                index = static_cast<std::size_t>(it - names.begin());
            }
            if (seen[index]) {
                return base::fail(value.error("duplicate field `" + std::string(key) + "`"));
            }
            seen[index] = true;
            if (index == EngravingDefaults::kCount) {
                raw.defaults_text_font_family = TRY(read_string_list(&value));
            } else if (value.type != Type::Null) {
                raw.defaults[index] = TRY(read_number(value));
            }
        }
    }
    raw.bboxes = TRY((read_named<GlyphBBox, decltype(&read_bbox), decltype(raw.bboxes)>(f[6], read_bbox)));
    raw.advances = TRY((read_named<double, decltype(&read_number), decltype(raw.advances)>(f[7], read_number)));
    raw.anchors =
        TRY((read_named<std::vector<std::pair<std::string, AnchorPoint>>, AnchorReader, decltype(raw.anchors)>(
            f[8], read_glyph_anchors)));
    raw.alternates = TRY(read_named<std::vector<RawNamedCodepoint>>(f[9], read_alternates));
    raw.ligatures = TRY(read_named<RawLigature>(f[10], read_ligature));
    raw.optional_glyphs = TRY(read_named<RawOptionalGlyph>(f[11], read_optional_glyph));
    raw.sets = TRY(read_named<RawSet>(f[12], read_set));
    raw.glyphs =
        TRY((read_named<std::optional<Codepoint>>(f[13], [](const JsonValue& g) -> Read<std::optional<Codepoint>> {
            const auto fields = TRY(record<1>(g, "RawCodepoint", {"codepoint"}));
            return read_lenient_codepoint(fields[0]);
        })));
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
        at += step.length;
    }
    return true;
}

/// The code points SMuFL sets aside for a font's own optional glyphs.
bool in_optional_range(std::optional<Codepoint> codepoint) {
    return codepoint && *codepoint >= 0xF400 && *codepoint <= 0xF8FF;
}

void rejected_metadata(std::vector<FontDiagnostic>& diagnostics, std::optional<std::string> glyph,
                       std::string_view key) {
    diagnostics.push_back({std::string(key), std::move(glyph), FontFallback::RejectedInvalidMetadata});
}

double controlled_default(bool present, std::string_view key, bool zero_allowed,
                          std::vector<FontDiagnostic>& diagnostics, double value, double fallback) {
    if (present && std::isfinite(value) && (value > 0.0 || (value == 0.0 && zero_allowed))) {
        return value;
    }
    diagnostics.push_back({std::string(key), std::nullopt, FontFallback::SmuflEngravingDefault});
    return fallback;
}

struct DefaultRule {
    double value;
    bool zero_allowed;
};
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
    std::vector<std::tuple<int, std::string_view, Codepoint>> entries;
    for (const auto& [name, glyph] : registry) {
        entries.emplace_back(1, name, glyph.codepoint);
        if (glyph.alternate_codepoint) {
            entries.emplace_back(1, name, *glyph.alternate_codepoint);
        }
    }
    for (const auto& [base, alternates] : raw.alternates) {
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
    std::ranges::sort(entries);
    std::unordered_map<Codepoint, std::string> aliases;
    for (const auto& [priority, name, codepoint] : entries) {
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
    struct Entry {
        std::string normalized;
        bool moved;
        std::string key;
        T value;
    };
    std::vector<Entry> entries;
    entries.reserve(table.size());
    for (auto& [key, value] : table) {
        std::string normalized = key;
        if (const auto codepoint = parse_codepoint(key)) {
            if (const auto alias = aliases.find(*codepoint); alias != aliases.end()) {
                normalized = alias->second;
            }
        }
        const bool moved = normalized != key;
        entries.push_back({std::move(normalized), moved, key, std::move(value)});
    }
    std::ranges::sort(entries, [](const Entry& a, const Entry& b) {
        return std::tie(a.normalized, a.moved, a.key) < std::tie(b.normalized, b.moved, b.key);
    });
    std::unordered_map<std::string, T> out;
    out.reserve(entries.size());
    for (Entry& entry : entries) {
        out.try_emplace(std::move(entry.normalized), std::move(entry.value));
    }
    return out;
}

/// Code points that the font's alternate, ligature, optional and set tables give to more than one name.
std::set<Codepoint> conflicting_font_codepoints(const RawMetadata& raw) {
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
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::set<Codepoint> conflicts;
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        if (pairs[i].first == pairs[i - 1].first) {
            conflicts.insert(pairs[i].first);
        }
    }
    return conflicts;
}

bool finite_box(const GlyphBBox& b) {
    return std::isfinite(b.ne_x) && std::isfinite(b.ne_y) && std::isfinite(b.sw_x) && std::isfinite(b.sw_y);
}

Read<Registry> read_registry(std::string_view text) {
    const JsonDocument document = TRY(parse_json(text));
    const JsonValue& root = document.root;
    if (root.type != Type::Object) {
        return base::fail(invalid_type(root, "a map"));
    }
    Registry registry;
    registry.reserve(root.members.size());
    for (const auto& [name, value] : root.members) {
        const auto f = TRY(record<3>(value, "RawRegistryGlyph", {"codepoint", "description", "alternateCodepoint"}));
        RegistryGlyph glyph;
        glyph.codepoint = TRY(read_strict_codepoint(*TRY(required(value, f[0], "codepoint"))));
        glyph.description = TRY(read_string(*TRY(required(value, f[1], "description"))));
        if (f[2] != nullptr && f[2]->type != Type::Null) {
            glyph.alternate_codepoint = TRY(read_strict_codepoint(*f[2]));
        }
        registry.insert_or_assign(std::string(name), std::move(glyph));
    }
    return registry;
}

}  // namespace

std::string_view registry_json() {
    const auto bytes = quova_assets::smufl_glyphnames();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::optional<Codepoint> parse_codepoint(std::string_view text) {
    if (text.size() < 2) {
        return std::nullopt;
    }
    const std::string_view prefix = text.substr(0, 2);
    if (prefix != "U+" && prefix != "u+" && prefix != "0X" && prefix != "0x") {
        return std::nullopt;
    }
    std::string_view digits = text.substr(2);
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        }
        if (d < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint64_t>(d);
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return static_cast<Codepoint>(value);
}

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
        return base::fail(MetadataError{std::move(registry.error().text)});
    }
    return std::move(*registry);
}

base::Result<Registry, MetadataError> Metadata::parse_registry() {
    return parse_registry_text(registry_json());
}

base::Result<Metadata, MetadataError> Metadata::parse(std::string_view metadata_json) {
    const Registry registry = TRY(parse_registry());
    return parse_with_registry(metadata_json, registry);
}

std::vector<std::pair<std::string_view, Codepoint>> Metadata::production_glyphs() const {
    std::vector<std::pair<std::string_view, Codepoint>> out;
    out.reserve(production_codepoints.size());
    for (const auto& [name, codepoint] : production_codepoints) {
        out.emplace_back(name, codepoint);
    }
    return out;
}

namespace {
base::Result<Metadata, MetadataError> repaired_metadata(const JsonValue& root, const Registry& registry);
}  // namespace

base::Result<Metadata, MetadataError> Metadata::parse_with_registry(std::string_view metadata_json,
                                                                    const Registry& registry) {
    auto document = parse_json(metadata_json);
    if (!document) {
        return base::fail(MetadataError{std::move(document.error().text)});
    }
    return repaired_metadata(document->root, registry);
}

base::Result<Metadata, MetadataError> Metadata::parse_glyph_geometry_with_registry(std::string_view metadata_json,
                                                                                   const Registry& registry) {
    static constexpr std::array<std::string_view, 5> kGeometry{"fontName", "fontVersion", "glyphBBoxes",
                                                               "glyphAdvanceWidths", "glyphsWithAnchors"};
    auto document = parse_json_members(metadata_json, kGeometry);
    if (!document) {
        return base::fail(MetadataError{std::move(document.error().text)});
    }
    return repaired_metadata(document->root, registry);
}

namespace {

base::Result<Metadata, MetadataError> repaired_metadata(const JsonValue& root, const Registry& registry) {
    auto read = read_metadata(root);
    if (!read) {
        return base::fail(MetadataError{std::move(read.error().text)});
    }
    RawMetadata& raw = *read;
    Metadata m;
    auto& diagnostics = m.diagnostics;

    auto keyed_by_codepoint = [](const auto& table) {
        return std::ranges::any_of(table, [](const auto& entry) { return parse_codepoint(entry.first).has_value(); });
    };
    const auto aliases =
        (keyed_by_codepoint(raw.bboxes) || keyed_by_codepoint(raw.advances) || keyed_by_codepoint(raw.anchors))
            ? geometry_aliases(raw, registry)
            : std::unordered_map<Codepoint, std::string>{};
    m.glyph_bboxes = normalize_geometry_keys(std::move(raw.bboxes), aliases);
    m.glyph_advance_widths = normalize_geometry_keys(std::move(raw.advances), aliases);
    auto anchors = normalize_geometry_keys(std::move(raw.anchors), aliases);
    const auto conflicts = conflicting_font_codepoints(raw);
    auto usable_codepoint = [&](std::optional<Codepoint> codepoint) {
        return in_optional_range(codepoint) && !conflicts.contains(*codepoint);
    };

    m.design_size = raw.design_size;
    m.size_range = raw.size_range;
    if (m.design_size && *m.design_size == 0) {
        m.design_size.reset();
        rejected_metadata(diagnostics, std::nullopt, "designSize");
    }
    if (m.size_range && (m.size_range->first == 0 || m.size_range->first > m.size_range->second)) {
        m.size_range.reset();
        rejected_metadata(diagnostics, std::nullopt, "sizeRange");
    }
    if (m.design_size && m.size_range &&
        (*m.design_size < m.size_range->first || *m.design_size > m.size_range->second)) {
        m.size_range.reset();
        rejected_metadata(diagnostics, std::nullopt, "sizeRange");
    }

    auto clean_families = [&](std::vector<std::string>& families, std::string_view key) {
        std::erase_if(families, [&](const std::string& family) {
            if (is_blank(family)) {
                rejected_metadata(diagnostics, std::nullopt, key);
                return true;
            }
            return false;
        });
    };
    clean_families(raw.text_font_family, "textFontFamily");
    clean_families(raw.defaults_text_font_family, "engravingDefaults.textFontFamily");

    std::erase_if(m.glyph_bboxes, [&](const auto& entry) {
        const GlyphBBox& box = entry.second;
        if (!finite_box(box) || box.ne_x < box.sw_x || box.ne_y < box.sw_y) {
            diagnostics.push_back({"glyphBBoxes", entry.first, FontFallback::OpenTypeBoundingBox});
            return true;
        }
        return false;
    });
    std::erase_if(m.glyph_advance_widths, [&](const auto& entry) {
        if (!std::isfinite(entry.second) || entry.second < 0.0) {
            diagnostics.push_back({"glyphAdvanceWidths", entry.first, FontFallback::OpenTypeAdvance});
            return true;
        }
        return false;
    });
    m.glyphs_with_anchors.reserve(anchors.size());
    for (const auto& [name, glyph_anchors] : anchors) {
        auto& kept = m.glyphs_with_anchors[name];
        for (const auto& [anchor, point] : glyph_anchors) {
            if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
                rejected_metadata(diagnostics, name, "glyphsWithAnchors." + anchor);
            } else {
                kept.insert_or_assign(anchor, point);
            }
        }
    }

    for (auto& [base, alternates] : raw.alternates) {
        const bool base_known = registry.contains(base);
        std::vector<GlyphAlternate> kept;
        for (const auto& alternate : alternates) {
            if (base_known && !is_blank(alternate.name) && usable_codepoint(alternate.codepoint)) {
                kept.push_back({base, alternate.name, *alternate.codepoint});
            } else {
                rejected_metadata(diagnostics, alternate.name, "glyphsWithAlternates");
            }
        }
        if (registry.empty() || !base_known || kept.empty()) {
            rejected_metadata(diagnostics, base, "glyphsWithAlternates");
            continue;
        }
        m.glyphs_with_alternates.emplace(base, std::move(kept));
    }
    for (auto& [name, ligature] : raw.ligatures) {
        const bool components_known =
            !ligature.components.empty() &&
            std::ranges::all_of(ligature.components, [&](const std::string& c) { return registry.contains(c); });
        if (is_blank(name) || !usable_codepoint(ligature.codepoint) || !components_known) {
            rejected_metadata(diagnostics, name, "ligatures");
            continue;
        }
        m.ligatures.emplace(name, GlyphLigature{name, std::move(ligature.components), *ligature.codepoint,
                                                std::move(ligature.description)});
    }
    for (auto& [name, glyph] : raw.optional_glyphs) {
        if (is_blank(name) || !usable_codepoint(glyph.codepoint) ||
            std::ranges::any_of(glyph.classes, [](const std::string& c) { return is_blank(c); })) {
            rejected_metadata(diagnostics, name, "optionalGlyphs");
            continue;
        }
        m.optional_glyphs.emplace(
            name, OptionalGlyph{name, *glyph.codepoint, std::move(glyph.classes), std::move(glyph.description)});
    }
    for (auto& [name, set] : raw.sets) {
        if (is_blank(name) || is_blank(set.type)) {
            rejected_metadata(diagnostics, name, "sets");
            continue;
        }
        std::vector<GlyphSetMember> members;
        for (auto& member : set.members) {
            if (is_blank(member.name) || !usable_codepoint(member.codepoint) ||
                !registry.contains(member.alternate_for)) {
                rejected_metadata(diagnostics, member.name, "sets");
                continue;
            }
            members.push_back({member.name, member.alternate_for, *member.codepoint, member.description});
        }
        if (members.empty()) {
            rejected_metadata(diagnostics, name, "sets");
            continue;
        }
        m.sets.push_back({name, std::move(members), glyph_set_type(set.type), std::move(set.description)});
    }
    for (auto& [name, codepoint] : raw.glyphs) {
        if (is_blank(name) || !codepoint) {
            rejected_metadata(diagnostics, name, "glyphs");
            continue;
        }
        m.production_codepoints.emplace(name, *codepoint);
    }

    m.text_font_families = raw.text_font_family;
    for (const std::string& family : raw.defaults_text_font_family) {
        if (std::ranges::find(m.text_font_families, family) == m.text_font_families.end()) {
            m.text_font_families.push_back(family);
        }
    }
    for (std::size_t i = 0; i < EngravingDefaults::kCount; ++i) {
        const auto& given = raw.defaults[i];
        m.engraving_defaults.at(i) =
            controlled_default(given.has_value(), EngravingDefaults::keys()[i], kDefaultRules[i].zero_allowed,
                               diagnostics, given.value_or(0.0), kDefaultRules[i].value);
    }
    std::ranges::sort(m.sets, [](const GlyphSet& a, const GlyphSet& b) { return a.name < b.name; });
    m.font_name = std::move(raw.font_name);
    m.font_version = std::move(raw.font_version);
    return m;
}

}  // namespace

}  // namespace stavel_paint::metadata
