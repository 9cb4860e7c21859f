/*
 * Converts an effect graph to the JSON text kept in a session and back, holding both directions to
 * the same part limit and selector rule. Encoding validates the graph, checks its summed state
 * size and then writes the rows. Decoding parses into plain row structs, checks IDs, selectors and
 * state sizes on those, and only then decodes the base64 and builds the graph, which passes
 * through validate once more. Failures leave as damaged-file errors made by corrupt.
 */
#include "quova/app/session_file/effect_rows.h"

#include <array>
#include <limits>
#include <set>

#include "base/json_bounded.h"
#include "base/json_record.h"
#include "kavlo/vst3/id.h"
#include "quova/app/session_file/encoding.h"
#include "quova/app/session_file/json_bounds.h"

namespace quova_app_session_file::fx_session {

namespace fx = quova_audio::fx;
namespace ic = quova_audio::instrument_component;
using base::JsonError;
using base::JsonNode;

namespace {

// Inclusive, and applied both to the JSON array and to the graph in memory: 4096 parts pass, 4097
// fail.
constexpr std::size_t kMaxEffectParts = 4096;
// Counted over the whole graph in decode, all part chains and the master together, not per chain.
constexpr std::size_t kMaxDistinctSlotIds = 32;

// One slot as the JSON holds it. The state stays base64 text here, so no plug-in state is decoded
// before every row has passed its checks.
struct EffectRow {
    std::uint64_t id = 0;
    InstrumentComponentRow component;
    std::string name;
    std::string version;
    std::string state_b64;
    bool bypass = false;
};
using ChainRow = std::vector<EffectRow>;
struct GraphRow {
    std::vector<ChainRow> parts;
    ChainRow master;
};

// These keys must stay in step with the ones encode writes and read_effect asks for; a key changed
// in one place breaks reading.
constexpr std::array<std::string_view, 6> kEffectFields{"id", "component", "name", "version", "state_b64", "bypass"};
constexpr std::array<std::string_view, 2> kGraphFields{"parts", "master"};

// Every field is required, and the first one that is missing or malformed ends the read through
// TRY.
base::Result<EffectRow, JsonError> read_effect(JsonNode node) {
    auto r = TRY(node.record("struct EffectRow", kEffectFields));
    EffectRow row;
    row.id = TRY(r.required_as<std::uint64_t>("id"));
    row.component = TRY(read_component_row(TRY(r.required("component"))));
    row.name = TRY(r.required_as<std::string>("name"));
    row.version = TRY(r.required_as<std::string>("version"));
    row.state_b64 = TRY(deserialize_rack_state_b64(TRY(r.required("state_b64"))));
    row.bypass = TRY(r.required_as<bool>("bypass"));
    return row;
}

base::Result<ChainRow, JsonError> read_chain(JsonNode node) {
    return deserialize_bounded_vec<EffectRow>(node, "effect slots", fx::kMaxSlotsPerChain, read_effect);
}

// A chain row carries no part number, so its position in "parts" is the only link to its part and
// the order must be kept.
base::Result<GraphRow, JsonError> read_graph(JsonNode node) {
    auto r = TRY(node.record("struct GraphRow", kGraphFields));
    GraphRow graph;
    graph.parts =
        TRY(deserialize_bounded_vec<ChainRow>(TRY(r.required("parts")), "effect parts", kMaxEffectParts, read_chain));
    graph.master = TRY(read_chain(TRY(r.required("master"))));
    return graph;
}

// Components other than VST3 pass unchecked. A VST3 one needs a non-empty path and a class ID that
// parses.
bool valid_vst3_selector(const InstrumentComponentRow& row) {
    const auto* vst3 = std::get_if<Vst3ComponentRow>(&row.value);
    return vst3 == nullptr || (!vst3->path.empty() && kavlo::id::ClassId::from_str(vst3->class_id).has_value());
}

}  // namespace

SessionError corrupt(std::string message) {
    return damaged(std::move(message));
}

// Returns the summed size without judging it: states of 10 and 20 bytes give 30. Callers compare
// that sum with the limit that applies to them.
SessionResult<std::uint64_t> validate(const fx::EffectGraphConfig& graph) {
    if (auto valid = fx::validate_effect_graph(graph); !valid) {
        return base::fail(corrupt(valid.error().message()));
    }
    if (graph.parts.size() > kMaxEffectParts) {
        return base::fail(corrupt("effect part count exceeds the session limit"));
    }
    std::uint64_t total = 0;
    for (const fx::EffectSlot* slot : graph.slots()) {
        if (!valid_vst3_selector(InstrumentComponentRow::from_component(slot->component))) {
            return base::fail(corrupt("effect has an invalid exact VST3 selector"));
        }
        total += slot->state.size();
    }
    return total;
}

SessionResult<void> validate_aggregate(const fx::EffectGraphConfig& graph, std::uint64_t other_states) {
    std::uint64_t own = TRY(validate(graph));
    // Compared by subtraction because the sum itself could wrap: with other_states at the maximum
    // minus 5 and own at 6, the addition would give 0 and pass the limit below.
    if (own > std::numeric_limits<std::uint64_t>::max() - other_states) {
        return base::fail(corrupt("plug-in state size overflow"));
    }
    if (own + other_states > kMaxAllPluginStateBytes) {
        return base::fail(corrupt("plug-in states exceed the aggregate session limit"));
    }
    return {};
}

SessionResult<std::optional<std::string>> encode(const fx::EffectGraphConfig& graph) {
    std::uint64_t total = TRY(validate(graph));
    // Only the effects' own states are known here; validate_aggregate is the check that adds the
    // session's other plug-in states.
    if (total > kMaxAllPluginStateBytes) {
        return base::fail(corrupt("plug-in states exceed the aggregate session limit"));
    }
    if (graph.is_empty()) {
        return std::optional<std::string>{};
    }
    auto chain_json = [](const fx::EffectChain& chain) {
        base::JsonArray rows;
        for (const fx::EffectSlot& slot : chain) {
            base::JsonValue component = component_row_json(InstrumentComponentRow::from_component(slot.component));
            rows.push_back(base::JsonObject{{"id", slot.id},
                                            {"component", std::move(component)},
                                            {"name", slot.name},
                                            {"version", slot.version},
                                            {"state_b64", data_b64(slot.state)},
                                            {"bypass", slot.bypass}});
        }
        return base::JsonValue(std::move(rows));
    };
    base::JsonArray parts;
    // A part without effects is still written, as an empty array, so that later parts keep their
    // index.
    for (const fx::EffectChain& chain : graph.parts) {
        parts.push_back(chain_json(chain));
    }
    base::JsonObject row{{"parts", std::move(parts)}, {"master", chain_json(graph.master)}};
    return std::optional<std::string>(base::write_json(base::JsonValue(std::move(row))));
}

SessionResult<ic::InstrumentComponent> component(const InstrumentComponentRow& row) {
    if (!valid_vst3_selector(row)) {
        return base::fail(corrupt("effect has an invalid exact VST3 selector"));
    }
    if (std::holds_alternative<Vst3ComponentRow>(row.value)) {
        return row.to_component();
    }
    // The unit is built field by field without to_component, so no condition on its type codes is
    // added here.
    const auto& unit = std::get<AudioUnitV2ComponentRow>(row.value);
    return ic::InstrumentComponent(ic::AudioUnitV2Component{
        {unit.component_type, unit.subtype, unit.manufacturer}, unit.name, unit.version, unit.bundle_identifier});
}

SessionResult<fx::EffectGraphConfig> decode(std::string_view text) {
    // The lambda gives TRY a JsonError scope of its own, so parse and shape errors meet in one
    // place and become a single kind of session error.
    auto read = [&]() -> base::Result<GraphRow, JsonError> {
        auto document = TRY(base::parse_json_document_bounded(text, kMaxSessionJsonValues));
        return read_graph(document.root());
    }();
    if (!read) {
        return base::fail(corrupt("bad effect state: " + read.error().display()));
    }
    GraphRow& rows = *read;

    // Both are shared by every call of check, so an ID used in part 0 and again in the master
    // chain counts as a duplicate.
    std::set<std::uint64_t> seen;
    std::uint64_t total = 0;
    auto check = [&](const ChainRow& chain) -> SessionResult<void> {
        for (const EffectRow& row : chain) {
            // Zero is refused before the insert. The size is tested after it, so the 32nd distinct
            // ID passes and the 33rd fails.
            if (row.id == 0 || !seen.insert(row.id).second || seen.size() > kMaxDistinctSlotIds) {
                return base::fail(corrupt("effect slots have invalid, duplicate or excessive IDs"));
            }
            if (!valid_vst3_selector(row.component)) {
                return base::fail(corrupt("effect has an invalid exact VST3 selector"));
            }
            // The decoded length comes from the text alone, without building the bytes.
            total += TRY(validated_state_b64_decoded_len(row.state_b64));
        }
        return {};
    };
    for (const ChainRow& chain : rows.parts) {
        TRY(check(chain));
    }
    TRY(check(rows.master));
    // Must precede the conversion below, which allocates the decoded states.
    if (total > kMaxAllPluginStateBytes) {
        return base::fail(corrupt("effect states exceed the aggregate session limit"));
    }

    // Moves the names and versions out of the rows, so a chain can be converted only once and must
    // not be read afterwards.
    auto convert = [](ChainRow& chain) -> SessionResult<fx::EffectChain> {
        fx::EffectChain slots;
        for (EffectRow& row : chain) {
            slots.push_back(fx::EffectSlot{row.id, TRY(component(row.component)), std::move(row.name),
                                           std::move(row.version), TRY(data_unb64(row.state_b64)), row.bypass});
        }
        return slots;
    };
    fx::EffectGraphConfig graph;
    for (ChainRow& chain : rows.parts) {
        graph.parts.push_back(TRY(convert(chain)));
    }
    graph.master = TRY(convert(rows.master));
    // The graph rules need the built graph, so they run last. The returned sum is dropped because
    // the total was already checked on the rows.
    TRY(validate(graph));
    return graph;
}

}  // namespace quova_app_session_file::fx_session
