/*
 * Describes the effect classes of a VST 3 bundle as one JSON line of probe records.
 * effect_metadata_json takes everything from the bundle's moduleinfo.json and gives nothing if any
 * needed part is missing or unexpected. legacy_uad_effect_json uses a manifest to decide whether
 * the bundle qualifies, and then opens the module and asks its factory. Both build their records
 * with class_record and keep to the same limits on class count and line length.
 */
#include "quova/app/catalog/plugin_metadata.h"

#include <cstddef>
#include <set>

#include "base/json.h"
#include "base/read_file.h"
#include "base/utf8.h"
#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/id.h"
#include "kavlo/vst3/module.h"
#include "quova/app/catalog/probe_records.h"

namespace quova_app_catalog {

namespace {

using base::JsonObject;
using base::JsonValue;

constexpr std::size_t kMaxDescriptionBytes = std::size_t{1024} * 1024;
// Bounds the listed classes of every category before they are walked; kMaxProbeClasses later
// bounds the records kept.
constexpr std::size_t kMaxDescribedClasses = 4096;
// Other classes, such as edit controllers, carry a different category and get no record.
constexpr std::string_view kProcessingClass = "Audio Module Class";

// An unreadable file and malformed JSON give the same empty result, so a caller that must tell a
// missing file apart has to check for itself.
std::optional<JsonValue> read_description(const std::filesystem::path& file) {
    auto text = base::read_file(file, kMaxDescriptionBytes);
    if (!text) {
        return std::nullopt;
    }
    auto value = base::parse_json(*text);
    if (!value) {
        return std::nullopt;
    }
    return std::move(*value);
}

// Null means either a missing member or one that is not a string. The pointer refers into the
// object and is valid while that lives.
const std::string* string_member(const JsonObject& object, std::string_view key) {
    const JsonValue* value = object.find(key);
    return value ? value->if_string() : nullptr;
}

// Keys in ascending byte order, as every probe record is written.
JsonValue class_record(const std::string& uid, const std::filesystem::path& bundle, const std::string& name,
                       const std::string& vendor, const std::string& version, const std::string& sub_categories) {
    JsonObject record;
    // A constant: neither caller looks for an editor.
    record.set("has_gui", true);
    record.set("name", name);
    // A native path may hold bytes that are not UTF-8, while JSON text must be Unicode.
    record.set("path", base::utf8_lossy(bundle.native()));
    record.set("sub_categories", sub_categories);
    record.set("uid", uid);
    record.set("vendor", vendor);
    record.set("version", version);
    return record;
}

// A description without any processing class ends here as nothing, not as an empty list. The line
// must stay below the byte limit; one of exactly that length is refused.
std::optional<std::string> envelope(base::JsonArray records) {
    if (records.empty() || records.size() > kMaxProbeClasses) {
        return std::nullopt;
    }
    std::string line = base::write_json(JsonObject{{"classes", std::move(records)}});
    if (line.size() >= kMaxProbeOutputBytes) {
        return std::nullopt;
    }
    return line;
}

// All or nothing: one unsuitable processing class rejects the whole document, so a bundle is not
// described in part.
std::optional<std::string> describe_effects(const JsonValue& document, const std::filesystem::path& bundle) {
    const JsonObject* top = document.if_object();
    if (!top) {
        return std::nullopt;
    }
    const JsonValue* classes = top->find("Classes");
    const JsonValue* factory = top->find("Factory Info");
    if (!classes || !classes->if_array() || classes->if_array()->size() > kMaxDescribedClasses || !factory ||
        !factory->if_object()) {
        return std::nullopt;
    }
    // Required even when every class names its own vendor.
    const std::string* factory_vendor = string_member(*factory->if_object(), "Vendor");
    if (!factory_vendor) {
        return std::nullopt;
    }
    base::JsonArray records;
    std::set<std::string> seen;
    for (const JsonValue& entry : *classes->if_array()) {
        const JsonObject* c = entry.if_object();
        if (!c) {
            return std::nullopt;
        }
        const std::string* category = string_member(*c, "Category");
        if (!category) {
            return std::nullopt;
        }
        // Skipped before the stricter checks, so such a class may lack sub-categories, an id or a
        // name.
        if (*category != kProcessingClass) {
            continue;
        }
        const JsonValue* subs = c->find("Sub Categories");
        if (!subs || !subs->if_array()) {
            return std::nullopt;
        }
        std::string sub_categories;
        // A flag rather than a test for empty text, so that an empty first element keeps its
        // separator: ["", "Fx"] gives "|Fx", and ["Fx", "Reverb"] gives "Fx|Reverb".
        bool first = true;
        for (const JsonValue& sub : *subs->if_array()) {
            if (!sub.if_string()) {
                return std::nullopt;
            }
            if (!first) {
                sub_categories += '|';
            }
            sub_categories += *sub.if_string();
            first = false;
        }
        auto roles = role_tokens(sub_categories);
        // An instrument among the classes rejects the bundle instead of being left out of the
        // records.
        if (roles.instrument || !roles.fx) {
            return std::nullopt;
        }
        const std::string* cid = string_member(*c, "CID");
        if (!cid) {
            return std::nullopt;
        }
        auto id = kavlo::id::ClassId::from_str(*cid);
        // Duplicates are judged by the text of the parsed id, the same text the record carries as
        // its uid.
        if (!id || !seen.insert(id->text()).second) {
            return std::nullopt;
        }
        const std::string* vendor = string_member(*c, "Vendor");
        const std::string* name = string_member(*c, "Name");
        if (!name) {
            return std::nullopt;
        }
        const std::string* version = nullptr;
        // The document's version stands in just when the class has no such member. A member that
        // is not a string leaves the pointer null and rejects the document.
        if (const JsonValue* own = c->find("Version")) {
            version = own->if_string();
        } else {
            version = string_member(*top, "Version");
        }
        if (!version) {
            return std::nullopt;
        }
        // Vendor is treated more leniently than version: missing, not a string or empty, it falls
        // back to the factory's.
        records.push_back(class_record(id->text(), bundle, *name,
                                       vendor && !vendor->empty() ? *vendor : *factory_vendor, *version,
                                       sub_categories));
    }
    return envelope(std::move(records));
}

}  // namespace

std::optional<std::string> effect_metadata_json(const std::filesystem::path& bundle) {
    auto document = read_description(bundle / "Contents" / "Resources" / "moduleinfo.json");
    if (!document) {
        std::error_code error;
        // The older location is tried when the first file does not exist; a file that is there but
        // cannot be used ends the search. An error in the check itself counts as not existing.
        if (std::filesystem::exists(bundle / "Contents" / "Resources" / "moduleinfo.json", error)) {
            return std::nullopt;
        }
        document = read_description(bundle / "Contents" / "moduleinfo.json");
    }
    if (!document) {
        return std::nullopt;
    }
    return describe_effects(*document, bundle);
}

// An empty variant means the manifest does not qualify the bundle, and the module was not opened.
// From opening the module onwards, failures come back as error texts.
LegacyEffectJson legacy_uad_effect_json(const std::filesystem::path& bundle) {
    auto manifest = read_description(bundle / "Contents" / "Resources" / "manifest.json");
    if (!manifest || !manifest->if_object()) {
        return std::monostate{};
    }
    const JsonValue* synth = manifest->if_object()->find("is_synth");
    const JsonValue* uad = manifest->if_object()->find("uad2_manifest");
    // The flag must be present, a boolean and false; a missing flag is not taken as false.
    if (!synth || !synth->if_bool() || *synth->if_bool() || !uad || !uad->if_object()) {
        return std::monostate{};
    }
    auto module = kavlo::module::Module::open(bundle);
    if (!module) {
        return LegacyEffectError{kavlo::module::message(module.error())};
    }
    // Declared after the module, the factory is destroyed before it.
    auto factory = kavlo::factory::PluginFactory::from_module(*module);
    auto info = factory.info();
    if (!info) {
        return LegacyEffectError{kavlo::factory::message(info.error())};
    }
    auto classes = factory.classes();
    if (!classes) {
        return LegacyEffectError{kavlo::factory::message(classes.error())};
    }
    base::JsonArray records;
    for (const auto& c : *classes) {
        if (c.category == kProcessingClass) {
            // "Fx" names no category, so effect_category goes on to the name unless event inputs
            // decide. The vendor is the factory's for every class, and the version is left empty.
            records.push_back(class_record(c.class_id.text(), bundle, c.name, info->vendor, "", "Fx"));
        }
    }
    // The same limits as in envelope, checked here so that each gets its own error text.
    if (records.empty() || records.size() > kMaxProbeClasses) {
        return LegacyEffectError{"Invalid effect class count"};
    }
    std::string line = base::write_json(JsonObject{{"classes", std::move(records)}});
    if (line.size() >= kMaxProbeOutputBytes) {
        return LegacyEffectError{"Effect metadata exceeds probe limit"};
    }
    return line;
}

}  // namespace quova_app_catalog
