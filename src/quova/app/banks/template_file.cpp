/*
 * Converts between the JSON text of bank templates and BankTemplate values. parse_template_file
 * descends from the document root through read_template to read_plugin and read_slot, and the
 * first failure at any depth travels back up and discards everything read so far.
 * write_template_file goes the other way through template_value and slot_value. The two directions
 * share no state and meet only in the key names, which have to stay identical on both sides.
 */
#include "quova/app/banks/template_file.h"

#include <array>

#include "base/json.h"
#include "base/json_record.h"
#include "base/utf8.h"

namespace quova_app_banks {

namespace {

using base::JsonError;
using base::JsonNode;
using base::JsonRecord;

constexpr std::array<std::string_view, 2> kFileFields{"version", "templates"};
// These eight keys are the ones read_template asks for and template_value writes, so a new field
// touches all three places.
constexpr std::array<std::string_view, 8> kTemplateFields{
    "id", "name", "plugin", "bank_name", "shared_output", "slots", "state_bytes", "created_unix"};
constexpr std::array<std::string_view, 5> kPluginFields{"vendor", "product", "uid", "format", "path"};
constexpr std::array<std::string_view, 5> kSlotFields{"channel", "part_name", "instrument_name", "label", "output_bus"};

base::Result<TemplatePlugin, JsonError> read_plugin(const JsonRecord& owner) {
    TemplatePlugin plugin;
    const auto node = owner.get("plugin");
    // Without a plugin object the result is a TemplatePlugin with its default members, not a
    // failure.
    if (!node) {
        return plugin;
    }
    const JsonRecord r = TRY(node->record("struct TemplatePlugin", kPluginFields));
    plugin.vendor = TRY(r.value_or<std::string>("vendor", {}));
    plugin.product = TRY(r.value_or<std::string>("product", {}));
    plugin.uid = TRY(r.value_or<std::string>("uid", {}));
    plugin.format = TRY(r.value_or<std::string>("format", {}));
    plugin.path = TRY(r.value_or<std::string>("path", {}));
    return plugin;
}

base::Result<TemplateSlot, JsonError> read_slot(const JsonNode& node) {
    const JsonRecord r = TRY(node.record("struct TemplateSlot", kSlotFields));
    TemplateSlot slot;
    // The number has to fit uint8_t: 255 can be read, while 256 fails the slot and with it the
    // whole file.
    slot.channel = TRY(r.value_or<std::uint8_t>("channel", 0));
    slot.part_name = TRY(r.value_or<std::string>("part_name", {}));
    // An absent key stays unset here, unlike part_name, whose absence becomes an empty string.
    slot.instrument_name = TRY(r.optional_as<std::string>("instrument_name"));
    slot.label = TRY(r.optional_as<std::string>("label"));
    slot.output_bus = TRY(r.optional_as<std::uint32_t>("output_bus"));
    return slot;
}

base::Result<BankTemplate, JsonError> read_template(const JsonNode& node) {
    const JsonRecord r = TRY(node.record("struct BankTemplate", kTemplateFields));
    BankTemplate t;
    t.id = TRY(r.value_or<std::string>("id", {}));
    t.name = TRY(r.value_or<std::string>("name", {}));
    t.plugin = TRY(read_plugin(r));
    t.bank_name = TRY(r.optional_as<std::string>("bank_name"));
    t.shared_output = TRY(r.value_or<bool>("shared_output", false));
    if (const auto slots = r.get("slots")) {
        const auto elements = TRY(slots->array());
        for (const JsonNode element : elements) {
            t.slots.push_back(TRY(read_slot(element)));
        }
    }
    t.state_bytes = TRY(r.value_or<std::uint64_t>("state_bytes", 0));
    t.created_unix = TRY(r.value_or<std::uint64_t>("created_unix", 0));
    return t;
}

base::JsonValue slot_value(const TemplateSlot& slot) {
    base::JsonObject o;
    // uint8_t is normally a character type, so the cast makes the channel an ordinary number.
    o.set("channel", static_cast<unsigned>(slot.channel));
    o.set("part_name", slot.part_name);
    // Leaving out an unset optional keeps it unset after reading back; a set but empty name is
    // still written, as an empty string.
    if (slot.instrument_name) {
        o.set("instrument_name", *slot.instrument_name);
    }
    if (slot.label) {
        o.set("label", *slot.label);
    }
    if (slot.output_bus) {
        o.set("output_bus", *slot.output_bus);
    }
    return o;
}

base::JsonValue template_value(const BankTemplate& t) {
    base::JsonObject plugin;
    plugin.set("vendor", t.plugin.vendor);
    plugin.set("product", t.plugin.product);
    plugin.set("uid", t.plugin.uid);
    plugin.set("format", t.plugin.format);
    plugin.set("path", t.plugin.path);
    base::JsonArray slots;
    for (const auto& slot : t.slots) {
        slots.push_back(slot_value(slot));
    }
    base::JsonObject o;
    o.set("id", t.id);
    o.set("name", t.name);
    o.set("plugin", std::move(plugin));
    if (t.bank_name) {
        o.set("bank_name", *t.bank_name);
    }
    o.set("shared_output", t.shared_output);
    o.set("slots", std::move(slots));
    // The cast settles on one type, as uint64_t is unsigned long on some platforms and unsigned
    // long long on others.
    o.set("state_bytes", static_cast<unsigned long long>(t.state_bytes));
    o.set("created_unix", static_cast<unsigned long long>(t.created_unix));
    return o;
}

}  // namespace

base::Result<TemplateFile, std::string> parse_template_file(std::string_view text) {
    // Inside this lambda a failed TRY yields a JsonError, so the conversion to text happens once,
    // below.
    const auto read = [&]() -> base::Result<TemplateFile, JsonError> {
        const auto document = TRY(base::JsonDocument::parse(text));
        const JsonRecord r = TRY(document.root().record("struct TemplateFile", kFileFields));
        TemplateFile file;
        // A list without a version reads as 0. Newer numbers are not refused here;
        // BankTemplateLibrary::read_file compares them with kTemplateFileVersion.
        file.version = TRY(r.value_or<std::uint32_t>("version", 0));
        if (const auto templates = r.get("templates")) {
            const auto elements = TRY(templates->array());
            for (const JsonNode element : elements) {
                file.templates.push_back(TRY(read_template(element)));
            }
        }
        return file;
    };
    auto file = read();
    if (!file) {
        return base::fail(file.error().display());
    }
    return std::move(*file);
}

base::Result<std::string, std::string> write_template_file(const std::vector<BankTemplate>& templates) {
    base::JsonArray list;
    for (const auto& t : templates) {
        // The first bad path refuses the whole text, so a caller gets either all the templates or
        // none.
        if (!base::is_valid_utf8(t.plugin.path)) {
            return base::fail(std::string("a plug-in path is not valid UTF-8"));
        }
        list.push_back(template_value(t));
    }
    base::JsonObject file;
    file.set("version", kTemplateFileVersion);
    file.set("templates", std::move(list));
    return base::write_json_pretty(file);
}

}  // namespace quova_app_banks
