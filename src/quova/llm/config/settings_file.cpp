// "vovidar.json": read leniently (an unreadable file gives the defaults, unknown keys are skipped) and written
// with two-space indents, keys in a fixed order and no key text.
#include <array>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <limits>

#include "base/read_file.h"
#include "base/utf8.h"
#include "quova/llm/config/api_key_store.h"
#include "quova/llm/config/config.h"

namespace quova_llm::config {

namespace {

using base::JsonObject;
using base::JsonValue;

/// A settings file is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxSettingsBytes = std::size_t{4} * 1024 * 1024;

// The position of each name is its ReplyLanguageSetting value: encode_config indexes this array by
// the enumerator and lenient_reply_language casts the index back. Reordering the names or the
// enumerators alone would change what existing files mean.
constexpr std::array<std::string_view, 4> kReplyLanguageNames{"MatchUi", "MatchMessage", "English", "Spanish"};

/// A variant written as its name, or as an object whose one key is the name and whose value is null.
std::optional<std::string_view> variant_name(const JsonValue& value) {
    // The returned view points into the string held by the JSON value, so it must be used while
    // the parsed document is alive.
    if (const std::string* text = value.if_string()) {
        return *text;
    }
    const JsonObject* object = value.if_object();
    // {"English": null} gives "English"; an object with two keys, or with a non-null value under
    // its key, names nothing.
    if (object != nullptr && object->size() == 1 && object->begin()->value.is_null()) {
        return object->begin()->key;
    }
    return std::nullopt;
}

/// Reads the members of one object; the first fault makes the whole file unreadable.
class Fields {
  public:
    // The flag belongs to decode_config and is shared by the top level and each section, so a
    // fault anywhere reaches the final check. A missing or non-object value clears it and leaves
    // object_ null, after which the reads below find nothing and do no harm.
    Fields(const JsonValue* value, bool& ok) : object_(value ? value->if_object() : nullptr), ok_(ok) {
        if (object_ == nullptr) {
            ok_ = false;
        }
    }

    // A missing key and a value of the wrong kind are the same fault. Reading goes on afterwards,
    // which is fine because nothing sets the flag back to true.
    template <class T>
    void required(std::string_view key, T& out) {
        if (const JsonValue* value = find(key); value == nullptr || !read(*value, out)) {
            ok_ = false;
        }
    }
    // A missing key leaves out as the caller prepared it, so defaults must be in place before the
    // call. A key that is present with the wrong kind of value is still a fault.
    template <class T>
    void optional(std::string_view key, T& out) {
        if (const JsonValue* value = find(key); value != nullptr && !read(*value, out)) {
            ok_ = false;
        }
    }

  private:
    [[nodiscard]] const JsonValue* find(std::string_view key) const {
        return object_ != nullptr ? object_->find(key) : nullptr;
    }

    // The type of the destination picks the overload. Each one writes to out only when it
    // succeeds, so a failed read leaves the earlier value standing.
    static bool read(const JsonValue& value, bool& out) {
        const bool* flag = value.if_bool();
        if (flag != nullptr) {
            out = *flag;
        }
        return flag != nullptr;
    }
    static bool read(const JsonValue& value, std::string& out) {
        const std::string* text = value.if_string();
        if (text != nullptr) {
            out = *text;
        }
        return text != nullptr;
    }
    // Only a number stored as unsigned 64-bit is taken; one stored as signed or floating is
    // refused, not converted.
    static bool read(const JsonValue& value, std::uint64_t& out) {
        const auto* number = std::get_if<std::uint64_t>(&value.storage());
        if (number != nullptr) {
            out = *number;
        }
        return number != nullptr;
    }
    // Reads at full width first so that a large number is refused, not wrapped: 4294967296 would
    // otherwise become 0.
    static bool read(const JsonValue& value, std::uint32_t& out) {
        std::uint64_t wide = 0;
        if (!read(value, wide) || wide > std::numeric_limits<std::uint32_t>::max()) {
            return false;
        }
        out = static_cast<std::uint32_t>(wide);
        return true;
    }
    static bool read(const JsonValue& value, std::int32_t& out) {
        std::int64_t wide = 0;
        // A whole number can sit in either the signed or the unsigned alternative, so both are
        // tried. In the unsigned one 2147483647 passes, while 2147483648 fails the bound and drops
        // to the refusal.
        if (const auto* negative = std::get_if<std::int64_t>(&value.storage())) {
            wide = *negative;
        } else if (const auto* positive = std::get_if<std::uint64_t>(&value.storage());
                   positive != nullptr && *positive <= std::numeric_limits<std::int32_t>::max()) {
            wide = static_cast<std::int64_t>(*positive);
        } else {
            return false;
        }
        // Still needed for the signed alternative, which has had no range check yet: -2147483649
        // stops here.
        if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        out = static_cast<std::int32_t>(wide);
        return true;
    }
    // Takes a number in whatever form it is stored, unlike the integer overloads above.
    static bool read(const JsonValue& value, double& out) {
        if (!value.is_number()) {
            return false;
        }
        out = value.number_or(0.0);
        return true;
    }
    static bool read(const JsonValue& value, float& out) {
        double wide = 0.0;
        // The range is checked before narrowing because converting a double beyond float's range
        // is undefined behaviour; 1e39 is refused, and fabs covers the negative side.
        if (!read(value, wide) || std::fabs(wide) > std::numeric_limits<float>::max()) {
            return false;
        }
        out = static_cast<float>(wide);
        return true;
    }
    // Null is a proper value here, meaning "not set", and is what optional_number writes. It
    // differs from a missing key, which leaves out untouched.
    static bool read(const JsonValue& value, std::optional<double>& out) {
        if (value.is_null()) {
            out.reset();
            return true;
        }
        double number = 0.0;
        if (!read(value, number)) {
            return false;
        }
        out = number;
        return true;
    }
    // Entries gather in a local map, so one value that is not a string refuses the whole object
    // without leaving out half filled.
    static bool read(const JsonValue& value, std::map<std::string, std::string>& out) {
        const JsonObject* object = value.if_object();
        if (object == nullptr) {
            return false;
        }
        std::map<std::string, std::string> entries;
        for (const auto& member : *object) {
            const std::string* text = member.value.if_string();
            if (text == nullptr) {
                return false;
            }
            entries.emplace(member.key, *text);
        }
        out = std::move(entries);
        return true;
    }
    // Names are compared with backend_name, the same function encode_config writes with, so the
    // two directions agree. An unknown name is a fault and costs the whole file, unlike an unknown
    // reply language.
    static bool read(const JsonValue& value, BackendKind& out) {
        const auto name = variant_name(value);
        const std::array kinds{BackendKind::Mock, BackendKind::OpenAi, BackendKind::Anthropic, BackendKind::Llama};
        for (BackendKind kind : kinds) {
            if (name && *name == backend_name(kind)) {
                out = kind;
                return true;
            }
        }
        return false;
    }
    // Only a value without a name fails here; what an unfamiliar name becomes is left to
    // preset_from_name.
    static bool read(const JsonValue& value, ProviderPreset& out) {
        const auto name = variant_name(value);
        if (!name) {
            return false;
        }
        out = presets::preset_from_name(*name);
        return true;
    }

    const JsonObject* object_;
    // A reference, so the flag has to outlive this object.
    bool& ok_;
};

/// Any value that names no language reads as the interface's language.
ReplyLanguageSetting lenient_reply_language(const JsonValue& value) {
    const auto name = variant_name(value);
    // Without a name the loop ends before its first turn. "English" matches at index 2 and becomes
    // the enumerator with value 2.
    for (std::size_t i = 0; name && i < kReplyLanguageNames.size(); ++i) {
        if (*name == kReplyLanguageNames[i]) {
            return static_cast<ReplyLanguageSetting>(i);
        }
    }
    return ReplyLanguageSetting::MatchUi;
}

// A missing section is no fault and leaves out alone. A present one is read into a fresh Section,
// so its missing optional fields take that type's defaults. A file with only a valid "backend"
// therefore decodes, while adding "openai": {} makes it fail for want of "preset". The section is
// moved out even after a fault, which does not matter because decode_config then discards the
// whole config.
template <class Section, class Read>
void read_section(const JsonObject& root, std::string_view key, Section& out, bool& ok, Read read) {
    if (const JsonValue* value = root.find(key)) {
        Section section;
        Fields fields(value, ok);
        read(fields, section);
        out = std::move(section);
    }
}

JsonValue optional_number(const std::optional<double>& value) {
    return value ? JsonValue(*value) : JsonValue();
}

}  // namespace

// Gives nothing when the text does not parse, when the root is not an object, or when a field is
// at fault; callers never receive a partly read config.
std::optional<VovidarConfig> decode_config(std::string_view text) {
    auto parsed = base::parse_json(text);
    if (!parsed || parsed->if_object() == nullptr) {
        return std::nullopt;
    }
    // This reference, and the pointers inside each Fields, lead into parsed, which must stay alive
    // until decoding ends.
    const JsonObject& root = *parsed->if_object();
    bool ok = true;
    VovidarConfig config;
    Fields top(&*parsed, ok);
    top.required("backend", config.backend);
    read_section(root, "openai", config.openai, ok, [](Fields& f, OpenAiSettings& s) {
        // Has to precede the reads, since optional leaves the value alone when the key is missing.
        // A file with no "openai" section does not run this and keeps the struct's own default.
        s.thinking = true;  // a file from before the switch existed reasons where it can
        f.required("preset", s.preset);
        f.required("base_url", s.base_url);
        f.required("api_key", s.api_key);
        f.required("model", s.model);
        f.optional("max_tokens", s.max_tokens);
        // Accepted from a file but not written by encode_config; save_to hands these keys to the
        // key store instead.
        f.optional("saved_keys", s.saved_keys);
        f.optional("thinking", s.thinking);
    });
    read_section(root, "anthropic", config.anthropic, ok, [](Fields& f, AnthropicSettings& s) {
        f.required("api_key", s.api_key);
        f.required("base_url", s.base_url);
        f.required("model", s.model);
        f.optional("max_tokens", s.max_tokens);
    });
    read_section(root, "llama", config.llama, ok, [](Fields& f, LlamaSettings& s) {
        f.required("model_spec", s.model_spec);
        f.required("model_path", s.model_path);
        f.required("n_ctx", s.n_ctx);
        f.required("n_gpu_layers", s.n_gpu_layers);
        f.required("max_tokens", s.max_tokens);
    });
    read_section(root, "sampling", config.sampling, ok, [](Fields& f, SamplingSettings& s) {
        f.required("temperature", s.temperature);
        f.required("top_k", s.top_k);
        f.required("top_p", s.top_p);
    });
    read_section(root, "budget", config.budget, ok, [](Fields& f, BudgetSettings& s) {
        f.optional("session_usd", s.session_usd);
        f.optional("input_usd_per_mtok", s.input_usd_per_mtok);
        f.optional("output_usd_per_mtok", s.output_usd_per_mtok);
    });
    read_section(root, "ui", config.ui, ok,
                 [](Fields& f, VovidarUiSettings& s) { f.optional("show_live_reasoning", s.show_live_reasoning); });
    // Read outside Fields so that a bad value cannot clear the flag: a number here gives MatchUi
    // and the rest of the file still counts.
    if (const JsonValue* language = root.find("reply_language")) {
        config.reply_language = lenient_reply_language(*language);
    }
    read_section(root, "capabilities", config.capabilities, ok, [](Fields& f, chat::CapabilitySettings& s) {
        f.optional("web_search", s.web_search);
        f.optional("image_input", s.image_input);
    });
    top.optional("advanced_params", config.advanced_params);
    // One check after all the reads is enough, because the flag only ever goes from true to false.
    if (!ok) {
        return std::nullopt;
    }
    return config;
}

// The order of the members below is the order in the file. Both "api_key" members must stay
// although they carry no key, because decode_config requires them and would refuse a file without
// them.
std::string encode_config(const VovidarConfig& config) {
    const OpenAiSettings& openai = config.openai;
    const AnthropicSettings& anthropic = config.anthropic;
    const LlamaSettings& llama = config.llama;
    JsonObject root{
        {"backend", backend_name(config.backend)},
        {"openai", JsonObject{{"preset", presets::preset_name(openai.preset)},
                              {"base_url", openai.base_url},
                              {"api_key", ""},
                              {"model", openai.model},
                              {"max_tokens", openai.max_tokens},
                              {"thinking", openai.thinking}}},
        {"anthropic", JsonObject{{"api_key", ""},
                                 {"base_url", anthropic.base_url},
                                 {"model", anthropic.model},
                                 {"max_tokens", anthropic.max_tokens}}},
        {"llama", JsonObject{{"model_spec", llama.model_spec},
                             {"model_path", llama.model_path},
                             {"n_ctx", llama.n_ctx},
                             {"n_gpu_layers", llama.n_gpu_layers},
                             {"max_tokens", llama.max_tokens}}},
        {"sampling", JsonObject{{"temperature", config.sampling.temperature},
                                {"top_k", config.sampling.top_k},
                                {"top_p", config.sampling.top_p}}},
        {"budget", JsonObject{{"session_usd", optional_number(config.budget.session_usd)},
                              {"input_usd_per_mtok", optional_number(config.budget.input_usd_per_mtok)},
                              {"output_usd_per_mtok", optional_number(config.budget.output_usd_per_mtok)}}},
        {"ui", JsonObject{{"show_live_reasoning", config.ui.show_live_reasoning}}},
        {"reply_language", kReplyLanguageNames[static_cast<std::size_t>(config.reply_language)]},
        {"capabilities",
         JsonObject{{"web_search", config.capabilities.web_search}, {"image_input", config.capabilities.image_input}}},
    };
    // Left out when there is nothing to store; decode_config reads it as optional, so its absence
    // is valid.
    if (!config.advanced_params.empty()) {
        JsonObject params;
        for (const auto& [key, text] : config.advanced_params) {
            params.set(key, text);
        }
        root.set("advanced_params", std::move(params));
    }
    return base::write_json_pretty(root);
}

// Has no failure result: the caller gets a usable config whatever the state of the file, and keys
// from the store are applied even when the file gave only defaults.
VovidarConfig VovidarConfig::load_from(const std::filesystem::path& path, ApiKeyStore& keys) {
    VovidarConfig config;
    if (auto text = base::read_file(path, kMaxSettingsBytes); text && base::is_valid_utf8(*text)) {
        if (auto decoded = decode_config(*text)) {
            config = std::move(*decoded);
        }
    }
    // Runs on defaults as well as on decoded settings. It comes before the key loop because that
    // loop sorts keys by config.openai.preset, and changing the preset later would leave a key
    // under the wrong provider.
    apply_load_adjustments(config);

    // The keyring's entry wins; a key the file still holds is honoured until the next save moves it.
    for (const presets::ProviderEndpoint& row : presets::kProviderEndpoints) {
        const std::string id(row.id);
        std::optional<std::string> stored = keys.read(id);
        // The selected provider's key goes to api_key, the others to saved_keys under their row
        // id. An absent or empty entry changes nothing, so a key read from the file survives.
        if (row.preset == config.openai.preset) {
            if (stored && !stored->empty()) {
                config.openai.api_key = std::move(*stored);
            }
        } else if (stored && !stored->empty()) {
            config.openai.saved_keys[id] = std::move(*stored);
        }
    }
    if (auto stored = keys.read(kAnthropicKeyAccount); stored && !stored->empty()) {
        config.anthropic.api_key = std::move(*stored);
    }
    return config;
}

// Order of work: folder, keys, then file. A folder that cannot be created stops the save before
// any key is stored.
base::Result<void, std::string> VovidarConfig::save_to(const std::filesystem::path& path, ApiKeyStore& keys) const {
    std::error_code error;
    // A bare file name has no parent, and asking to create an empty path would report an error.
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            return base::fail("could not create " + path.parent_path().string() + ": " + error.message());
        }
    }
    std::optional<std::string> key_failure;
    // Keeps the first failure and carries on, so one refused entry does not stop the remaining
    // keys from being offered to the store.
    const auto store = [&](std::string_view account, std::string_view key) {
        if (auto written = keys.write(account, key); !written && !key_failure) {
            key_failure = std::move(written).error();
        }
    };
    for (const presets::ProviderEndpoint& row : presets::kProviderEndpoints) {
        if (row.preset == openai.preset) {
            store(row.id, openai.api_key);
        } else {
            const auto parked = openai.saved_keys.find(std::string(row.id));
            // A provider with no parked key is written as an empty key, which load_from treats as
            // having none. This way a key removed in the settings does not return from the store.
            store(row.id, parked == openai.saved_keys.end() ? std::string_view() : parked->second);
        }
    }
    store(kAnthropicKeyAccount, anthropic.api_key);

    // Binary mode keeps line ends as encoded on every platform.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string text = encode_config(*this);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a late write error such as a full disk shows up in the stream
    // state only after this; the check has to follow it.
    file.close();
    if (!file) {
        return base::fail("could not write " + path.string());
    }
    // Reported last, so a failed file write takes precedence over a key failure.
    if (key_failure) {
        return base::fail(std::move(*key_failure));
    }
    return {};
}

}  // namespace quova_llm::config
