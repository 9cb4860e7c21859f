/*
 * Turns units, programs, Audio Unit presets, parameters and formatted values into length-prefixed
 * byte blobs, and reads the preset blob back. Apart from the small format record, the blob
 * encoders first check counts and add up the exact size, refuse a blob over the sideband bound,
 * and only then allocate and write. The size sums and the append sequences therefore describe one
 * layout twice and must change together. Optional values travel with a presence flag or a reserved
 * length, so absent stays distinct from empty or zero.
 */
#include "kavlo/isolation/editor_records.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "base/invariant.h"
#include "base/utf8.h"
#include "kavlo/isolation/wire_bytes.h"

namespace kavlo_isolation::editor {

namespace {

using wire::append;
using wire::append_bytes;
using wire::load;

// The explicit length of 8 keeps the trailing NUL in each of these magics; header sizes and field
// offsets count on it.
constexpr std::string_view kPresetMagic{"KVAUPR1\0", 8};
constexpr std::string_view kFormatMagic{"KVAUPF1\0", 8};
constexpr std::string_view kParametersMagic{"KVAUPA1\0", 8};
constexpr std::string_view kUnitsMagic{"KVOUNIT\0", 8};
constexpr std::string_view kProgramsMagic{"KVOPROG\0", 8};
// Stands in the length field of an absent name. Real lengths there are at most 65,536, so none can
// collide with it, and length 0 remains an empty name.
constexpr std::uint32_t kNoName = 0xFFFFFFFF;

[[nodiscard]] bool valid_name(std::string_view name) {
    return base::is_valid_utf8(name);
}

}  // namespace

// Writes the number, the name length, then the name bytes. The caller must have bounded the name
// already: a longer one is a broken invariant here, not a refusal.
void encode_audio_unit_preset(std::vector<std::uint8_t>& buffer, const AudioUnitPreset& preset) {
    append(buffer, preset.number);
    if (!preset.name) {
        append(buffer, kNoName);
        return;
    }
    base::invariant(preset.name->size() <= kPresetNameBound, "a preset name fits its bound");
    append(buffer, static_cast<std::uint32_t>(preset.name->size()));
    append_bytes(buffer, *preset.name);
}

// Reads one preset at the cursor and moves the cursor past it, so calls can be chained. The cursor
// must not lie beyond the end, or the unsigned subtraction wraps and the length check passes
// wrongly. After a refusal the cursor may already be past the 8-byte header, so it should not be
// reused.
base::Result<AudioUnitPreset, Refusal> decode_audio_unit_preset(std::span<const std::uint8_t> bytes,
                                                                std::size_t& cursor) {
    if (bytes.size() - cursor < 8) {
        return base::fail("Audio Unit preset observation is truncated");
    }
    AudioUnitPreset preset;
    preset.number = load<std::int32_t>(bytes, cursor);
    const auto length = load<std::uint32_t>(bytes, cursor + 4);
    cursor += 8;
    if (length == kNoName) {
        return preset;
    }
    // Tested after the absent marker, which would itself exceed the bound.
    if (length > kPresetNameBound) {
        return base::fail("Audio Unit preset name exceeds the name bound");
    }
    if (bytes.size() - cursor < length) {
        return base::fail("Audio Unit preset observation name is truncated");
    }
    const std::string_view name(reinterpret_cast<const char*>(bytes.data() + cursor), length);
    if (!valid_name(name)) {
        return base::fail("Audio Unit preset observation name is not UTF-8");
    }
    preset.name = std::string(name);
    cursor += length;
    return preset;
}

// Writes a 16-byte header, the current preset if known, then the factory presets. The decoder
// relies on that order, since the records carry no tag. A lone current preset named "Warm" takes
// 16 + 8 + 4 = 28 bytes.
base::Result<std::vector<std::uint8_t>, Refusal> encode_audio_unit_preset_observation(
    const AudioUnitPresetObservation& o) {
    const std::size_t count = o.factory_presets ? o.factory_presets->size() : 0;
    if (count > kPresetNameBound) {
        return base::fail("Audio Unit preset observation exceeds the preset count bound");
    }
    std::uint64_t size = 16;
    // Adds one record's size, and checks the name bound that encode_audio_unit_preset later takes
    // as an invariant.
    const auto add_preset = [&](const AudioUnitPreset& p) -> base::Result<void, Refusal> {
        if (p.name && p.name->size() > kPresetNameBound) {
            return base::fail("Audio Unit preset name exceeds the name bound");
        }
        if (__builtin_add_overflow(size, 8 + std::uint64_t{p.name ? p.name->size() : 0}, &size)) {
            return base::fail("Audio Unit preset observation length overflowed");
        }
        return {};
    };
    if (o.current_preset) {
        TRY(add_preset(*o.current_preset));
    }
    if (o.factory_presets) {
        for (const auto& p : *o.factory_presets) {
            TRY(add_preset(p));
        }
    }
    // The count and name bounds do not suffice: 65,536 names of 64 KiB would come to 4 GiB.
    if (size > kBlobBound) {
        return base::fail("Audio Unit preset observation exceeds the sideband blob bound");
    }
    std::vector<std::uint8_t> out;
    out.reserve(size);
    append_bytes(out, kPresetMagic);
    // Two flags, factory presets then current preset. A known but empty factory list is flag 1
    // with count 0; an unknown one is flag 0 with count 0.
    append<std::uint8_t>(out, o.factory_presets ? 1 : 0);
    append<std::uint8_t>(out, o.current_preset ? 1 : 0);
    append<std::uint16_t>(out, 0);
    append(out, static_cast<std::uint32_t>(count));
    if (o.current_preset) {
        encode_audio_unit_preset(out, *o.current_preset);
    }
    if (o.factory_presets) {
        for (const auto& p : *o.factory_presets) {
            encode_audio_unit_preset(out, p);
        }
    }
    return out;
}

// Checks the whole header before reading a record, and accepts only a blob that its records fill
// exactly.
base::Result<AudioUnitPresetObservation, Refusal> decode_audio_unit_preset_observation(
    std::span<const std::uint8_t> bytes) {
    // Also sets up the cursor rule of decode_audio_unit_preset: starting at 16 cannot be past the
    // end.
    if (bytes.size() < 16) {
        return base::fail("Audio Unit preset observation is too short for its header");
    }
    if (!wire::has_magic(bytes, 0, kPresetMagic)) {
        return base::fail("Audio Unit preset observation magic does not match");
    }
    if (load<std::uint16_t>(bytes, 10) != 0) {
        return base::fail("Audio Unit preset observation reserved bytes are nonzero");
    }
    const std::uint8_t factory_known = bytes[8];
    const std::uint8_t current_known = bytes[9];
    if (factory_known > 1 || current_known > 1) {
        return base::fail("Audio Unit preset observation property tag is unknown");
    }
    const auto count = load<std::uint32_t>(bytes, 12);
    if (count > kPresetNameBound) {
        return base::fail("Audio Unit preset observation exceeds the preset count bound");
    }
    // Without this, a count could contradict the flag that says the list is unknown.
    if (factory_known == 0 && count != 0) {
        return base::fail("unknown Audio Unit factory presets carry records");
    }
    AudioUnitPresetObservation o;
    std::size_t cursor = 16;
    if (current_known == 1) {
        o.current_preset = TRY(decode_audio_unit_preset(bytes, cursor));
    }
    if (factory_known == 1) {
        // Engages the optional before any record is read, so that a count of 0 gives an empty list
        // and not an unknown one.
        o.factory_presets.emplace();
        // Each preset takes at least 8 bytes, so what is left bounds what is reserved.
        o.factory_presets->reserve(std::min<std::size_t>(count, (bytes.size() - cursor) / 8));
        for (std::uint32_t i = 0; i < count; ++i) {
            o.factory_presets->push_back(TRY(decode_audio_unit_preset(bytes, cursor)));
        }
    }
    if (cursor != bytes.size()) {
        return base::fail("Audio Unit preset observation has trailing bytes");
    }
    return o;
}

// The flag tells an absent text from an empty one, as both have length 0. The largest record is 16
// + 65,536 = 65,552 bytes, just under kFormatRecordBound.
base::Result<std::vector<std::uint8_t>, Refusal> encode_audio_unit_parameter_format(
    const std::optional<std::string>& text) {
    if (text && text->size() > kPresetNameBound) {
        return base::fail("Audio Unit parameter format exceeds the string bound");
    }
    std::vector<std::uint8_t> out;
    append_bytes(out, kFormatMagic);
    append<std::uint32_t>(out, text ? 1 : 0);
    append(out, static_cast<std::uint32_t>(text ? text->size() : 0));
    if (text) {
        append_bytes(out, *text);
    }
    return out;
}

// Checks the counts first, then each parameter in turn, and stops at the first refusal. The
// encoder calls it before sizing anything.
base::Result<void, Refusal> validate_audio_unit_parameter_observation(const AudioUnitParameterObservation& o) {
    if (o.parameters.size() > 4096 || o.bound > 4096 || o.bound < o.parameters.size()) {
        return base::fail("Audio Unit parameter observation exceeds the parameter count bound");
    }
    std::uint32_t counted = 0;
    // Listed and omitted parameters must add up to the declared count: 5000 declared with 4096
    // listed needs 904 omitted. The overflow test keeps a wrapped sum from matching by chance. The
    // list is at most 4096 long by now, so the cast loses nothing.
    if (__builtin_add_overflow(o.omitted, static_cast<std::uint32_t>(o.parameters.size()), &counted) ||
        counted != o.declared_count) {
        return base::fail("Audio Unit parameter observation counts are inconsistent");
    }
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> seen;
    for (const auto& p : o.parameters) {
        const auto& t = p.info;
        // Scope, element and id together identify a parameter; the same id may recur under another
        // scope or element.
        if (!seen.insert({p.address.scope, p.address.element, p.address.id}).second) {
            return base::fail("Audio Unit parameter observation contains a duplicate address");
        }
        if (t.name.size() > kPresetNameBound || (t.unit_name && t.unit_name->size() > kPresetNameBound)) {
            return base::fail("Audio Unit parameter string exceeds the string bound");
        }
        if (t.has_clump != ((t.flags & kHasClumpFlag) != 0)) {
            return base::fail("Audio Unit parameter clump evidence contradicts its flags");
        }
        // The default must lie within the range, ends included, so a range with equal ends passes
        // if the default equals them.
        if (!std::isfinite(t.min_value) || !std::isfinite(t.max_value) || !std::isfinite(t.default_value) ||
            !(t.min_value <= t.default_value && t.default_value <= t.max_value)) {
            return base::fail("Audio Unit parameter range is malformed");
        }
        // An unknown current value is accepted; a known one must be finite and within the range
        // just checked.
        if (p.current_value &&
            (!std::isfinite(*p.current_value) || *p.current_value < t.min_value || *p.current_value > t.max_value)) {
            return base::fail("Audio Unit parameter current value is malformed");
        }
    }
    return {};
}

base::Result<std::vector<std::uint8_t>, Refusal> encode_audio_unit_parameter_observation(
    const AudioUnitParameterObservation& o) {
    TRY(validate_audio_unit_parameter_observation(o));
    // Header: the magic and five 32-bit words, 8 + 20 = 28 bytes.
    std::uint64_t size = 28;
    for (const auto& p : o.parameters) {
        // Fourteen 4-byte fields make 56, then the strings. "Gain" with the unit "dB" takes 56 + 4
        // + 2 = 62 bytes, so alone it makes a blob of 90.
        const std::uint64_t entry =
            56 + std::uint64_t{p.info.name.size()} + (p.info.unit_name ? p.info.unit_name->size() : 0);
        if (__builtin_add_overflow(size, entry, &size)) {
            return base::fail("Audio Unit parameter observation length overflowed");
        }
    }
    // Still needed after validation: 4096 parameters with two 64 KiB strings each would pass it at
    // about twice the blob bound.
    if (size > kBlobBound) {
        return base::fail("Audio Unit parameter observation exceeds the sideband blob bound");
    }
    std::vector<std::uint8_t> out;
    out.reserve(size);
    append_bytes(out, kParametersMagic);
    append<std::uint32_t>(out, 1);
    append(out, o.declared_count);
    append(out, o.bound);
    append(out, o.omitted);
    append(out, static_cast<std::uint32_t>(o.parameters.size()));
    for (const auto& p : o.parameters) {
        const auto& t = p.info;
        append(out, p.address.scope);
        append(out, p.address.element);
        append(out, p.address.id);
        append(out, t.unit);
        append(out, t.flags);
        append<std::uint32_t>(out, t.has_clump ? 1 : 0);
        // The field is written even without a clump, as zero, to keep the fixed part at 56 bytes;
        // a reader must go by the flag before it. The current value below works the same way.
        append(out, t.has_clump ? t.clump_id : 0);
        append(out, t.min_value);
        append(out, t.max_value);
        append(out, t.default_value);
        append<std::uint32_t>(out, p.current_value ? 1 : 0);
        append(out, p.current_value.value_or(0.0f));
        append(out, static_cast<std::uint32_t>(t.name.size()));
        // Both lengths come before both strings, so the fixed part can be read whole before any
        // text.
        append(out, t.unit_name ? static_cast<std::uint32_t>(t.unit_name->size()) : kNoName);
        append_bytes(out, t.name);
        if (t.unit_name) {
            append_bytes(out, *t.unit_name);
        }
    }
    return out;
}

// Writes a 24-byte header, then each unit: 16 fixed bytes, its name, and its programs as length
// and text. One unit "Root" with the program "Init" takes 24 + 16 + 4 + 4 + 4 = 52 bytes.
base::Result<std::vector<std::uint8_t>, Refusal> encode_plugin_units(std::span<const kavlo::units::PluginUnit> units) {
    if (units.size() > 4096) {
        return base::fail("plugin units blob exceeds the unit count bound");
    }
    std::size_t programs = 0;
    std::uint64_t size = 24;
    for (const auto& unit : units) {
        if (unit.programs.size() > 4096) {
            return base::fail("plugin units blob exceeds the per-unit program bound");
        }
        programs += unit.programs.size();
        size += 16 + unit.name.size();
        for (const auto& name : unit.programs) {
            size += 4 + name.size();
        }
    }
    // The total has its own limit: five units of 4096 programs each pass the per-unit check but
    // make 20,480.
    if (programs > 16384) {
        return base::fail("plugin units blob exceeds the total program bound");
    }
    // Unit and program names have no bound of their own here. This check also keeps their lengths
    // within the 32-bit fields written below.
    if (size > kBlobBound) {
        return base::fail("plugin units blob exceeds the sideband blob bound");
    }
    std::vector<std::uint8_t> out;
    out.reserve(size);
    append_bytes(out, kUnitsMagic);
    append<std::uint32_t>(out, 1);
    // Counts only the bytes after the header, so the unit count that follows is not included; the
    // 52-byte example stores 28.
    append<std::uint64_t>(out, size - 24);
    append(out, static_cast<std::uint32_t>(units.size()));
    for (const auto& unit : units) {
        append(out, unit.id);
        append(out, unit.parent_id);
        append(out, static_cast<std::uint32_t>(unit.name.size()));
        append(out, static_cast<std::uint32_t>(unit.programs.size()));
        append_bytes(out, unit.name);
        for (const auto& name : unit.programs) {
            append(out, static_cast<std::uint32_t>(name.size()));
            append_bytes(out, name);
        }
    }
    return out;
}

// Uses the same 24-byte header form as the units blob, followed by one flat record per program in
// the order given.
base::Result<std::vector<std::uint8_t>, Refusal> encode_plugin_programs(
    std::span<const kavlo::controller::PluginProgram> programs) {
    if (programs.size() > 4096) {
        return base::fail("plugin programs blob exceeds the program count bound");
    }
    std::uint64_t size = 24;
    for (const auto& p : programs) {
        // Index 4, provenance 1 and name length 4 make 9 bytes before the name. A single program
        // "Lead" gives 24 + 9 + 4 = 37, and the length field holds 13.
        size += 9 + p.name.size();
    }
    if (size > kBlobBound) {
        return base::fail("plugin programs blob exceeds the sideband blob bound");
    }
    std::vector<std::uint8_t> out;
    out.reserve(size);
    append_bytes(out, kProgramsMagic);
    append<std::uint32_t>(out, 1);
    append<std::uint64_t>(out, size - 24);
    append(out, static_cast<std::uint32_t>(programs.size()));
    for (const auto& p : programs) {
        append(out, p.index);
        // Provenance takes a single byte, so the records are not aligned and a reader must step
        // through them byte-wise.
        append(out, static_cast<std::uint8_t>(p.provenance));
        append(out, static_cast<std::uint32_t>(p.name.size()));
        append_bytes(out, p.name);
    }
    return out;
}

}  // namespace kavlo_isolation::editor
