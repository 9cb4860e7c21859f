/*
 * Turns stored instrument rack text into rows and checks rows against the rules for reopening
 * them. Decoding runs a bounded JSON parse, then a list reader that adds up members, returns and
 * freeze entries over the rows and stops at the first total past its limit. Row validation takes
 * rows from any source, so it repeats the rack and route limits and adds identity, component and
 * freeze checks. Validation and the plain state total both carry one running byte count through
 * add_plugin_state.
 */
#include "quova/app/session_file/rack_validation.h"

#include <cmath>
#include <limits>

#include "base/json_bounded.h"
#include "base/json_record.h"
#include "quova/app/session_file/encoding.h"
#include "quova/app/session_file/json_bounds.h"

namespace quova_app_session_file {

using base::JsonError;
using base::JsonNode;

namespace {

// Both caps apply to the sums over the whole list, not to one rack: two racks with 3000 member
// signatures each reach 6000 and are refused at the second.
constexpr std::size_t kMaxFreezeSignatureTotal = 4096;
constexpr std::size_t kMaxFreezeOutputTotal = 8192;

base::Result<std::vector<InstrumentRackRow>, JsonError> read_rack_list(const base::JsonDocument& document) {
    auto elements = TRY(document.root().array("a bounded array of instrument racks"));
    std::vector<InstrumentRackRow> rows;
    std::size_t members = 0;
    std::size_t returns = 0;
    std::size_t signatures = 0;
    std::size_t outputs = 0;
    for (JsonNode element : elements) {
        // Tested before the element is decoded, so with 4096 rows already held the next element is
        // refused without reading its contents.
        if (rows.size() == kMaxRackRows) {
            return base::fail(element.error("instrument rack count exceeds the session limit"));
        }
        InstrumentRackRow row = TRY(read_rack_row(element));
        // The counters live outside the loop, so many small racks can reach the limit together
        // even when no single rack does.
        members += row.members.size();
        if (members > kMaxRackRoutes) {
            return base::fail(element.error("instrument rack member count exceeds the session limit"));
        }
        returns += row.returns.size();
        if (returns > kMaxRackRoutes) {
            return base::fail(element.error("instrument rack return count exceeds the session limit"));
        }
        if (row.freeze) {
            signatures += row.freeze->member_midi_signatures.size();
            outputs += row.freeze->outputs.size();
            if (signatures > kMaxFreezeSignatureTotal || outputs > kMaxFreezeOutputTotal) {
                return base::fail(element.error("rack freeze manifest count exceeds the session limit"));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A part index may be 0 to 4095. Explicit MIDI channels count from zero, so 15 passes and 16
// fails; any other MIDI choice passes without a channel test.
bool member_reopens(const RackMemberRow& member) {
    if (member.part_index > kMaxMemberPartIndex) {
        return false;
    }
    const auto* given = std::get_if<MidiExplicit>(&member.midi);
    return given == nullptr || given->channel < 16;
}

// Requires row.component to be set, which the caller tests first. A VST3 component must agree with
// the row's own path and uid, while any other kind must have a rack to itself.
SessionResult<void> check_component(const InstrumentRackRow& row) {
    namespace ic = quova_audio::instrument_component;
    ic::InstrumentComponent component = TRY(row.component->to_component());
    if (const auto* vst3 = std::get_if<ic::Vst3Component>(&component.variant())) {
        // The component is turned back into its row form so that its path can be compared with
        // row.path as stored text.
        InstrumentComponentRow canonical = InstrumentComponentRow::from_component(component);
        const auto& stored = std::get<Vst3ComponentRow>(canonical.value);
        if (stored.path != row.path || vst3->class_id != row.uid) {
            return base::fail(damaged("exact VST3 selector does not match its compatibility fields"));
        }
        return {};
    }
    // The member count comes first because later terms read members[0], which an empty rack does
    // not have.
    bool dedicated =
        row.members.size() == 1 && row.returns.empty() && row.path.empty() && row.members[0].event_bus == 0 &&
        std::holds_alternative<MidiPreserveSourceChannel>(row.members[0].midi) &&
        std::holds_alternative<OutputAllBusesDownmix>(row.members[0].output) && row.uid == component.identity_key();
    if (!dedicated) {
        return base::fail(damaged("AUv2 instruments must use one exact dedicated rack"));
    }
    return {};
}

// Compares the manifest with the rack that carries it and needs row.freeze to be set. The checks
// go from plain values to plug-in identity, then signatures, then outputs, and the first mismatch
// ends them.
SessionResult<void> check_freeze(const InstrumentRackRow& row) {
    const RackFreezeManifestRow& m = *row.freeze;
    const auto* fixed = std::get_if<BufferFixed>(&m.requested_buffer);
    if (m.set_key == 0 || m.lifecycle_generation == 0 || m.source_hash == 0 || m.state_hash == 0 || m.route_hash == 0 ||
        m.block_frames == 0 || m.format_version != kFreezeManifestVersion || m.sample_rate == 0 || m.channels == 0 ||
        (fixed != nullptr && fixed->frames == 0)) {
        return base::fail(damaged("rack freeze manifest has invalid identity or output geometry"));
    }
    if (m.plugin_uid != row.uid || m.plugin_path != row.path) {
        return base::fail(damaged("rack freeze plug-in identity does not match its rack"));
    }
    // Equal sizes are settled first because the loop below indexes both lists with the same i.
    // Order counts too: signatures for parts 2, 1 do not match members 1, 2.
    if (m.member_midi_signatures.size() != row.members.size()) {
        return base::fail(damaged("rack freeze member MIDI manifest does not match its rack"));
    }
    for (std::size_t i = 0; i < row.members.size(); ++i) {
        if (m.member_midi_signatures[i].part_index != row.members[i].part_index) {
            return base::fail(damaged("rack freeze member MIDI manifest does not match its rack"));
        }
    }
    bool shared_main = row.bank && row.bank->output_mode == "shared_main";
    // Outputs list the members first, then the returns. Two members and one return need three
    // outputs, with index 2 checked against returns[0]; under a shared_main bank the members add
    // none, so the same rack needs one output, at index 0.
    std::size_t member_outputs = shared_main ? 0 : row.members.size();
    if (m.outputs.size() != member_outputs + row.returns.size()) {
        return base::fail(damaged("rack freeze output manifest is incomplete"));
    }
    for (std::size_t i = 0; i < m.outputs.size(); ++i) {
        const RackFreezeOutputRow& output = m.outputs[i];
        // NaN would slip through the comparison alone, as NaN < 1.0f is false, so finiteness is
        // tested on its own.
        if (!std::isfinite(output.peak_scale) || output.peak_scale < 1.0f) {
            return base::fail(damaged("rack freeze output peak scale is invalid"));
        }
        bool in_order = false;
        if (i < member_outputs) {
            const auto* part = std::get_if<FreezeToPart>(&output.destination);
            in_order = part != nullptr && part->part_index == row.members[i].part_index;
        } else {
            const auto* ret = std::get_if<FreezeToReturn>(&output.destination);
            in_order = ret != nullptr && ret->return_id == row.returns[i - member_outputs].id;
        }
        if (!in_order) {
            return base::fail(damaged("rack freeze output order does not match its rack routes"));
        }
    }
    return {};
}

}  // namespace

SessionResult<std::vector<InstrumentRackRow>> decode_instrument_racks(std::string_view text) {
    // The lambda gathers parse errors and row errors into one result, so both get the same prefix
    // below.
    auto read = [&]() -> base::Result<std::vector<InstrumentRackRow>, JsonError> {
        auto document = TRY(base::parse_json_document_bounded(text, kMaxSessionJsonValues));
        return read_rack_list(document);
    }();
    if (!read) {
        return base::fail(damaged("bad instrument_racks state: " + read.error().display()));
    }
    return std::move(*read);
}

SessionResult<std::uint64_t> add_plugin_state(std::uint64_t total, std::string_view state_b64) {
    std::uint64_t length = TRY(validated_state_b64_decoded_len(state_b64));
    if (length > kMaxPluginStateBytes) {
        return base::fail(damaged("instrument rack state exceeds the per-instrument limit of 64 MiB"));
    }
    // Written as a subtraction so the test itself cannot wrap: if total is 10 below the maximum, a
    // length of 11 is refused and 10 still fits.
    if (length > std::numeric_limits<std::uint64_t>::max() - total) {
        return base::fail(damaged("plug-in state size overflow"));
    }
    return total + length;
}

// Rules are tested row by row, so the error comes from the first row that breaks one; within a row
// the ID and route totals come before the component and freeze checks. An empty list gives 0.
SessionResult<std::uint64_t> validate_rack_rows_for_reopen(const std::vector<InstrumentRackRow>& rows) {
    if (rows.size() > kMaxRackRows) {
        return base::fail(damaged("instrument rack count exceeds the session limit"));
    }
    std::uint64_t total = 0;
    std::size_t members = 0;
    std::size_t returns = 0;
    for (const InstrumentRackRow& row : rows) {
        if (row.id == 0) {
            return base::fail(damaged("instrument rack ID is zero"));
        }
        members += row.members.size();
        returns += row.returns.size();
        if (members > kMaxRackRoutes || returns > kMaxRackRoutes) {
            return base::fail(damaged("instrument rack route count exceeds the session limit"));
        }
        if (!std::ranges::all_of(row.members, member_reopens)) {
            return base::fail(damaged("instrument rack member cannot be reopened"));
        }
        if (std::ranges::any_of(row.returns, [](const RackReturnRow& r) { return r.id == 0; })) {
            return base::fail(damaged("instrument rack return ID is zero"));
        }
        if (row.component) {
            TRY(check_component(row));
        }
        if (row.freeze) {
            TRY(check_freeze(row));
        }
        total = TRY(add_plugin_state(total, row.state_b64));
    }
    return total;
}

// Tests nothing but the state sizes. Taking the starting total lets a caller chain several lists
// into one sum, as the session loader does with active racks and parked banks.
SessionResult<std::uint64_t> rack_state_total(const std::vector<InstrumentRackRow>& rows, std::uint64_t total) {
    for (const InstrumentRackRow& row : rows) {
        total = TRY(add_plugin_state(total, row.state_b64));
    }
    return total;
}

// Parse and row errors both become an empty result: the session loader tries this after the list
// reader has refused a text, and keeps the text itself when this fails too.
std::optional<std::vector<InstrumentRackRow>> single_rack_row(std::string_view text) {
    auto document = base::parse_json_document_bounded(text, kMaxSessionJsonValues);
    if (!document) {
        return std::nullopt;
    }
    auto row = read_rack_row(document->root());
    if (!row) {
        return std::nullopt;
    }
    return std::vector<InstrumentRackRow>{std::move(*row)};
}

}  // namespace quova_app_session_file
