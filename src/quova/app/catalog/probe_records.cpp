/*
 * Reads what a probe child printed about one plug-in bundle and sorts the classes it describes.
 * read_probe_stdout collects a bounded amount of UTF-8 text; parse_plugin_probe_json finds the
 * JSON description in such text and passes its records one at a time to read_class. The outcome is
 * all or nothing: a single record that is malformed, repeated or about another bundle rejects the
 * whole batch. Accepted classes go to instruments or effects by the tokens that role_tokens finds.
 */
#include "quova/app/catalog/probe_records.h"

#include <set>

#include "base/json.h"
#include "base/text_case.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "kavlo/vst3/id.h"

namespace quova_app_catalog {

namespace {

using base::JsonObject;
using base::JsonValue;

constexpr std::size_t kFirstReadBytes = 4096;

// Splits the output first and then tries the lines from the end, so log lines after the
// description are passed over. A text without a final newline still yields its last line, as
// substr with npos takes the rest.
std::optional<JsonValue> last_parsable_line(std::string_view output) {
    std::vector<std::string_view> lines;
    while (true) {
        auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        output.remove_prefix(end + 1);
    }
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        auto value = base::parse_json(base::trim(*it));
        if (value) {
            return std::move(*value);
        }
    }
    return std::nullopt;
}

// A declared bus count: absent, null, or an integer from 0 to the largest 32-bit value.
bool read_count(const JsonObject& capabilities, std::string_view key, std::optional<std::uint32_t>& out) {
    const JsonValue* value = capabilities.find(key);
    if (!value || value->is_null()) {
        // out stays empty here, which keeps an undeclared count distinct from a declared 0.
        return true;
    }
    const auto* number = std::get_if<std::uint64_t>(&value->storage());
    // 4294967295 is accepted and 4294967296 refused, since the cast below would wrap the latter to
    // 0.
    if (!number || *number > 0xFFFF'FFFFULL) {
        return false;
    }
    out = std::uint32_t(*number);
    return true;
}

// has_sub_categories keeps an absent field apart from an empty string: absent makes the class an
// instrument, while "" holds no instrument token and makes it an effect.
struct ParsedClass {
    PluginClassInfo info;
    bool has_sub_categories = false;
};

std::optional<ParsedClass> read_class(const JsonValue& value, const std::filesystem::path& bundle,
                                      std::set<std::string>& seen) {
    const JsonObject* record = value.if_object();
    if (!record) {
        return std::nullopt;
    }
    const JsonValue* uid = record->find("uid");
    if (!uid || !uid->if_string()) {
        return std::nullopt;
    }
    auto id = kavlo::id::ClassId::from_str(*uid->if_string());
    // Duplicates are judged by the text of the parsed id, not by the raw string, so two spellings
    // that give the same text count as one class and the second is refused.
    if (!id || !seen.insert(id->text()).second) {
        return std::nullopt;
    }
    const JsonValue* path = record->find("path");
    if (!path || !path->if_string() || !same_path(std::filesystem::path(*path->if_string()), bundle)) {
        return std::nullopt;
    }
    ParsedClass parsed;
    auto& info = parsed.info;
    info.capabilities.availability.state = ComponentAvailability::State::NotChecked;
    if (const JsonValue* capabilities = record->find("capabilities")) {
        const JsonObject* c = capabilities->if_object();
        if (!c) {
            return std::nullopt;
        }
        auto& e = info.capabilities;
        if (!read_count(*c, "audio_input_buses", e.audio_input_buses) ||
            !read_count(*c, "audio_output_buses", e.audio_output_buses) ||
            !read_count(*c, "event_input_buses", e.event_input_buses) ||
            !read_count(*c, "event_output_buses", e.event_output_buses)) {
            return std::nullopt;
        }
        if (const JsonValue* version = c->find("kavlo_version"); version && version->if_string()) {
            e.provenance.kavlo_version = *version->if_string();
        }
        // Reached after all four counts were accepted; a record without capabilities keeps
        // NotChecked.
        e.availability.state = ComponentAvailability::State::Detected;
    }
    if (const JsonValue* sub = record->find("sub_categories")) {
        if (!sub->if_string()) {
            return std::nullopt;
        }
        info.category = *sub->if_string();
        parsed.has_sub_categories = true;
    }
    const JsonValue* name = record->find("name");
    const JsonValue* vendor = record->find("vendor");
    if (!name || !name->if_string() || !vendor || !vendor->if_string()) {
        return std::nullopt;
    }
    info.name = *name->if_string();
    info.vendor = *vendor->if_string();
    const JsonValue* has_gui = record->find("has_gui");
    // A missing or non-boolean has_gui reads as false, and a version that is not a string is left
    // out; unlike name and vendor, neither rejects the class.
    info.has_gui = has_gui && has_gui->if_bool() && *has_gui->if_bool();
    if (const JsonValue* version = record->find("version"); version && version->if_string()) {
        info.version = *version->if_string();
    }
    info.uid = id->text();
    info.path = std::filesystem::path(*path->if_string());
    info.component = std::make_shared<const InstrumentComponent>(InstrumentComponent::vst3(info.path, *id));
    return parsed;
}

}  // namespace

// Each piece must match in full: "Instrument|Synth" sets instrument, "Fx|Instrument" sets both,
// and "Instrument Rack" sets neither.
RoleTokens role_tokens(std::string_view sub_categories) {
    RoleTokens roles;
    if (sub_categories.empty()) {
        return roles;
    }
    while (true) {
        auto end = sub_categories.find('|');
        auto piece = base::trim(sub_categories.substr(0, end));
        roles.instrument = roles.instrument || base::equal_ignoring_ascii_case(piece, "instrument");
        roles.fx = roles.fx || base::equal_ignoring_ascii_case(piece, "fx");
        if (end == std::string_view::npos) {
            break;
        }
        sub_categories.remove_prefix(end + 1);
    }
    return roles;
}

std::optional<PluginProbeBatch> parse_plugin_probe_json(std::string_view output, const std::filesystem::path& bundle) {
    auto envelope = last_parsable_line(output);
    if (!envelope) {
        return std::nullopt;
    }
    // The pointers refer into envelope, which therefore has to stay alive and unchanged until the
    // loop over them is done.
    std::vector<const JsonValue*> records;
    const JsonObject* object = envelope->if_object();
    if (const JsonValue* classes = object ? object->find("classes") : nullptr) {
        const auto* list = classes->if_array();
        if (!list || list->empty() || list->size() > kMaxProbeClasses) {
            return std::nullopt;
        }
        for (const auto& record : *list) {
            records.push_back(&record);
        }
    } else {
        records.push_back(&*envelope);
    }
    PluginProbeBatch batch;
    std::set<std::string> seen;
    for (const JsonValue* record : records) {
        auto parsed = read_class(*record, bundle, seen);
        if (!parsed) {
            return std::nullopt;
        }
        // The tokens are taken before info is moved from. An instrument must not also carry fx, so
        // "Fx|Instrument" goes to effects.
        auto roles = role_tokens(parsed->info.category);
        if (!parsed->has_sub_categories || (roles.instrument && !roles.fx)) {
            batch.instruments.push_back(InstrumentInfo{std::move(parsed->info)});
        } else {
            batch.effects.push_back(EffectInfo{std::move(parsed->info)});
        }
    }
    return batch;
}

std::string_view probe_stdout_error_text(ProbeStdoutError error) {
    switch (error) {
        case ProbeStdoutError::TooLarge:
            // The size is spelled out by hand and has to change along with kMaxProbeOutputBytes,
            // 65536 bytes.
            return "Plugin metadata exceeded the 64 KiB output limit";
        case ProbeStdoutError::Read:
            return "Could not read plugin metadata";
        case ProbeStdoutError::InvalidUtf8:
            return "Plugin metadata was not valid UTF-8";
    }
    return "Could not read plugin metadata";
}

// Stops at 65537 bytes, one past the limit, which is how an output of exactly 65536 bytes is told
// from a longer one. The buffer starts at 4096 bytes and doubles when full, with the last step
// capped at 65537.
base::Result<std::string, ProbeStdoutError> read_probe_stdout(const ByteReader& read) {
    constexpr std::size_t kReadLimit = kMaxProbeOutputBytes + 1;
    std::string bytes;
    bytes.reserve(kFirstReadBytes);
    std::size_t filled = 0;
    while (filled < kReadLimit) {
        if (bytes.size() == filled) {
            bytes.resize(std::min(kReadLimit, std::max(kFirstReadBytes, filled * 2)));
        }
        auto got = read(bytes.data() + filled, bytes.size() - filled);
        if (!got) {
            return base::fail(ProbeStdoutError::Read);
        }
        // A short read merely goes round again; 0 bytes marks the end.
        if (*got == 0) {
            break;
        }
        filled += *got;
    }
    // Drops the unfilled tail of the buffer, which resize had set to zero bytes.
    bytes.resize(filled);
    if (filled == kReadLimit) {
        return base::fail(ProbeStdoutError::TooLarge);
    }
    if (!base::is_valid_utf8(bytes)) {
        return base::fail(ProbeStdoutError::InvalidUtf8);
    }
    return bytes;
}

}  // namespace quova_app_catalog
