/*
 * Runs raw float stems through effect chains, stem by stem for part effects and over the summed
 * mix for the master chain. EffectContext::prepare comes first: it gives no context when no chain
 * has a slot, refuses part chains without a signal of their own, and fixes the transport, sample
 * rate and frame limit for later calls. process_raw and write_master_mix then work alike: they
 * feed blocks to a stream, write what it returns to a temporary raw file, let the tail ring out
 * within a budget and pass the processed file on.
 */
#include "quova/app/export/effect_context.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <set>
#include <system_error>
#include <utility>

#include "quova/app/export/audio_files.h"
#include "quova/app/export/export_job.h"
#include "quova/app/export/raw_bounce.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/app/playback/stem_midis.h"
#include "quova/audio/render_stream.h"
#include "quova/audio/vst3_render.h"

namespace quova_app_export {

namespace fs = std::filesystem;
namespace fx = quova_audio::fx;
using quova_audio::fx_offline::EffectChainStream;

namespace {

// Given to the stream when it opens and used as the chunk size by both feeders, so no block is
// larger than the stream was opened for.
constexpr std::size_t kEffectBlockFrames = 512;
constexpr std::size_t kRawReadBufferBytes = 8192;

constexpr std::string_view kNoSeparateSignal = "Part effects require a separately rendered part signal";
constexpr std::string_view kSharedRackSignal = "Part effects cannot process a shared instrument rack return";

// Reads errno, so it has to be called straight after the failing system call.
std::string error_text() {
    return std::error_code(errno, std::system_category()).message();
}

// A graph whose chains are all empty counts as having no effects, which spares prepare the work on
// the score.
bool has_slots(const fx::EffectGraphConfig& graph) {
    return !graph.master.empty() ||
           std::any_of(graph.parts.begin(), graph.parts.end(), [](const auto& chain) { return !chain.empty(); });
}

// Collects the parts of racks without the dedicated shape. Their sound reaches the bounce through
// a shared return, where a chain for one part would also change the others.
std::set<std::size_t> shared_rack_members(const ExportInputs& inputs) {
    std::set<std::size_t> members;
    if (inputs.racks) {
        for (const auto& rack : *inputs.racks) {
            if (!rack.has_dedicated_shape()) {
                for (const auto& member : rack.members) {
                    members.insert(static_cast<std::size_t>(member.part_index));
                }
            }
        }
    }
    return members;
}

/// The first part chain that has no signal of its own to run on.
std::optional<std::string_view> part_chain_refusal(const ExportInputs& inputs, std::size_t stem_count) {
    const auto shared = shared_rack_members(inputs);
    const auto& parts = inputs.effects->parts;
    for (std::size_t part = 0; part < parts.size(); ++part) {
        if (parts[part].empty()) {
            continue;
        }
        if (stem_count <= 1 && inputs.part_names.size() >= 2) {
            return kNoSeparateSignal;  // one stem carries the whole mix
        }
        // With 3 stems, parts 0 to 2 pass and part 3 is refused. The lower bound of 1 lets part 0
        // of a one-part score pass even when the stem count is 0.
        if (part >= std::max<std::size_t>(stem_count, 1)) {
            return kNoSeparateSignal;
        }
        if (shared.contains(part)) {
            return kSharedRackSignal;
        }
    }
    return std::nullopt;
}

// Keeps the bare pointer, so the flag has to outlive the callback. A null flag means the work
// cannot be cancelled.
quova_audio::fx_offline::CancelCallback cancel_poll(const CancelFlag* cancel) {
    return [cancel] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
}

/// Lets the chain ring out into `file` for at most `budget` frames, counting them in `written`, and notes in the
/// inputs when the budget cut a tail short.
base::Result<void, std::string> write_tail(EffectChainStream stream, std::uint64_t budget,
                                           const quova_audio::fx_offline::CancelCallback& poll, int file,
                                           std::vector<std::uint8_t>& scratch, std::uint64_t& written,
                                           const ExportInputs& inputs) {
    auto cut = EffectChainStream::finish(std::move(stream), budget, poll,
                                         [&](std::span<const float> tail) -> base::Result<void, fx::FxError> {
                                             if (auto wrote = write_raw_f32_samples(file, scratch, tail); !wrote) {
                                                 return base::fail(fx::FxError{wrote.error()});
                                             }
                                             // Counts frames, not samples: with two channels, a
                                             // tail block of 1024 samples adds 512.
                                             written += tail.size() / kBounceChannels;
                                             return {};
                                         });
    if (!cut) {
        return base::fail(cut.error().message());
    }
    // A shortened tail is not an error. The flag is set and not cleared here, so one cut among
    // several chains is enough to report it.
    if (*cut && inputs.tails_limited) {
        inputs.tails_limited->store(true, std::memory_order_relaxed);
    }
    return {};
}

}  // namespace

base::Result<std::optional<EffectContext>, std::string> EffectContext::prepare(const ExportInputs& inputs,
                                                                               std::size_t stem_count) {
    // An empty optional means success without effects, which callers have to tell apart from an
    // error.
    if (!inputs.effects || !has_slots(*inputs.effects)) {
        return std::optional<EffectContext>{};
    }
    if (auto valid = fx::validate_effect_graph(*inputs.effects); !valid) {
        return base::fail(valid.error().message());
    }
    if (auto refusal = part_chain_refusal(inputs, stem_count)) {
        return base::fail(std::string(*refusal));
    }
    const std::string_view score = inputs.musicxml ? std::string_view(*inputs.musicxml) : std::string_view();
    // Tempo and end time both come from this humanized performance, so the effects' transport
    // follows the same timing.
    const auto midi = quova_app_playback::humanized_midi(score, inputs.humanization);
    if (!midi) {
        return base::fail(std::string("Could not prepare effect transport from the score"));
    }
    auto events = quova_audio::vst3_render::smf_to_events(*midi);
    if (!events) {
        return base::fail(events.error().message());
    }
    EffectContext context;
    context.transport = quova_app_playback::transport_tempo(quova_app_playback::read_tempo_context(*midi));
    context.sample_rate = kBounceSampleRate;
    // Rounded up so that a last partial frame still fits: a product of 480000.2 gives a limit of
    // 480001.
    context.frame_limit =
        static_cast<std::uint64_t>(std::ceil((events->end_seconds + kEffectTailAllowanceSeconds) * kBounceSampleRate));
    return std::optional<EffectContext>{std::move(context)};
}

base::Result<EffectChainStream, std::string> EffectContext::open(const fx::EffectChain& slots) const {
    auto worker = quova_audio::vst3_render::worker_exe();
    if (!worker) {
        return base::fail(worker.error().message());
    }
    auto stream = EffectChainStream::open(slots, sample_rate, kEffectBlockFrames, transport, *worker);
    if (!stream) {
        return base::fail(stream.error().message());
    }
    return std::move(*stream);
}

// Replaces the stem's file and frame count after everything has succeeded. On an earlier return
// the stem still names its unprocessed file.
base::Result<void, std::string> EffectContext::process_raw(const fx::EffectChain& slots, RawStemFile& stem,
                                                           const ExportInputs& inputs, const CancelFlag* cancel) const {
    auto [processed, file] = TRY(RawBounce::temporary(stem.path));
    auto stream = TRY(open(slots));
    const int fd = ::open(stem.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return base::fail(error_text());
    }
    quova_audio::mixdown::StemReader reader(base::UniqueFd(fd), kRawReadBufferBytes);
    const auto poll = cancel_poll(cancel);
    std::vector<float> block(kEffectBlockFrames * kBounceChannels);
    std::vector<std::uint8_t> scratch;
    std::uint64_t written = 0;
    for (std::uint64_t at = 0; at < stem.frames;) {
        TRY(check_cancelled(cancel));
        // The last block may be shorter: 1300 frames are fed as 512, 512 and 276. The span is cut
        // to match, so samples left from the block before are not fed again.
        const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(kEffectBlockFrames, stem.frames - at));
        const std::span<float> samples(block.data(), frames * kBounceChannels);
        // Raw stems are little-endian floats, as this machine keeps them.
        TRY(reader.read_exact(
            std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(samples.data()), samples.size_bytes())));
        auto out = stream.process(samples, poll);
        if (!out) {
            return base::fail(out.error().message());
        }
        TRY(write_raw_f32_samples(file.get(), scratch, *out));
        // Counted from what the chain returns and not from what was fed, so the stem's length
        // stays right even if the two differ for a block.
        written += out->size() / kBounceChannels;
        at += frames;
    }
    // The budget comes from the unprocessed length, so this has to run before stem.frames is
    // overwritten.
    TRY(write_tail(std::move(stream), tail_budget(stem.frames), poll, file.get(), scratch, written, inputs));
    // The stem takes the processed file; the temporary takes the unprocessed one and deletes it as it goes.
    std::swap(stem.path, processed.stems.front().path);
    stem.frames = written;
    return {};
}

base::Result<fs::path, std::string> write_master_mix(const ExportInputs& inputs, ExportFormat format,
                                                     const fs::path& target, const RawBounce& bounce,
                                                     const CancelFlag* cancel) {
    // The context is made with the bounce; without it there is no transport or sample rate to open
    // the chain with.
    if (!bounce.fx) {
        return base::fail(std::string("Missing master effect render context"));
    }
    const EffectContext& context = *bounce.fx;
    auto [mixed, file] = TRY(RawBounce::temporary(target));
    auto stream = TRY(context.open(inputs.effects->master));
    const bool single_mix = bounce.is_single_mix(inputs.part_names.size());
    const auto mixes = raw_bounce_mixes(bounce.stems, inputs, single_mix);
    auto readers = TRY(bounce.open_all(bounce.stems.size()));

    const auto poll = cancel_poll(cancel);
    std::vector<std::uint8_t> scratch;
    std::uint64_t written = 0;
    // Master gain is applied here, ahead of the chain, and the sum stays unclipped so that peaks
    // above full scale reach the effects intact. The result is the length of the mix before
    // effects, from which the tail budget is taken.
    const auto length = TRY(quova_audio::mixdown::mixdown_raw_f32_stems_chunks_impl(
        readers, kBounceChannels, mixes, kEffectBlockFrames, cancel,
        [&](std::span<const float> chunk) -> base::Result<void, std::string> {
            auto out = stream.process(chunk, poll);
            if (!out) {
                return base::fail(out.error().message());
            }
            TRY(write_raw_f32_samples(file.get(), scratch, *out));
            written += out->size() / kBounceChannels;
            return {};
        },
        inputs.master_gain, quova_audio::mixdown::MixOutput::Unclipped));
    TRY(write_tail(std::move(stream), context.tail_budget(length), poll, file.get(), scratch, written, inputs));
    // Writing is over, so the descriptor is closed before the file is opened again for reading.
    file.reset();
    // The temporary was made before its length was known, so the count is filled in before it is
    // read back.
    mixed.stems.front().frames = written;
    auto reader = TRY(mixed.open_one(0));
    const quova_audio::mixdown::PartMixSnapshot neutral;
    // This second pass converts to 16 bit. Gain 1.0 and neutral settings keep the master gain and
    // the part settings from being applied twice.
    return write_raw_mix_atomically_inner(format, target,
                                          RawMix{std::span(&reader, 1), std::span(&neutral, 1), 1.0F, 0}, cancel);
}

}  // namespace quova_app_export
