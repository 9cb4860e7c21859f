/*
 * Carries the choice of plug-in from host to worker through environment variables, and settles
 * which VST 3 class the worker opens and with what settings. The host side turns a spec and a
 * session length into name and value pairs. The worker side runs one decoder over a lookup
 * function, so the process environment and a plain list of pairs meet the same checks. Which
 * variables are present decides the kind of plug-in, and a mixture of kinds is refused instead of
 * being settled by precedence. Encoding itself checks nothing; the validate functions test the
 * fields of an Audio Unit selection.
 */
#include "kavlo/isolation/worker_plugin.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "base/hex.h"
#include "base/utf8.h"
#include "kavlo/audio_unit/platform/audio_toolbox.h"

namespace kavlo_isolation::workerplugin {

std::optional<kavlo::id::ClassId> selected_class(const Vst3Selection& selection,
                                                 const kavlo::factory::PluginFactory& factory) {
    // A class named by the selection is returned without asking the factory whether it offers it;
    // the factory is consulted only when none is named.
    if (selection.class_id) {
        return selection.class_id;
    }
    auto classes = factory.classes();
    if (!classes) {
        return std::nullopt;
    }
    auto first = kavlo::factory::first_processing_class(*classes);
    if (!first) {
        return std::nullopt;
    }
    return first->class_id;
}

kavlo::stream::StreamConfig worker_stream_config(std::optional<std::vector<std::uint8_t>> state, double sample_rate,
                                                 std::size_t max_block_frames, kavlo::stream::ProcessMode mode) {
    kavlo::stream::StreamConfig config;
    config.state = std::move(state);
    config.sample_rate = sample_rate;
    config.max_block_frames = max_block_frames;
    config.tempo = 120.0;
    config.numerator = 4;
    config.denominator = 4;
    config.process_mode = mode;
    return config;
}

namespace {

namespace au = kavlo::audio_unit;

// Encoder and decoder share these names, so renaming one changes both ends here, and a host and
// worker built from different revisions would no longer understand each other.
constexpr const char* kFormat = "KAVLO_PLUGIN_FORMAT";
constexpr const char* kPlugin = "KAVLO_RT_PLUGIN";
constexpr const char* kClass = "KAVLO_RT_CLASS";
constexpr const char* kType = "KAVLO_AU_TYPE";
constexpr const char* kSubtype = "KAVLO_AU_SUBTYPE";
constexpr const char* kManufacturer = "KAVLO_AU_MANUFACTURER";
constexpr const char* kName = "KAVLO_AU_NAME";
constexpr const char* kVersion = "KAVLO_AU_VERSION";
constexpr const char* kProvenance = "KAVLO_AU_PROVENANCE";
constexpr const char* kExtension = "KAVLO_AUV3_EXTENSION_IDENTIFIER";
// Written by encode_environment but not looked up by decode_with, so a timeout on its own does not
// count as a selection.
constexpr const char* kTimeout = "KAVLO_STREAM_TIMEOUT_MS";

constexpr const char* kNotUtf8 = "plug-in identity field is not valid UTF-8";
constexpr const char* kInvalidField = "invalid Audio Unit identity field";
constexpr const char* kMissingField = "missing Audio Unit identity field";

constexpr std::uint32_t kEffect = 0x61756678;       // 'aufx'
constexpr std::uint32_t kMusicDevice = 0x61756D75;  // 'aumu'
constexpr std::uint32_t kMusicEffect = 0x61756D66;  // 'aumf'

bool supported_type(std::uint32_t type) {
    return type == kEffect || type == kMusicDevice || type == kMusicEffect;
}

// An environment value is a C string, so a zero byte inside the text would cut it short. Empty
// text is refused too, because the decoder accepts neither an empty name nor an empty path after
// the bundle prefix.
bool crosses_environment(std::string_view text) {
    return !text.empty() && text.find('\0') == std::string_view::npos;
}

// Pads with leading zeros to the exact width parse_hex_u32 demands: 0x10203 becomes "00010203".
// The buffer holds those eight digits and the terminator.
std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Whole seconds and the remainder are converted apart and then added: 1.5 s gives 1 * 1000 + 500 =
// "1500". Anything below a millisecond is dropped, and a negative count of seconds gives the
// largest value instead of wrapping.
std::string timeout_millis(std::chrono::nanoseconds session) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(session);
    const auto rest = session - seconds;
    std::uint64_t millis = 0;
    if (seconds.count() < 0 || __builtin_mul_overflow(static_cast<std::uint64_t>(seconds.count()), 1000, &millis) ||
        __builtin_add_overflow(millis, static_cast<std::uint64_t>(rest.count() / 1'000'000), &millis)) {
        millis = UINT64_MAX;
    }
    return std::to_string(millis);
}

// Writes the six pairs both Audio Unit generations share. The caller must add the one that tells
// them apart, provenance or extension identifier, or decode_with refuses the result.
void push_audio_unit_identity(std::vector<EnvironmentPair>& out, const char* format, const au::AudioUnitComponentId& id,
                              const std::string& name, au::AudioUnitVersion version) {
    out.emplace_back(kFormat, format);
    out.emplace_back(kType, hex8(id.component_type.value));
    out.emplace_back(kSubtype, hex8(id.subtype.value));
    out.emplace_back(kManufacturer, hex8(id.manufacturer.value));
    out.emplace_back(kName, name);
    out.emplace_back(kVersion, hex8(version.value));
}

using Lookup = std::function<std::optional<std::string>(const char*)>;

base::Result<std::optional<WorkerPluginSpec>, const char*> decode_with(const Lookup& lookup) {
    // All ten names are read up front because the refusals depend on which are present together. A
    // failure means a contradictory or malformed selection, while a success holding nothing means
    // that none was made.
    const auto format = lookup(kFormat);
    const auto plugin = lookup(kPlugin);
    const auto class_text = lookup(kClass);
    const auto type = lookup(kType);
    const auto subtype = lookup(kSubtype);
    const auto manufacturer = lookup(kManufacturer);
    const auto name = lookup(kName);
    const auto version = lookup(kVersion);
    const auto provenance = lookup(kProvenance);
    const auto extension = lookup(kExtension);

    // The encoder writes the marker only for Audio Units, so without it the selection is VST 3 or
    // absent. A stray Audio Unit field is an error here, which keeps a half-written identity from
    // passing as a VST 3 one.
    if (!format) {
        if (type || subtype || manufacturer || name || version || provenance || extension) {
            return base::fail("missing Audio Unit format marker");
        }
        if (plugin) {
            // The path is taken as raw bytes with no UTF-8 check, since a file path need not be
            // UTF-8; the class text is checked because it gets parsed.
            Vst3Selection vst3{*plugin, std::nullopt};
            if (class_text) {
                if (!base::is_valid_utf8(*class_text)) {
                    return base::fail(kNotUtf8);
                }
                auto id = kavlo::id::ClassId::from_str(*class_text);
                if (!id) {
                    return base::fail("invalid VST3 class id");
                }
                vst3.class_id = *id;
            }
            return std::optional<WorkerPluginSpec>(std::move(vst3));
        }
        if (class_text) {
            return base::fail("missing VST3 plug-in path");
        }
        return std::optional<WorkerPluginSpec>{};
    }

    if (!base::is_valid_utf8(*format)) {
        return base::fail(kNotUtf8);
    }
    const bool v3 = *format == "auv3";
    if (!v3 && *format != "auv2") {
        return base::fail("unknown plug-in format");
    }
    if (plugin || class_text) {
        return base::fail("mixed plug-in formats");
    }
    // Provenance belongs to "auv2" and the extension identifier to "auv3". The foreign field is
    // tested before the missing one, so "auv3" with provenance and no extension reports mixed
    // generations, not a missing field.
    if ((v3 && provenance) || (!v3 && extension)) {
        return base::fail("mixed Audio Unit generations");
    }
    if ((v3 && !extension) || (!v3 && !provenance)) {
        return base::fail(kMissingField);
    }
    if (!type || !subtype || !manufacturer || !name || !version) {
        return base::fail(kMissingField);
    }
    const auto type_code = parse_hex_u32(*type);
    const auto subtype_code = parse_hex_u32(*subtype);
    const auto manufacturer_code = parse_hex_u32(*manufacturer);
    if (!type_code || !subtype_code || !manufacturer_code) {
        return base::fail(kInvalidField);
    }
    if (!supported_type(*type_code)) {
        return base::fail(v3 ? "Audio Unit is not a supported AUv3 processor type"
                             : "Audio Unit is not a supported AUv2 processor type");
    }
    if (!base::is_valid_utf8(*name)) {
        return base::fail(kNotUtf8);
    }
    if (name->empty()) {
        return base::fail(kInvalidField);
    }
    // A bad version passes on the parser's own message, whereas the three codes above turn any
    // parse failure into the invalid field message.
    const std::uint32_t version_value = TRY(parse_hex_u32(*version));
    const au::AudioUnitComponentId id{{*type_code}, {*subtype_code}, {*manufacturer_code}};
    if (v3) {
        if (!base::is_valid_utf8(*extension)) {
            return base::fail(kNotUtf8);
        }
        AudioUnitV3Selection selection{id, *name, {version_value}, *extension};
        // Besides repeating the type test, this is where an empty extension identifier is refused,
        // and a zero byte in the name or identifier, which decode_pairs can deliver.
        if (auto refused = validate_audio_unit_v3_selection(selection)) {
            return base::fail(*refused);
        }
        return std::optional<WorkerPluginSpec>(std::move(selection));
    }
    if (!base::is_valid_utf8(*provenance)) {
        return base::fail(kNotUtf8);
    }
    au::AudioUnitComponent component{id, *name, {version_value}, std::nullopt};
    constexpr std::string_view kBundlePrefix = "bundle:";
    // The prefix keeps a bundle whose path is "unknown" apart from having no path:
    // "bundle:unknown" yields the path "unknown". A bare "bundle:" is refused, as the size must
    // exceed the prefix.
    if (*provenance == "unknown") {
        // no bundle path
    } else if (provenance->size() > kBundlePrefix.size() && provenance->starts_with(kBundlePrefix)) {
        component.bundle_provenance = provenance->substr(kBundlePrefix.size());
    } else {
        return base::fail(kInvalidField);
    }
    return std::optional<WorkerPluginSpec>(std::move(component));
}

}  // namespace

std::vector<EnvironmentPair> encode_environment(const WorkerPluginSpec& spec, std::chrono::nanoseconds session) {
    std::vector<EnvironmentPair> out;
    if (const auto* vst3 = std::get_if<Vst3Selection>(&spec)) {
        out.emplace_back(kPlugin, vst3->bundle_path);
        // Without a class the pair is left out, so the decoder leaves class_id empty and
        // selected_class falls back to the factory's list.
        if (vst3->class_id) {
            out.emplace_back(kClass, vst3->class_id->text());
        }
    } else if (const auto* v2 = std::get_if<au::AudioUnitComponent>(&spec)) {
        push_audio_unit_identity(out, "auv2", v2->id, v2->name, v2->version);
        out.emplace_back(kProvenance, v2->bundle_provenance ? "bundle:" + *v2->bundle_provenance : "unknown");
    } else {
        const auto& v3 = std::get<AudioUnitV3Selection>(spec);
        push_audio_unit_identity(out, "auv3", v3.id, v3.name, v3.version);
        out.emplace_back(kExtension, v3.extension_identifier);
    }
    out.emplace_back(kTimeout, timeout_millis(session));
    return out;
}

void append_component_folder(std::vector<EnvironmentPair>& environment, const WorkerPluginSpec& spec) {
    if (!std::holds_alternative<Vst3Selection>(spec)) {
        environment.emplace_back(au::platform::kComponentsFolderVariable, au::platform::components_folder().string());
    }
}

base::Result<std::optional<WorkerPluginSpec>, const char*> decode_current_environment() {
    return decode_with([](const char* name) -> std::optional<std::string> {
        // A variable set to an empty string counts as present, so an empty KAVLO_PLUGIN_FORMAT is
        // refused as an unknown format instead of being read as absent.
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
}

base::Result<std::optional<WorkerPluginSpec>, const char*> decode_pairs(std::span<const EnvironmentPair> environment) {
    return decode_with([&](const char* name) -> std::optional<std::string> {
        std::optional<std::string> found;
        // The scan runs to the end instead of stopping at the first match, which is what lets a
        // later pair override an earlier one.
        for (const auto& [key, value] : environment) {
            if (key == name) {
                found = value;
            }
        }
        return found;
    });
}

// Returns the reason for a refusal, or nothing when the component is acceptable. The bundle path
// may be missing, but one that is present must not be empty.
std::optional<const char*> validate_audio_unit_selection(const au::AudioUnitComponent& component) {
    if (!supported_type(component.id.component_type.value)) {
        return "the Audio Unit is not a supported AUv2 processor type";
    }
    if (!crosses_environment(component.name)) {
        return "the Audio Unit name cannot cross the child environment";
    }
    if (component.bundle_provenance && !crosses_environment(*component.bundle_provenance)) {
        return "the Audio Unit bundle identity cannot cross the child environment";
    }
    return std::nullopt;
}

std::optional<const char*> validate_audio_unit_v3_selection(const AudioUnitV3Selection& component) {
    if (!supported_type(component.id.component_type.value)) {
        return "the Audio Unit is not a supported AUv3 processor type";
    }
    if (!crosses_environment(component.name)) {
        return "the AUv3 name cannot cross the child environment";
    }
    // Unlike the optional bundle path of version 2, the identifier is required here.
    if (!crosses_environment(component.extension_identifier)) {
        return "AUv3 requires an exact app-extension bundle identifier";
    }
    return std::nullopt;
}

base::Result<std::uint32_t, const char*> parse_hex_u32(std::string_view bytes) {
    if (!base::is_valid_utf8(bytes)) {
        return base::fail(kNotUtf8);
    }
    // Eight digits of four bits fill the 32-bit value exactly, so the shifts below lose nothing:
    // "0000001F" reaches 1, then (1 << 4) | 15 = 31.
    if (bytes.size() != 8) {
        return base::fail(kInvalidField);
    }
    std::uint32_t value = 0;
    for (char c : bytes) {
        const auto digit = base::hex_digit_value(c);
        if (!digit) {
            return base::fail(kInvalidField);
        }
        value = (value << 4) | *digit;
    }
    return value;
}

}  // namespace kavlo_isolation::workerplugin
