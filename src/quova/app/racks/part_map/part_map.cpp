/*
 * Builds a snapshot of how each part of a score is routed and writes it as size-limited JSON. The
 * projection gives a part the first active rack with a member for it, then summarises the shared
 * racks and the parked banks, sorted by number. Re-routing marks are added to a finished map, so
 * they have to be set before the JSON is written. The JSON is made from a copy with shortened
 * names, which leaves the map itself with the full ones. Explicit channels count from 0 in the
 * racks and from 1 in the map's routes.
 */
#include "quova/app/racks/part_map/part_map.h"

#include <algorithm>
#include <bitset>
#include <set>

#include "base/json.h"
#include "base/overloaded.h"
#include "base/utf8.h"
#include "quova/app/catalog/bank_catalog.h"
#include "quova/app/racks/rack_validation.h"

namespace quova_app_racks_part_map {

namespace {

namespace bc = quova_app_catalog::bank_catalog;
using quova_app_racks::BankAdmission;
using quova_app_racks::RackMemberOutput;
using quova_app_racks::RackMemberRoute;
using quova_app_racks::RackMidiRoute;

// Indexed by the numeric value of BankAdmission, so the order here must follow the enumerators,
// and a new enumerator needs a name here too.
constexpr std::string_view kAdmissionNames[] = {"curated", "override", "grandfathered"};
constexpr std::size_t kMidiChannels = 16;

// The channel as the rack stores it, counted from 0; any other kind of MIDI route gives nullopt,
// which callers treat as having no channel to compare or count.
std::optional<std::uint8_t> explicit_channel(const RackMidiRoute& midi) {
    if (const auto* given = std::get_if<RackMidiRoute::Explicit>(&midi.value)) {
        return given->channel;
    }
    return std::nullopt;
}

// Channel 0 becomes 1 and 15 becomes 16. 0xFF stays 0xFF, because adding 1 would wrap it to 0 in
// eight bits.
std::uint8_t one_based(std::uint8_t channel) {
    return channel == 0xFF ? channel : static_cast<std::uint8_t>(channel + 1);
}

// Null when the rack matches no catalog row, and also when curation_for returns null for the row,
// so a caller can't tell the two cases apart.
const bc::BankCuration* curation_of(const InstrumentRack& rack, const std::vector<InstrumentInfo>& instruments) {
    const InstrumentInfo* row = bc::catalog_row_for_rack(rack, instruments);
    return row ? bc::curation_for(row->vendor, row->name) : nullptr;
}

// The name a clash gives the other member: its part's name, else its voice key.
std::string clash_name(const RackMemberRoute& other, std::span<const PartRow> parts) {
    // A member's part index may lie beyond the parts given, so it is checked before it is used;
    // without a voice key either, the name is empty.
    if (other.part_index < parts.size()) {
        return parts[other.part_index].name;
    }
    return other.voice_key.value_or(std::string());
}

// Fills in the sound, port, channel and output of a part played by a shared rack, and adds its
// wiring issues. It replaces the wired channel that project_part set beforehand, even with nullopt
// when the member's route has no explicit channel.
void route_through_shared_rack(PartRoute& route, const PartRow& row, const InstrumentRack& rack,
                               const RackMemberRoute& member, const PartMapSource& source,
                               const std::vector<InstrumentInfo>& instruments) {
    const bc::BankCuration* curation = curation_of(rack, instruments);
    // Number 0 and no name stand for a shared rack without bank data; the product is known either
    // way.
    sound::Bank bank{0, std::nullopt, rack_product_name(rack, instruments)};
    if (rack.bank) {
        bank.number = rack.bank->number;
        bank.name = rack.bank->name;
    }
    route.sound = std::move(bank);
    route.port = member.event_bus;
    const std::optional<std::uint8_t> channel = explicit_channel(member.midi);
    route.wired_channel = channel ? std::optional(one_based(*channel)) : std::nullopt;
    route.output = std::nullopt;
    if (const auto* bus = std::get_if<RackMemberOutput::Bus>(&member.output.value)) {
        route.output = bc::output_label(curation, bus->output_bus, source.lang);
    }
    // Clash and Mismatch both compare explicit channels, so a member without one gets neither; the
    // dereference of wired_channel further down relies on this return.
    if (!channel) {
        return;
    }
    // Adds one Clash for each other member on the same bus and channel. With three parts on bus 0,
    // channel 4, each part ends up with two clashes, since the other parts find theirs in their
    // own projection.
    for (const RackMemberRoute& other : rack.members) {
        if (other.part_index != member.part_index && other.event_bus == member.event_bus &&
            explicit_channel(other.midi) == channel) {
            route.issues.emplace_back(std::in_place_type<issue::Clash>, clash_name(other, source.parts));
        }
    }
    // Both sides count from 1 here: a score channel of 3 and a rack channel of 4, wired as 5, give
    // Mismatch 3 and 5. A part without a score channel can't mismatch.
    if (row.score_channel && row.score_channel != route.wired_channel) {
        route.issues.emplace_back(std::in_place_type<issue::Mismatch>, *row.score_channel, *route.wired_channel);
    }
}

// Starts from General MIDI, which stays the sound when no active rack has a member for part j,
// then lets the matching rack override it.
PartRoute project_part(std::size_t j, const PartMapSource& source, const std::vector<InstrumentInfo>& instruments,
                       const std::set<quova_app_racks::RackId>& invalid) {
    const PartRow& row = source.parts[j];
    PartRoute route{
        row.voice_key, row.name, row.score_channel, row.score_program, sound::GeneralMidi{}, {}, {}, {}, {}};
    route.wired_channel = row.score_channel;
    // The routed channels are matched to parts by position, so they are used only when the two
    // lists have equal length; otherwise index j could name another part or run past the end.
    if (!route.wired_channel && source.routed_part_channels.size() == source.parts.size()) {
        route.wired_channel = source.routed_part_channels[j];
    }
    for (const InstrumentRack& rack : source.racks) {
        auto member = std::ranges::find(rack.members, j, &RackMemberRoute::part_index);
        if (member == rack.members.end()) {
            continue;
        }
        // A dedicated rack changes only the sound: the wired channel stays as set above, and port
        // and output stay empty.
        if (rack.has_dedicated_shape()) {
            route.sound = sound::Dedicated{rack_product_name(rack, instruments),
                                           quova_app_racks::is_audio_unit_rack(rack) ? "AUv2" : "VST3"};
        } else {
            route_through_shared_rack(route, row, rack, *member, source, instruments);
        }
        if (invalid.contains(rack.id)) {
            route.issues.emplace_back(std::in_place_type<issue::Faulted>);
        }
        // The first rack with a member for this part decides its route; later racks are not looked
        // at, so the order of source.racks matters.
        break;
    }
    if (row.frozen) {
        route.issues.emplace_back(std::in_place_type<issue::Frozen>);
    }
    return route;
}

// ---- JSON ----

base::JsonValue optional_text(const std::optional<std::string>& text) {
    return text ? base::JsonValue(*text) : base::JsonValue(nullptr);
}

// Widens small integers to unsigned so that they are written as plain numbers; an empty value
// becomes null and keeps its key in the object.
template <class T>
base::JsonValue optional_number(const std::optional<T>& value) {
    return value ? base::JsonValue(static_cast<unsigned>(*value)) : base::JsonValue(nullptr);
}

base::JsonValue sound_json(const PartSound& s) {
    return std::visit(base::overloaded{
                          [](const sound::GeneralMidi&) {
                              return base::JsonValue(base::JsonObject{{"kind", "general_midi"}});
                          },
                          [](const sound::Dedicated& d) {
                              return base::JsonValue(base::JsonObject{
                                  {"kind", "dedicated"}, {"product", d.product}, {"format", d.format}});
                          },
                          [](const sound::Bank& b) {
                              return base::JsonValue(base::JsonObject{{"kind", "bank"},
                                                                      {"number", static_cast<unsigned>(b.number)},
                                                                      {"name", optional_text(b.name)},
                                                                      {"product", b.product}});
                          },
                      },
                      s);
}

base::JsonValue issue_json(const RouteIssue& i) {
    return std::visit(base::overloaded{
                          [](const issue::Clash& c) {
                              return base::JsonValue(base::JsonObject{{"kind", "clash"}, {"with", c.with}});
                          },
                          [](const issue::Mismatch& m) {
                              return base::JsonValue(base::JsonObject{{"kind", "mismatch"},
                                                                      {"score", static_cast<unsigned>(m.score)},
                                                                      {"wired", static_cast<unsigned>(m.wired)}});
                          },
                          [](const issue::Frozen&) {
                              return base::JsonValue(base::JsonObject{{"kind", "frozen"}});
                          },
                          [](const issue::Faulted&) {
                              return base::JsonValue(base::JsonObject{{"kind", "faulted"}});
                          },
                          [](const issue::Rerouting&) {
                              return base::JsonValue(base::JsonObject{{"kind", "rerouting"}});
                          },
                      },
                      i);
}

std::string part_json(const PartRoute& p) {
    base::JsonObject o{{"voice_key", optional_text(p.voice_key)},
                       {"name", p.name},
                       {"score_channel", optional_number(p.score_channel)},
                       {"score_program", optional_text(p.score_program)},
                       {"sound", sound_json(p.sound)},
                       {"wired_channel", optional_number(p.wired_channel)},
                       {"output", optional_text(p.output)}};
    // Unlike the optional fields above, which are written as null, port is left out when the part
    // has no shared rack.
    if (p.port) {
        o.set("port", *p.port);
    }
    base::JsonArray issues;
    for (const RouteIssue& i : p.issues) {
        issues.push_back(issue_json(i));
    }
    o.set("issues", std::move(issues));
    return base::write_json(o);
}

std::string summary_json(const BankSummary& b) {
    base::JsonArray unplaced;
    for (const std::string& key : b.unplaced) {
        unplaced.emplace_back(key);
    }
    base::JsonObject o{{"number", static_cast<unsigned>(b.number)},
                       {"name", optional_text(b.name)},
                       {"product", b.product},
                       {"used", static_cast<unsigned>(b.used)},
                       {"capacity", static_cast<unsigned>(b.capacity)},
                       {"admission", b.admission},
                       {"unplaced", std::move(unplaced)},
                       {"parked", b.parked},
                       {"rerouting", b.rerouting}};
    // Written only when true, which saves bytes in the budgeted JSON; a reader takes a missing key
    // as false.
    if (b.shared_output) {
        o.set("shared_output", true);
    }
    return base::write_json(o);
}

void cap_in_place(std::string& text) {
    text = cap(text);
}
void cap_in_place(std::optional<std::string>& text) {
    if (text) {
        *text = cap(*text);
    }
}

// The objects of one list joined by commas, with the total length of the first n known in advance.
struct JsonList {
    std::vector<std::string> items;
    std::vector<std::size_t> prefix{0};  // prefix[n]: bytes of the first n items and their commas

    // For items of 10 and 20 bytes prefix becomes 0, 10, 31: the comma is counted from the second
    // item on, just as append writes it.
    explicit JsonList(std::vector<std::string> texts) : items(std::move(texts)) {
        for (const std::string& item : items) {
            prefix.push_back(prefix.back() + item.size() + (prefix.size() > 1 ? 1 : 0));
        }
    }
    void append(std::string& out, std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i) {
            out += (i ? "," : "") + items[i];
        }
    }
};

// Writes the first d parts and the first k banks, and adds an omitted count only for a list that
// was cut. d and k must not exceed the list sizes. Any change to the text here has to be matched
// in assembled_length.
std::string assemble(std::uint64_t routing, std::uint64_t parts_revision, const JsonList& parts, std::size_t d,
                     const JsonList& banks, std::size_t k) {
    std::string out = "{\"routing_revision\":" + std::to_string(routing) +
                      ",\"parts_revision\":" + std::to_string(parts_revision) + ",\"parts\":[";
    parts.append(out, d);
    out += "]";
    if (d < parts.items.size()) {
        out += ",\"parts_omitted\":" + std::to_string(parts.items.size() - d);
    }
    out += ",\"banks\":[";
    banks.append(out, k);
    out += "]";
    if (k < banks.items.size()) {
        out += ",\"banks_omitted\":" + std::to_string(banks.items.size() - k);
    }
    out += "}";
    return out;
}

// The size assemble would give, found without building the string, so that context_json can try
// many cuts cheaply. fixed is the length with both lists empty, which already covers the brackets
// and the revisions.
std::size_t assembled_length(std::size_t fixed, const JsonList& parts, std::size_t d, const JsonList& banks,
                             std::size_t k) {
    std::size_t length = fixed + parts.prefix[d] + banks.prefix[k];
    if (d < parts.items.size()) {
        length += std::string_view(",\"parts_omitted\":").size() + std::to_string(parts.items.size() - d).size();
    }
    if (k < banks.items.size()) {
        length += std::string_view(",\"banks_omitted\":").size() + std::to_string(banks.items.size() - k).size();
    }
    return length;
}

}  // namespace

std::string cap(std::string_view text) {
    if (base::code_point_count(text) <= kMaxPartMapNameChars) {
        return std::string(text);
    }
    // Counts bytes while the loop counts characters, so the cut never splits a multi-byte
    // character. The text has more than 64 characters here, so 63 steps stay inside it.
    std::size_t at = 0;
    for (std::size_t kept = 0; kept < kMaxPartMapNameChars - 1; ++kept) {
        at = base::next_char_boundary(text, at);
    }
    return std::string(text.substr(0, at)) + "…";
}

std::string rack_product_name(const InstrumentRack& rack, const std::vector<InstrumentInfo>& instruments) {
    if (const InstrumentInfo* row = bc::catalog_row_for_rack(rack, instruments)) {
        return row->name;
    }
    if (quova_app_racks::is_audio_unit_rack(rack)) {
        return std::string(rack.component->display_name());
    }
    // The path's native text may not be valid Unicode, hence the lossy conversion; an empty stem
    // gives an empty name.
    const std::filesystem::path stem = rack.path.stem();
    return stem.empty() ? std::string() : base::utf8_lossy(stem.native());
}

BankSummary bank_summary(const InstrumentRack& rack, const std::vector<InstrumentInfo>& instruments, bool parked) {
    std::bitset<kMidiChannels> used;
    auto mark = [&](std::uint32_t event_bus, const RackMidiRoute& midi) {
        const std::optional<std::uint8_t> channel = explicit_channel(midi);
        // Only bus 0 counts towards the 16 channels. The range check also keeps values such as
        // 0xFF away from bitset::set, which throws for a position outside the set.
        if (event_bus == 0 && channel && *channel < kMidiChannels) {
            used.set(*channel);
        }
    };
    for (const RackMemberRoute& member : rack.members) {
        mark(member.event_bus, member.midi);
    }
    BankSummary summary;
    summary.product = rack_product_name(rack, instruments);
    // The defaults for a rack without bank data, which keeps number 0 and no name; the bank block
    // below replaces the admission.
    summary.admission = kAdmissionNames[static_cast<std::size_t>(BankAdmission::Grandfathered)];
    summary.parked = parked;
    if (rack.bank) {
        for (const quova_app_racks::UnplacedSlot& slot : rack.bank->unplaced) {
            // An unplaced slot still holds its channel, so it counts as used. Members on channels
            // 0 and 0 and a slot on 5 give 2, as a shared channel sets the same bit.
            mark(slot.event_bus, slot.midi);
            summary.unplaced.push_back(slot.voice_key);
        }
        summary.number = rack.bank->number;
        summary.name = rack.bank->name;
        summary.admission = kAdmissionNames[static_cast<std::size_t>(rack.bank->admission)];
        summary.shared_output = rack.bank->output_mode == quova_app_racks::BankOutputMode::SharedMain;
    }
    summary.used = static_cast<std::uint8_t>(used.count());
    return summary;
}

PartMap project(const PartMapSource& source, const std::vector<InstrumentInfo>& instruments) {
    PartMap map;
    map.routing_revision = source.routing_revision;
    map.parts_revision = source.parts_revision;
    // Worked out once over the whole rack list and then shared by all parts, instead of again for
    // each one.
    const std::set<quova_app_racks::RackId> invalid = quova_app_racks::invalid_rack_ids(source.racks);
    for (std::size_t j = 0; j < source.parts.size(); ++j) {
        map.parts.push_back(project_part(j, source, instruments, invalid));
    }
    for (const InstrumentRack& rack : source.racks) {
        if (!rack.has_dedicated_shape()) {
            map.banks.push_back(bank_summary(rack, instruments, false));
        }
    }
    for (const InstrumentRack& rack : source.parked) {
        // A parked rack is listed only with bank data, while an active shared rack is listed even
        // without it.
        if (rack.bank) {
            map.banks.push_back(bank_summary(rack, instruments, true));
        }
    }
    // Stable, so banks with equal numbers keep the order they were added in: active ones before
    // parked ones. Racks without bank data, at number 0, come first.
    std::ranges::stable_sort(map.banks, {}, &BankSummary::number);
    return map;
}

void PartMap::mark_rerouting(std::span<const std::uint16_t> numbers) {
    auto marked = [&](std::uint16_t number) { return std::ranges::find(numbers, number) != numbers.end(); };
    for (BankSummary& bank : banks) {
        // Assigned rather than only set, so a bank missing from the latest numbers loses its flag.
        bank.rerouting = !bank.parked && marked(bank.number);
    }
    for (PartRoute& part : parts) {
        const auto* bank = std::get_if<sound::Bank>(&part.sound);
        // The none_of test keeps a repeated call from adding a second Rerouting issue to the same
        // part.
        if (bank && marked(bank->number) && std::ranges::none_of(part.issues, [](const RouteIssue& i) {
                return std::holds_alternative<issue::Rerouting>(i);
            })) {
            part.issues.emplace_back(std::in_place_type<issue::Rerouting>);
        }
    }
}

PartMap PartMap::with_capped_names() const {
    // Works on a copy so that the original keeps its full names. Voice keys, including those in a
    // bank's unplaced list, are not shortened.
    PartMap capped = *this;
    for (PartRoute& part : capped.parts) {
        cap_in_place(part.name);
        cap_in_place(part.score_program);
        cap_in_place(part.output);
        std::visit(base::overloaded{
                       [](sound::GeneralMidi&) {},
                       [](sound::Dedicated& d) { cap_in_place(d.product); },
                       [](sound::Bank& b) {
                           cap_in_place(b.product);
                           cap_in_place(b.name);
                       },
                   },
                   part.sound);
        for (RouteIssue& i : part.issues) {
            if (auto* clash = std::get_if<issue::Clash>(&i)) {
                cap_in_place(clash->with);
            }
        }
    }
    for (BankSummary& bank : capped.banks) {
        cap_in_place(bank.product);
        cap_in_place(bank.name);
    }
    return capped;
}

std::string PartMap::context_json(std::size_t budget) const {
    const PartMap capped = with_capped_names();
    std::vector<std::string> part_texts;
    part_texts.reserve(capped.parts.size());
    for (const PartRoute& p : capped.parts) {
        part_texts.push_back(part_json(p));
    }
    std::vector<std::string> bank_texts;
    bank_texts.reserve(capped.banks.size());
    for (const BankSummary& b : capped.banks) {
        bank_texts.push_back(summary_json(b));
    }
    const JsonList part_list(std::move(part_texts));
    const JsonList bank_list(std::move(bank_texts));
    // Measured with this map's own revisions, because their digit count is part of the length.
    const std::size_t fixed = assemble(routing_revision, parts_revision, JsonList({}), 0, JsonList({}), 0).size();
    std::size_t d = part_list.items.size();
    std::size_t k = bank_list.items.size();
    // Drops parts from the end before any bank is touched. The whole length is worked out again at
    // each step, since the first drop also adds the omitted count: 18 bytes for one part.
    while (d > 0 && assembled_length(fixed, part_list, d, bank_list, k) > budget) {
        --d;
    }
    // Reached with banks to drop only when no part is left and the text is still too long. If it
    // doesn't fit with both lists empty, that text is returned anyway.
    while (k > 0 && assembled_length(fixed, part_list, d, bank_list, k) > budget) {
        --k;
    }
    return assemble(routing_revision, parts_revision, part_list, d, bank_list, k);
}

}  // namespace quova_app_racks_part_map
