/*
 * Runs a chain of plug-in effects over stereo audio and gives back output that lines up with the
 * input. open checks the chain and makes a stage for each slot not bypassed; process_from passes a
 * chunk through the stages in order, splitting it where tempo or meter changes and trimming
 * reported latency; finish pushes silence through to recover that latency and the tails.
 * process_effect_chain_pcm drives them in that order for a whole buffer. Each stage keeps its own
 * timeline position, since trimming can hand a later stage fewer frames than the one before it
 * received.
 */
#include "quova/audio/fx_offline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <variant>

#include "base/checked.h"
#include "base/overloaded.h"
#include "quova/audio/effect_graph.h"
#include "quova/audio/render_stream.h"

namespace quova_audio::fx_offline {

namespace {

using fx::FxError;
namespace ws = kavlo_isolation::stream;

constexpr auto sat_add = base::saturating_add<std::uint64_t>;

base::Result<void, FxError> check_cancel(const CancelCallback& cancel) {
    if (cancel && cancel()) {
        return base::fail(FxError{"Effect render cancelled"});
    }
    return {};
}

// Bypassed slots are checked like the rest. The block limit also bounds the input buffers that
// open allocates for each stage.
base::Result<void, FxError> check_chain(const fx::EffectChain& chain, std::uint32_t sample_rate, std::size_t block) {
    if (chain.size() > fx::kMaxSlotsPerChain || sample_rate == 0 || sample_rate > kMaxRenderSampleRate || block == 0 ||
        block > kMaxRenderBlock) {
        return base::fail(FxError{"Effect render geometry exceeds limits"});
    }
    std::set<std::uint64_t> ids;
    std::uint64_t state_total = 0;
    for (const fx::EffectSlot& slot : chain) {
        if (slot.id == 0 || !ids.insert(slot.id).second || slot.state.size() > fx::kMaxSlotStateBytes) {
            return base::fail(FxError{"Invalid or oversized effect state"});
        }
        state_total += slot.state.size();
        // Tested after each slot, with each addend at most 64 MiB, so the total cannot overflow.
        // Two full slots reach exactly 128 MiB and pass; one more byte in a third slot fails.
        if (state_total > fx::kMaxGraphStateBytes) {
            return base::fail(FxError{"Effect state exceeds graph budget"});
        }
    }
    return {};
}

}  // namespace

struct EffectChainStream::Stage {
    ws::WorkerPluginStream stream;
    std::vector<float> input_left, input_right;
    std::size_t input_bus = 0;
    // The whole reported latency, kept unchanged because finish needs it for the flush length.
    std::uint64_t latency = 0;
    // Counts down from latency to 0 as leading output frames are discarded, over as many chunks as
    // that takes.
    std::uint64_t latency_to_trim = 0;
    std::optional<std::uint32_t> tail;  // none for an unbounded tail
    std::uint64_t frames_done = 0;      // the stage's timeline position
};

// Defaulted here, where Stage is complete, because destroying a unique_ptr to it needs the full
// type.
EffectChainStream::EffectChainStream(EffectChainStream&&) noexcept = default;
EffectChainStream& EffectChainStream::operator=(EffectChainStream&&) noexcept = default;
EffectChainStream::~EffectChainStream() = default;

std::size_t EffectChainStream::stage_count() const {
    return stages_.size();
}

base::Result<EffectChainStream, FxError> EffectChainStream::open(const fx::EffectChain& chain,
                                                                 std::uint32_t sample_rate, std::size_t block,
                                                                 const transport::TempoContext& tempo,
                                                                 const std::string& worker_executable) {
    if (auto valid = check_chain(chain, sample_rate, block); !valid) {
        return base::fail(valid.error());
    }
    EffectChainStream out;
    out.tempo_ = tempo;
    out.clock_ = tempo.clock();
    out.block_ = block;
    out.sample_rate_ = sample_rate;
    const transport::BlockTransport start =
        transport::transport_for_block(out.clock_, tempo.meters, tempo.ticks_per_quarter, 0, sample_rate);

    std::uint64_t chain_latency = 0;
    for (const fx::EffectSlot& slot : chain) {
        // No stage is made, so the audio passes by untouched, and stage indexes stop matching slot
        // indexes after a bypassed slot.
        if (slot.bypass) {
            continue;
        }
        auto native = effect_graph::effect_component(slot);
        if (!native) {
            return base::fail(native.error());
        }
        ws::StreamConfiguration config;
        if (!slot.state.empty()) {
            config.state = slot.state;
        }
        config.sample_rate = static_cast<double>(sample_rate);
        config.max_block_frames = block;
        config.tempo = start.tempo_bpm;
        // Clamped while still unsigned, so the conversion to a signed value cannot turn a huge
        // numerator negative.
        config.numerator = static_cast<std::int32_t>(std::min<std::uint32_t>(start.numerator, 255));
        config.denominator = static_cast<std::int32_t>(std::min<std::uint32_t>(start.denominator, 255));
        ws::WorkerConfiguration worker;
        worker.executable = worker_executable;
        worker.stream_deadline = kStageStreamDeadline;
        worker.block_deadline = kStageBlockDeadline;
        auto opened =
            std::visit(base::overloaded{
                           [&](const instrument_component::NativeVst3Component& vst3) {
                               return ws::WorkerPluginStream::open(vst3.bundle_path, vst3.class_id, config, worker);
                           },
                           [&](const instrument_component::NativeAudioUnitComponent& unit) {
                               return ws::WorkerPluginStream::open_audio_unit_with_policy(
                                   vst3_render::audio_unit_selection(unit), config, worker, false);
                           },
                       },
                       *native);
        if (!opened) {
            return base::fail(FxError{opened.error().message()});
        }
        const char* format =
            std::holds_alternative<instrument_component::NativeVst3Component>(*native) ? "VST3" : "AUv2";
        auto bus = effect_graph::stereo_buses(format, opened->input_buses(), opened->output_buses(),
                                              !opened->event_input_buses().empty());
        if (!bus) {
            return base::fail(bus.error());
        }
        chain_latency = sat_add(chain_latency, opened->latency_samples());
        // The limit is on the sum over the chain: at 48000 Hz two effects of 48000 samples each
        // reach 96000 and pass, and one sample more is refused.
        if (chain_latency > 2ull * sample_rate) {
            return base::fail(FxError{"Effect latency exceeds two seconds"});
        }
        // Read before the next statement moves the opened stream into the stage.
        const std::uint32_t reported_tail = opened->tail_samples();
        auto stage = std::make_unique<Stage>(Stage{std::move(*opened), std::vector<float>(block, 0.0f),
                                                   std::vector<float>(block, 0.0f), *bus, 0, 0, std::nullopt, 0});
        stage->latency = stage->stream.latency_samples();
        stage->latency_to_trim = stage->latency;
        // The largest 32-bit value stands for an endless tail and leaves tail empty; 0 is a real
        // tail of no frames.
        if (reported_tail != std::numeric_limits<std::uint32_t>::max()) {
            stage->tail = reported_tail;
        }
        out.stages_.push_back(std::move(stage));
    }
    return out;
}

// Hands the output of one stage to the next through working, which starts as the caller's chunk.
// The result can be shorter than the chunk, or empty, while latency is being trimmed; with no
// stage to run, the checked input comes back unchanged. finish passes a later first_stage to flush
// one stage without feeding those before it again.
base::Result<std::vector<float>, FxError> EffectChainStream::process_from(std::size_t first_stage,
                                                                          std::span<const float> chunk,
                                                                          const CancelCallback& cancel) {
    if (auto go = check_cancel(cancel); !go) {
        return base::fail(go.error());
    }
    if (chunk.size() % 2 != 0 || chunk.size() / 2 > block_) {
        return base::fail(FxError{"Effect input is not a bounded stereo block"});
    }
    if (!std::ranges::all_of(chunk, [](float s) { return std::isfinite(s); })) {
        return base::fail(FxError{"Effect input contains non-finite samples"});
    }
    std::vector<float> working(chunk.begin(), chunk.end());
    for (std::size_t s = first_stage; s < stages_.size(); ++s) {
        if (auto go = check_cancel(cancel); !go) {
            return base::fail(go.error());
        }
        if (working.empty()) {
            return working;  // an earlier stage's whole output for this chunk was latency
        }
        Stage& stage = *stages_[s];
        const std::size_t frames = working.size() / 2;
        for (std::size_t j = 0; j < frames; ++j) {
            stage.input_left[j] = working[2 * j];
            stage.input_right[j] = working[2 * j + 1];
        }
        working.clear();

        // A plug-in sees each change of tempo or meter at its exact frame.
        transport::SplitOffsets splits;
        transport::LastSentTransport last;
        // Collects the offsets where the transport changes inside this chunk. The position is the
        // stage's own: with earlier latency trimmed, its input frame 0 is frame 0 of the music,
        // however much the earlier stages have consumed.
        transport::for_each_transport_command(clock_, tempo_.meters, tempo_.ticks_per_quarter, stage.frames_done,
                                              frames, sample_rate_, last,
                                              [&splits](std::uint32_t offset) { splits.record(offset); });
        std::vector<std::size_t> cuts{0};
        for (std::uint32_t offset : splits.offsets) {
            // Keeps the cuts strictly rising and inside the chunk, so no piece is empty. Offsets
            // 0, 200 and 200 in 512 frames would leave the cuts 0, 200 and 512, giving pieces of
            // 200 and 312 frames.
            if (offset > cuts.back() && offset < frames) {
                cuts.push_back(offset);
            }
        }
        cuts.push_back(frames);

        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            if (auto go = check_cancel(cancel); !go) {
                return base::fail(go.error());
            }
            const std::size_t begin = cuts[c];
            const std::size_t length = cuts[c + 1] - begin;
            const transport::BlockTransport now = transport::transport_for_block(
                clock_, tempo_.meters, tempo_.ticks_per_quarter, sat_add(stage.frames_done, begin), sample_rate_);
            auto set = stage.stream.set_transport(
                now.tempo_bpm, static_cast<std::int32_t>(std::min<std::uint32_t>(now.numerator, 255)),
                static_cast<std::int32_t>(std::min<std::uint32_t>(now.denominator, 255)));
            if (!set) {
                return base::fail(FxError{set.error().message()});
            }
            const std::span<const float> channels[] = {
                std::span<const float>(stage.input_left).subspan(begin, length),
                std::span<const float>(stage.input_right).subspan(begin, length)};
            const kavlo::audio_input::BusInput<float> input[] = {{stage.input_bus, channels}};
            auto block = stage.stream.process_block_with_input(length, input, {}, {});
            if (!block) {
                return base::fail(FxError{block.error().message()});
            }
            auto left = block->audio.bus_channel(0, 0);
            auto right = block->audio.bus_channel(0, 1);
            if (!left || !right) {
                return base::fail(FxError{"Effect lost stereo output"});
            }
            const auto finite = [](float v) { return std::isfinite(v); };
            if (!std::ranges::all_of(*left, finite) || !std::ranges::all_of(*right, finite)) {
                return base::fail(FxError{"Effect produced non-finite audio"});
            }
            // With a latency of 700 and pieces of 512 frames, the first piece is dropped whole and
            // leaves 188; the second drops 188 and passes on 324.
            const std::size_t dropped =
                static_cast<std::size_t>(std::min<std::uint64_t>(length, stage.latency_to_trim));
            stage.latency_to_trim -= dropped;
            for (std::size_t j = dropped; j < length && j < left->size() && j < right->size(); ++j) {
                working.push_back((*left)[j]);
                working.push_back((*right)[j]);
            }
        }
        // Advances by the frames fed in, not by those passed on, so trimming does not shift the
        // tempo map for this stage.
        stage.frames_done = sat_add(stage.frames_done, frames);
    }
    return working;
}

// Takes the stream by value, so an early return destroys the stages with it. Stages are flushed
// first to last: silence enters at stage s, and what comes out still runs through the later stages
// before their own flush begins.
base::Result<bool, FxError> EffectChainStream::finish(EffectChainStream stream, std::uint64_t tail_budget,
                                                      const CancelCallback& cancel, const FlushSink& sink) {
    const std::vector<float> silence(stream.block_ * 2, 0.0f);
    std::uint64_t used = 0;
    bool cut = false;
    for (std::size_t s = 0; s < stream.stages_.size(); ++s) {
        const Stage& stage = *stream.stages_[s];
        // A budget of 1000 frames with tails of 600 and 800 grants 600, then 400, and reports a
        // cut. A tail that just fits is not a cut; an unbounded one always is, and it takes all
        // that remains.
        const std::uint64_t remaining = tail_budget > used ? tail_budget - used : 0;
        const std::uint64_t granted = stage.tail ? std::min<std::uint64_t>(remaining, *stage.tail) : remaining;
        cut = cut || !stage.tail || remaining < *stage.tail;
        used = sat_add(used, granted);
        // Latency is not charged to the budget: its flush makes up for the frames trimmed at the
        // front, so even a budget of 0 keeps the end of the audio.
        std::uint64_t flush = sat_add(stage.latency, granted);
        while (flush > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(stream.block_, flush));
            auto out = stream.process_from(s, std::span<const float>(silence).first(2 * n), cancel);
            if (!out) {
                return base::fail(out.error());
            }
            // The piece may be empty while this stage or a later one is still trimming, so a sink
            // has to accept that.
            if (auto taken = sink(*out); !taken) {
                return base::fail(taken.error());
            }
            flush -= n;
        }
    }
    std::optional<FxError> first;
    // Goes on after a failure so that every worker gets its finish; the first error is the one
    // returned.
    for (auto& stage : stream.stages_) {
        auto finished = kavlo_isolation::stream::WorkerPluginStream::finish(std::move(stage->stream));
        if (!finished && !first) {
            first = FxError{finished.error().message()};
        }
    }
    if (first) {
        return base::fail(std::move(*first));
    }
    return cut;
}

base::Result<ProcessedPcm, FxError> process_effect_chain_pcm(const fx::EffectChain& chain, std::span<const float> pcm,
                                                             std::uint32_t sample_rate, std::size_t block,
                                                             const transport::TempoContext& tempo,
                                                             std::uint64_t tail_budget, const CancelCallback& cancel) {
    if (pcm.size() % 2 != 0) {
        return base::fail(FxError{"Effect PCM must be stereo"});
    }
    std::string worker;
    // The worker is looked up only when some slot will run, so an empty or wholly bypassed chain
    // works without one.
    if (std::ranges::any_of(chain, [](const fx::EffectSlot& slot) { return !slot.bypass; })) {
        auto exe = vst3_render::worker_exe();
        if (!exe) {
            return base::fail(FxError{exe.error().message()});
        }
        worker = std::move(*exe);
    }
    auto stream = EffectChainStream::open(chain, sample_rate, block, tempo, worker);
    if (!stream) {
        return base::fail(stream.error());
    }
    ProcessedPcm out;
    out.pcm.reserve(pcm.size());
    const std::size_t chunk_samples = block * 2;
    // open has refused a block of 0, so the step always moves forward. 1200 frames in blocks of
    // 512 go through as 512, 512 and 176.
    for (std::size_t start = 0; start < pcm.size(); start += chunk_samples) {
        auto processed = stream->process(pcm.subspan(start, std::min(chunk_samples, pcm.size() - start)), cancel);
        if (!processed) {
            return base::fail(processed.error());
        }
        out.pcm.insert(out.pcm.end(), processed->begin(), processed->end());
    }
    // Must come after the last chunk: the silence continues each stage's timeline where the audio
    // stopped.
    auto cut = EffectChainStream::finish(std::move(*stream), tail_budget, cancel,
                                         [&out](std::span<const float> piece) -> base::Result<void, FxError> {
                                             out.pcm.insert(out.pcm.end(), piece.begin(), piece.end());
                                             return {};
                                         });
    if (!cut) {
        return base::fail(cut.error());
    }
    out.cut = *cut;
    return out;
}

}  // namespace quova_audio::fx_offline
