/*
 * Turns an effect configuration into a running graph and, at the end, turns that graph back into a
 * configuration. prepare_effect_graph checks its input, then lets a single ChainBuilder build the
 * part chains and after them the master chain, so slot numbering, the editor list and the byte
 * count run on from chain to chain. The slot index ties a processor, its editor and its entry in
 * the shared health object together. On the callback the graph is driven through process_part and
 * invalidate, while the application reads the health flags. capture_state needs both halves,
 * because the session sits in the processor and the worker's control in the editor list.
 */
#include "quova/audio/effect_graph.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <variant>

#include "base/checked.h"
#include "base/overloaded.h"

namespace quova_audio::effect_graph {

namespace {

using fx::FxError;
using instrument_component::InstrumentComponentErrorKind;

// Stands for an infinite tail while a chain is added up; saturating addition keeps the sum there
// whatever follows.
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
/// What one processor holds besides its dry delay: four laps of two channels and the staging around them.
constexpr std::uint64_t kProcessorBytesPerLapFrame = 144;
constexpr std::uint64_t kDelayBytesPerFrame = 8;  // two channels of 32-bit samples

// Latencies come from plug-ins, so sums saturate: a huge value stays above the limits it is
// compared with instead of wrapping round to a small one.
constexpr auto sat_add = base::saturating_add<std::uint64_t>;
constexpr auto sat_mul = base::saturating_mul<std::uint64_t>;

const char* format_of(const instrument_component::NativeComponent& component) {
    return std::holds_alternative<instrument_component::NativeVst3Component>(component) ? "VST3" : "AUv2";
}

// An empty slot state leaves component_state unset rather than set to an empty vector. The
// narrowing of max_block loses nothing, since prepare_effect_graph has already refused blocks
// above kMaxEffectBlock.
EffectWorkerOptions worker_options(const fx::EffectSlot& slot, const instrument_component::NativeComponent& native,
                                   std::uint32_t sample_rate, std::size_t max_block,
                                   const std::string& worker_executable) {
    EffectWorkerOptions options;
    options.worker_executable = worker_executable;
    if (!slot.state.empty()) {
        options.component_state = slot.state;
    }
    options.sample_rate = static_cast<double>(sample_rate);
    options.block_size = static_cast<std::uint32_t>(max_block);
    options.structural_restart_guarding = std::holds_alternative<instrument_component::NativeVst3Component>(native);
    editor_host::apply(options);
    return options;
}

/// A slot's worker, started and checked, with the bus it takes its input on.
struct StartedSlot {
    OpenedEffectWorker worker;
    std::size_t input_bus = 0;
};

// Resolves the component, opens the worker, then checks the buses the worker reported, and stops
// at the first failure with its text. The buses are known only once the worker runs, so a refusal
// at that point destroys the opened worker, whose unfinished control aborts it.
base::Result<StartedSlot, std::string> start_slot(const fx::EffectSlot& slot, std::uint32_t sample_rate,
                                                  std::size_t max_block, const std::string& worker_executable,
                                                  const EffectWorkerOpener& open) {
    auto native = effect_component(slot);
    if (!native) {
        return base::fail(native.error().text);
    }
    auto opened = open(*native, worker_options(slot, *native, sample_rate, max_block, worker_executable));
    if (!opened) {
        return base::fail(opened.error());
    }
    auto bus =
        stereo_buses(format_of(*native), opened->report.inputs, opened->report.outputs, opened->report.event_input);
    if (!bus) {
        return base::fail(bus.error().text);
    }
    return StartedSlot{std::move(*opened), *bus};
}

/// Builds the processors of one chain, counting its latency, tail and buffers against the graph's limits.
struct ChainBuilder {
    std::uint32_t sample_rate = 0;
    std::size_t max_block = 0;
    // The reference members belong to prepare_effect_graph and must outlive the builder. They
    // carry the totals from one build call to the next, whereas latency and tail start afresh in
    // each Chain.
    const std::string& worker_executable;
    const EffectWorkerOpener& open;
    std::vector<EffectEditor>& editors;
    std::uint64_t& buffer_bytes;
    std::size_t& slot_index;

    struct Chain {
        std::vector<EffectProcessor> processors;
        std::uint64_t latency = 0;
        std::uint64_t tail = 0;
    };

    // Adds each slot's latency and buffers to the totals and checks the limits before its
    // processor allocates anything. With 512-frame laps and a plug-in latency of 1000, a slot adds
    // 1512 frames of latency and 144 * 512 + 8 * 1512 = 85824 bytes.
    base::Result<Chain, FxError> build(const fx::EffectChain& slots) {
        Chain chain;
        for (const fx::EffectSlot& slot : slots) {
            EffectProcessorParts parts;
            parts.max_block = max_block;
            parts.slot_index = slot_index;
            parts.sample_rate = sample_rate;
            parts.bypass = slot.bypass;
            // Stays zero for a bypassed slot whose worker did not start, as do the plug-in latency
            // and the input bus; such a slot also gets no session, handle or editor entry.
            std::uint32_t tail = 0;
            auto started = start_slot(slot, sample_rate, max_block, worker_executable, open);
            if (started) {
                parts.session = std::move(started->worker.session);
                parts.handle = std::move(started->worker.handle);
                parts.plugin_latency = started->worker.report.latency;
                parts.input_bus = started->input_bus;
                tail = started->worker.report.tail;
                // The control moves into the shared list before the limits below are checked, so
                // it is the caller's list that releases it when one of them fails.
                editors.push_back({slot_index, slot.id, std::move(started->worker.control)});
            } else if (!slot.bypass) {
                return base::fail(FxError{fmt::format("{}: {}", slot.name, started.error())});
            }
            // A bypassed slot whose plug-in will not start passes its audio through with the timing of a lap.
            const std::uint64_t latency = sat_add(parts.plugin_latency, max_block);
            chain.latency = sat_add(chain.latency, latency);
            // Two seconds of frames, 96000 at 48 kHz. The factor is 64-bit so that the product
            // cannot overflow.
            if (chain.latency > 2ull * sample_rate) {
                return base::fail(FxError{"Effect chain latency exceeds two seconds"});
            }
            buffer_bytes = sat_add(buffer_bytes, sat_add(sat_mul(kProcessorBytesPerLapFrame, max_block),
                                                         sat_mul(kDelayBytesPerFrame, latency)));
            if (buffer_bytes > kMaxEffectBufferBytes) {
                return base::fail(FxError{"Effect buffers exceed 128 MiB"});
            }
            // The report marks an infinite tail with the largest 32-bit value, which is widened
            // here to the 64-bit marker instead of being added as a length.
            chain.tail = tail == std::numeric_limits<std::uint32_t>::max() ? kMaxU64 : sat_add(chain.tail, tail);
            chain.processors.emplace_back(std::move(parts));
            // Counts slots that did not start as well, because the index must match the slot's
            // place in the id list given to GraphHealth.
            ++slot_index;
        }
        return chain;
    }
};

/// The configuration's slot of that id.
fx::EffectSlot* slot_with_id(fx::EffectGraphConfig& config, std::uint64_t id) {
    // The pointer leads into the chain itself, so it holds only while that chain is not resized.
    // The part chains are searched before the master, and null means no slot has the id.
    const auto find_in = [id](fx::EffectChain& chain) -> fx::EffectSlot* {
        auto found = std::ranges::find(chain, id, &fx::EffectSlot::id);
        return found == chain.end() ? nullptr : &*found;
    };
    for (fx::EffectChain& chain : config.parts) {
        if (fx::EffectSlot* slot = find_in(chain)) {
            return slot;
        }
    }
    return find_in(config.master);
}

// Finds the processor by the number ChainBuilder gave it, which is unique across the part chains
// and the master; null when no processor carries it.
EffectProcessor* processor_with_slot(RealtimeEffectGraph& graph, std::size_t slot_index) {
    const auto find_in = [slot_index](std::vector<EffectProcessor>& chain) -> EffectProcessor* {
        auto found = std::ranges::find(chain, slot_index, &EffectProcessor::slot_index);
        return found == chain.end() ? nullptr : &*found;
    };
    for (auto& chain : graph.parts) {
        if (EffectProcessor* processor = find_in(chain)) {
            return processor;
        }
    }
    return find_in(graph.master);
}

}  // namespace

// Whether hosting is allowed is asked before the component is resolved, so a disabled format is
// reported even when the path or class is wrong too.
base::Result<instrument_component::NativeComponent, FxError> effect_component(const fx::EffectSlot& slot) {
    if (auto enabled = slot.component.ensure_hosting_enabled(); !enabled) {
        return base::fail(effect_component_error(enabled.error()));
    }
    auto native = slot.component.to_native_component();
    if (!native) {
        return base::fail(effect_component_error(native.error()));
    }
    return *native;
}

// A missing and an invalid class id share one text, since the user has to name an exact class in
// both cases.
FxError effect_component_error(const instrument_component::InstrumentComponentError& error) {
    switch (error.kind) {
        case InstrumentComponentErrorKind::MissingClassId:
        case InstrumentComponentErrorKind::InvalidClassId:
            return {"Effect requires an exact VST3 class"};
        case InstrumentComponentErrorKind::RelativePath:
            return {"Effect path must be absolute"};
        default:
            return {error.message()};
    }
}

// Auxiliary and inactive inputs are tolerated, but the output list must hold exactly one bus. With
// an active auxiliary input at index 0 and the active stereo main at index 1, the result is 1; a
// second output bus is refused even when it is inactive.
base::Result<std::size_t, FxError> stereo_buses(std::string_view format,
                                                std::span<const kavlo::routing::AudioBusInfo> inputs,
                                                std::span<const kavlo::routing::AudioBusInfo> outputs,
                                                bool event_input) {
    const auto main_active = [](const kavlo::routing::AudioBusInfo& bus) { return bus.is_main && bus.active; };
    auto input = std::ranges::find_if(inputs, main_active);
    if (input == inputs.end()) {
        return base::fail(FxError{fmt::format("{} effect has no active main audio input", format)});
    }
    // Looking behind the first match is enough, as find_if has already ruled out the buses before
    // it.
    const bool another_main = std::any_of(std::next(input), inputs.end(), main_active);
    const bool one_stereo_output = outputs.size() == 1 && main_active(outputs[0]) && outputs[0].channel_count == 2;
    if (another_main || !one_stereo_output || input->channel_count != 2 || event_input) {
        return base::fail(FxError{
            fmt::format("{} effect requires an unambiguous stereo main input/output and no MIDI input", format)});
    }
    return static_cast<std::size_t>(std::distance(inputs.begin(), input));
}

void RealtimeEffectGraph::process_part(std::size_t part, std::span<float> left, std::span<float> right,
                                       std::uint64_t position, std::uint64_t offset,
                                       const effective_clock::EffectiveClock& clock,
                                       const transport::TempoContext& tempo, bool playing) {
    if (part >= parts.size()) {
        return;
    }
    // A baked part skips its processors and takes the full largest latency as plain delay, so it
    // stays in step with parts that run their chains.
    if (part < baked_parts.size() && baked_parts[part] != 0) {
        baked_alignment[part].process(left, right);
        return;
    }
    // Each processor hears the timeline later by the latency of those before it, so the offset
    // grows along the chain. Starting from 0 with latencies of 1512 and 512, the second processor
    // gets offset 1512.
    for (EffectProcessor& processor : parts[part]) {
        processor.process(left, right, position, offset, clock, tempo, playing, *health);
        offset = sat_add(offset, processor.latency());
    }
    // Makes up the rest: a chain of 512 frames beside a slowest chain of 1512 waits another 1000
    // here.
    part_alignment[part].process(left, right);
}

// The flag matters as much as the clearing. EffectProcessor::clear leaves a lap in flight marked
// as such, and only the raised flag keeps the next lap boundary from collecting that old audio.
// Nothing here lowers the flag again; a new graph brings new health.
void RealtimeEffectGraph::invalidate() {
    health->reprepare.store(true, std::memory_order_release);
    for (auto& chain : parts) {
        for (EffectProcessor& processor : chain) {
            processor.clear();
        }
    }
    for (EffectProcessor& processor : master) {
        processor.clear();
    }
    for (auto* delays : {&part_alignment, &baked_alignment}) {
        for (StereoDelay& delay : *delays) {
            delay.clear();
        }
    }
    master_alignment.clear();
}

// Parts run side by side, so only the slowest counts, while master processors run one after
// another and add up: a slowest part of 1512 and one master processor of 512 give 2024 frames.
std::uint64_t RealtimeEffectGraph::output_latency() const {
    std::uint64_t total = max_part_latency;
    for (const EffectProcessor& processor : master) {
        total = sat_add(total, processor.latency());
    }
    return total;
}

std::vector<std::uint64_t> EffectGraphStatus::faulted_slots() const {
    std::vector<std::uint64_t> faulted;
    // Position i in slot_ids is the slot index the processors report their faults under.
    for (std::size_t i = 0; i < health_->slot_ids.size(); ++i) {
        if (health_->is_faulted(i)) {
            faulted.push_back(health_->slot_ids[i]);
        }
    }
    return faulted;
}

bool EffectGraphStatus::needs_reprepare() const {
    // Pairs with the release stores in invalidate and in the processors' lap boundary.
    return health_->reprepare.load(std::memory_order_acquire);
}

// The slot needs an editor entry as well as being active in the configuration. A bypassed slot
// whose worker never started has no entry and gets the same refusal.
base::Result<void, FxError> EffectGraphControl::open_editor(std::uint64_t slot_id) {
    auto editor = std::ranges::find(editors_, slot_id, &EffectEditor::slot_id);
    if (editor == editors_.end() || !fx::is_active_slot(config_, slot_id)) {
        return base::fail(FxError{"Effect slot is no longer active"});
    }
    if (auto opened = editor->control->open_editor(); !opened) {
        return base::fail(FxError{opened.error()});
    }
    return {};
}

// The budget applies to each open editor, so three open editors may take three times as long. The
// first failure ends the round with that editor's error.
base::Result<bool, FxError> EffectGraphControl::pump_editors(std::chrono::nanoseconds budget) {
    bool any_open = false;
    for (EffectEditor& editor : editors_) {
        if (!editor.control->editor_open()) {
            continue;
        }
        if (auto pumped = editor.control->pump_editor(budget); !pumped) {
            return base::fail(FxError{pumped.error()});
        }
        // Asked again after the pump, because the window may have closed while it was being
        // serviced.
        any_open = any_open || editor.control->editor_open();
    }
    return any_open;
}

// Takes control and graph by value, so both are used up whether or not the capture succeeds. Each
// worker is finished or aborted before an error is returned, and states are written to a copy of
// the configuration.
base::Result<fx::EffectGraphConfig, FxError> EffectGraphControl::capture_state(
    EffectGraphControl control, std::unique_ptr<RealtimeEffectGraph> graph) {
    // The shared health object serves as the identity of a preparation: control and graph belong
    // together only if they point to the same one.
    if (graph == nullptr || control.status_.health() != graph->health) {
        return base::fail(FxError{"Effect capture belongs to a different worker generation"});
    }
    fx::EffectGraphConfig config = control.config_;
    std::optional<FxError> first_error;
    // Keeps the first error and lets the loop go on, so that the remaining workers are still ended
    // in order.
    const auto remember = [&](std::string text) {
        if (!first_error) {
            first_error = FxError{std::move(text)};
        }
    };
    for (EffectEditor& editor : control.editors_) {
        EffectProcessor* processor = processor_with_slot(*graph, editor.slot_index);
        // The session must leave the processor here, since finish takes ownership of it to stop
        // the worker. Without a session there is nothing to finish.
        std::unique_ptr<EffectLapSession> session = processor != nullptr ? processor->take_session() : nullptr;
        if (session == nullptr) {
            editor.control.reset();  // aborts the worker
            continue;
        }
        auto finished = editor.control->finish(std::move(session));
        editor.control.reset();
        fx::EffectSlot* slot = slot_with_id(config, editor.slot_id);
        if (!finished) {
            remember(std::move(finished.error()));
        } else if (*finished) {
            // An oversized state is dropped and makes the whole capture fail.
            if ((*finished)->size() > kMaxCapturedStateBytes) {
                remember("Effect state exceeds slot limit");
            } else if (slot != nullptr) {
                slot->state = std::move(**finished);
            }
        } else if (slot != nullptr && !slot->bypass) {
            // The worker ended but gave no state. For an enabled slot that is an error, since its
            // old state may be out of date; a bypassed slot keeps the state it had.
            remember("An enabled effect failed before its current state could be captured");
        }
    }
    if (first_error) {
        return base::fail(std::move(*first_error));
    }
    // The captured states make this a different configuration from the one validated at
    // preparation, so it is checked again.
    if (auto valid = fx::validate_effect_graph(config); !valid) {
        return base::fail(valid.error());
    }
    return config;
}

base::Result<PreparedEffectGraph, FxError> prepare_effect_graph(const fx::EffectGraphConfig& config,
                                                                std::uint32_t sample_rate, std::size_t max_block,
                                                                const std::string& worker_executable,
                                                                const EffectWorkerOpener& open) {
    if (auto valid = fx::validate_effect_graph(config); !valid) {
        return base::fail(valid.error());
    }
    if (config.parts.size() > kMaxGraphParts) {
        return base::fail(FxError{"Effect graph exceeds 4096 parts"});
    }
    // Rules out zero for both values and caps them, which the later frame and byte counts rely on.
    if (sample_rate == 0 || sample_rate > kMaxEffectSampleRate || max_block == 0 || max_block > kMaxEffectBlock) {
        return base::fail(FxError{"Effect processing geometry exceeds resource limits"});
    }
    // This list fixes what a slot index means: the builder's numbering, parts in order and then
    // the master, has to follow the order of for_each_slot.
    std::vector<std::uint64_t> ids;
    config.for_each_slot([&ids](const fx::EffectSlot& slot) { ids.push_back(slot.id); });
    auto health = std::make_shared<GraphHealth>(std::move(ids));

    // Editors started so far are dropped with a failed preparation, which aborts their workers.
    std::vector<EffectEditor> editors;
    std::uint64_t buffer_bytes = 0;
    std::size_t slot_index = 0;
    ChainBuilder builder{sample_rate, max_block, worker_executable, open, editors, buffer_bytes, slot_index};

    auto graph = std::make_unique<RealtimeEffectGraph>();
    std::uint64_t largest_part_tail = 0;
    std::vector<std::uint64_t> part_latencies;
    for (const fx::EffectChain& slots : config.parts) {
        auto chain = builder.build(slots);
        if (!chain) {
            return base::fail(chain.error());
        }
        graph->parts.push_back(std::move(chain->processors));
        part_latencies.push_back(chain->latency);
        graph->max_part_latency = std::max(graph->max_part_latency, chain->latency);
        largest_part_tail = std::max(largest_part_tail, chain->tail);
    }
    // Must come after the parts, so that master slots get the indices following theirs.
    auto master = builder.build(config.master);
    if (!master) {
        return base::fail(master.error());
    }
    graph->master = std::move(master->processors);

    const std::uint64_t most = graph->max_part_latency;
    // Chains that pass alone can fail together: at 48 kHz a part of 60000 frames and a master of
    // 50000 make 110000, above the 96000 allowed.
    if (sat_add(most, master->latency) > 2ull * sample_rate) {
        return base::fail(FxError{"Effect graph latency exceeds two seconds"});
    }
    // One master delay plus two delays for each part, all counted at the largest latency although
    // a part's own alignment is shorter. Three parts with a largest latency of 1512 give 1512 + 6
    // * 1512 = 10584 frames, or 84672 bytes, checked before the delays are allocated.
    const std::uint64_t alignment_frames = sat_add(most, sat_mul(2 * config.parts.size(), most));
    buffer_bytes = sat_add(buffer_bytes, sat_mul(kDelayBytesPerFrame, alignment_frames));
    if (buffer_bytes > kMaxEffectBufferBytes) {
        return base::fail(FxError{"Effect alignment exceeds 128 MiB"});
    }

    for (std::uint64_t latency : part_latencies) {
        // Cannot go below zero, since most is the maximum of these latencies. A part with an empty
        // chain has latency 0 and gets the full delay.
        graph->part_alignment.emplace_back(static_cast<std::size_t>(most - latency));
        graph->baked_alignment.emplace_back(static_cast<std::size_t>(most));
    }
    // All parts start as unbaked and run their chains until an entry is set.
    graph->baked_parts.assign(config.parts.size(), 0);
    graph->master_alignment = StereoDelay(static_cast<std::size_t>(most));
    graph->health = health;
    // Part tails overlap, so the longest one counts, and the master's rings on after it. An
    // infinite tail ends at the cap, 1440000 frames at 48 kHz.
    graph->tail_frames = std::min<std::uint64_t>(std::uint64_t{kMaxGraphTailSeconds} * sample_rate,
                                                 sat_add(master->tail, largest_part_tail));
    graph->max_block = max_block;
    graph->sample_rate = sample_rate;
    // The graph already holds its own reference to the health object, so moving this one into the
    // control leaves both sides sharing it.
    return PreparedEffectGraph{std::move(graph), EffectGraphControl(config, std::move(editors), std::move(health))};
}

}  // namespace quova_audio::effect_graph
