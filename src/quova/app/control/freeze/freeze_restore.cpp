#include "quova/app/control/freeze/freeze_restore.h"

#include <algorithm>
#include <limits>

#include "base/utf8.h"
#include "quova/app/freeze/sidecar.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/app/shell/track_controls.h"
#include "quova/audio/fx.h"
#include "quova/performer/style.h"

namespace quova_app_control_freeze {

namespace sidecar = quova_app_freeze::sidecar;
namespace retirement = quova_app_support::retirement;
using quova_audio::shared_pcm::SharedPcm;

namespace {

constexpr std::uint8_t kMaxPercent = 100;

/// The ingredients a row records; the percentages are held to 100 as the audio side holds them.
quova_app_freeze::FreezeIngredients row_ingredients(const quova_app_session_file::FreezeRow& row) {
    quova_app_freeze::FreezeIngredients in;
    in.midi_engine_revision = row.midi_engine_revision;
    in.uid = row.uid;
    in.path = row.path;
    in.style = row.style;
    in.layers = row.layers;
    in.source_revision = row.source_revision;
    in.state_hash = row.state_hash;
    in.effects_hash = row.effects_hash;
    in.channels = row.channels;
    in.sample_rate = row.sample_rate;
    in.swing_percent = std::min(row.swing_percent, kMaxPercent);
    in.expression_percent = std::min(row.expression_percent, kMaxPercent);
    return in;
}

/// The stamp a row stands for, with the scale and hash of its file.
quova_app_freeze::FreezeStamp row_stamp(const quova_app_session_file::FreezeRow& row,
                                        const quova_app_playback::Humanization& humanization) {
    quova_app_freeze::FreezeStamp stamp;
    stamp.midi_engine_revision = row.midi_engine_revision;
    stamp.uid = row.uid;
    stamp.path = row.path;
    stamp.source_revision = row.source_revision;
    stamp.state_hash = row.state_hash;
    stamp.effects_hash = row.effects_hash;
    stamp.pcm_hash = row.pcm_hash;
    stamp.sample_rate = row.sample_rate;
    stamp.peak_scale = row.peak_scale;
    stamp.swing_percent = std::min(row.swing_percent, kMaxPercent);
    stamp.expression_percent = std::min(row.expression_percent, kMaxPercent);
    stamp.channels = row.channels;
    // The row matched the current settings, so they are the row's own.
    stamp.layers = humanization.layers;
    stamp.style = humanization.style;
    return stamp;
}

std::uint64_t sample_bytes(std::size_t samples) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    return samples > kMax / sizeof(float) ? kMax : samples * sizeof(float);
}

void retire_restored(FreezeContext& context, std::vector<RestoredFreeze> parts) {
    if (!parts.empty()) {
        context.retire(retirement::RetiredLargeValue::unknown(std::move(parts)));
    }
}

void apply_restored_parts(FreezeContext& context, std::vector<RestoredFreeze> parts) {
    std::vector<RestoredFreeze> set_aside;
    for (auto& restored : parts) {
        const auto current = current_freeze_ingredients(context, restored.part);
        const bool fits =
            current && *current == restored.stamp.ingredients() &&
            context.stems
                .check_allocated_bytes(restored.part,
                                       static_cast<std::size_t>(sample_bytes(restored.pcm.samples().size())), 0)
                .has_value();
        if (!fits) {
            set_aside.push_back(std::move(restored));
            continue;
        }
        SharedPcm kept = restored.pcm;
        if (!context.stems.install(restored.part, std::move(restored.pcm), std::move(restored.stamp))) {
            set_aside.push_back(RestoredFreeze{{}, restored.part, std::move(kept)});
            continue;
        }
        quova_app_shell::set_part_frozen(context.shell, restored.part, true);
    }
    retire_restored(context, std::move(set_aside));
}

}  // namespace

bool freeze_row_matches(const quova_app_session_file::FreezeRow& row, std::uint64_t source_revision,
                        const quova_app_racks::PartInstrument& instrument, std::string_view style,
                        std::uint8_t swing_percent, std::uint8_t expression_percent, std::string_view layers,
                        std::optional<std::pair<std::uint32_t, std::size_t>> output_format) {
    if (!output_format) {
        return false;
    }
    return row_ingredients(row) == quova_app_freeze::FreezeIngredients::current(
                                       source_revision, instrument, style, swing_percent, expression_percent, layers,
                                       output_format->first, output_format->second);
}

FreezeRestorePlan part_restore_plan(const std::map<std::size_t, quova_app_session_file::FreezeRow>& rows,
                                    const std::filesystem::path& session, const FreezeContext& context) {
    FreezeRestorePlan plan;
    const auto& shell = context.shell;
    const auto humanization = quova_app_playback::humanization_of(shell.playback_style, shell.swing_percent,
                                                                  shell.expression_percent, shell.interpretation);
    std::optional<std::pair<std::uint32_t, std::size_t>> format = context.remembered_output;
    if (context.audio != nullptr && context.audio->backend() != nullptr) {
        format.emplace(context.audio->backend()->sample_rate(), context.audio->backend()->channels());
    }
    const auto& instruments = *shell.part_instruments;
    for (const auto& [part, row] : rows) {
        if (part >= instruments.size() || !instruments[part]) {
            continue;
        }
        const auto& chains = shell.effects->parts;
        const auto chain = part < chains.size() ? chains[part] : quova_audio::fx::EffectChain{};
        if (row.effects_hash != quova_audio::fx::effect_chain_hash(chain)) {
            continue;
        }
        if (!freeze_row_matches(row, context.source_revision, *instruments[part],
                                quova_performer::style::label(humanization.style), humanization.swing_percent,
                                humanization.expression_percent, quova_app_freeze::layers_text(humanization.layers),
                                format)) {
            continue;
        }
        plan.parts.push_back({part, sidecar::sidecar_path(session, part), row_stamp(row, humanization), row.sample_rate,
                              row.channels, row.peak_scale});
    }
    return plan;
}

FreezeRestoreOutcome run_freeze_restore(const FreezeRestorePlan& plan, std::uint64_t generation,
                                        const std::atomic<bool>& cancel) {
    FreezeRestoreFinished finished;
    finished.document_generation = generation;
    std::uint64_t used = 0;
    for (const auto& input : plan.parts) {
        if (cancel.load()) {
            return FreezeRestoreCancelled{};
        }
        sidecar::SidecarRead read;
        read.expected_hash = input.stamp.pcm_hash;
        read.cancel = &cancel;
        read.decoded_byte_limit = used < kRestoreDecodeBudgetBytes ? kRestoreDecodeBudgetBytes - used : 0;
        read.peak_scale = input.peak_scale;
        auto decoded = sidecar::read_sidecar_impl_with_hash_limit(input.path, read);
        if (!decoded) {
            if (decoded.error().cancelled()) {
                return FreezeRestoreCancelled{};
            }
            continue;  // a missing or damaged file leaves the part live
        }
        if (decoded->sample_rate != input.sample_rate || decoded->channels != input.channels) {
            continue;
        }
        const auto bytes = sample_bytes(decoded->samples.size());
        used = bytes > std::numeric_limits<std::uint64_t>::max() - used ? std::numeric_limits<std::uint64_t>::max()
                                                                        : used + bytes;
        finished.parts.push_back({input.stamp, input.part, SharedPcm::from(std::move(decoded->samples))});
    }
    return finished;
}

void spawn_freeze_restore_decoder(FreezeRestore& restore, FreezeRestorePlan plan, std::uint64_t generation,
                                  const std::function<void(std::string)>& file_notice,
                                  std::chrono::steady_clock::time_point now) {
    auto [sender, receiver] = base::make_channel<FreezeRestoreOutcome>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    struct InputCell {
        std::mutex lock;
        std::optional<FreezeRestorePlan> plan;
    };
    auto cell = std::make_shared<InputCell>();
    cell->plan = std::move(plan);
    auto started = base::spawn("quova-freeze-restore", [cell, cancel, sender = std::move(sender), generation] {
        std::optional<FreezeRestorePlan> taken;
        {
            std::lock_guard lock(cell->lock);
            taken = std::exchange(cell->plan, std::nullopt);
        }
        if (!taken) {
            return;
        }
        FreezeRestoreOutcome outcome = FreezeRestoreFinished{{}, generation};
        try {
            outcome = run_freeze_restore(*taken, generation, *cancel);
        } catch (...) {
            // A fault of the decoder restores nothing; the application still hears that it ended.
            outcome = FreezeRestoreFinished{{}, generation};
        }
        (void)sender.send(std::move(outcome));
    });
    if (started) {
        restore.retry_at.reset();
        restore.pending.emplace(
            RunningFreezeRestore{std::move(receiver), std::move(*started), std::move(cancel), generation});
        return;
    }
    std::optional<FreezeRestorePlan> back;
    {
        std::lock_guard lock(cell->lock);
        back = std::exchange(cell->plan, std::nullopt);
    }
    file_notice("could not start frozen-audio restore worker: " + started.error().message());
    restore.retry_at = now + kRestoreRetryDelay;
    restore.pending.emplace(QueuedFreezeRestore{back ? std::move(*back) : FreezeRestorePlan{}, generation});
}

void place_freeze_restore(FreezeRestore& restore, FreezeRestorePlan plan, FreezeContext& context, bool retirement_idle,
                          bool refresh_pending, const std::function<void(std::string)>& file_notice) {
    if (plan.parts.empty()) {
        return;
    }
    if (!retirement_idle || refresh_pending) {
        restore.pending.emplace(QueuedFreezeRestore{std::move(plan), context.document_generation});
        return;
    }
    spawn_freeze_restore_decoder(restore, std::move(plan), context.document_generation, file_notice);
}

std::optional<FreezeRestoreOutcome> cancel_pending_freeze_restore_exact(FreezeRestore& restore) {
    if (!restore.pending) {
        return std::nullopt;
    }
    auto pending = std::move(*restore.pending);
    restore.pending.reset();
    auto* running = std::get_if<RunningFreezeRestore>(&pending);
    if (running == nullptr) {
        return std::nullopt;
    }
    running->cancel->store(true);
    if (running->decoder) {
        (void)running->decoder->join();
    }
    if (auto received = running->outcome->try_receive()) {
        return std::move(*received);
    }
    return std::nullopt;
}

bool tick_freeze_restore(FreezeRestore& restore, FreezeContext& context, bool retirement_idle, bool refresh_pending,
                         const std::function<void(std::string)>& file_notice,
                         std::chrono::steady_clock::time_point now) {
    if (restore.retry_at && now < *restore.retry_at) {
        return false;
    }
    if (!retirement_idle || !restore.pending) {
        return false;
    }
    if (auto* queued = std::get_if<QueuedFreezeRestore>(&*restore.pending)) {
        if (queued->document_generation != context.document_generation) {
            restore.pending.reset();
            return false;
        }
        if (!refresh_pending) {
            auto plan = std::move(queued->plan);
            const auto generation = queued->document_generation;
            restore.pending.reset();
            spawn_freeze_restore_decoder(restore, std::move(plan), generation, file_notice, now);
        }
        return false;
    }
    auto& running = std::get<RunningFreezeRestore>(*restore.pending);
    auto received = running.outcome->try_receive();
    if (!received) {
        if (received.error() == base::ReceiveError::Empty) {
            return false;  // still decoding
        }
        // The decoder ended without an answer.
        if (running.decoder) {
            (void)running.decoder->join();
        }
        restore.pending.reset();
        return false;
    }
    if (running.decoder) {
        (void)running.decoder->join();
    }
    const auto generation = running.document_generation;
    restore.pending.reset();
    auto* finished = std::get_if<FreezeRestoreFinished>(&*received);
    if (finished == nullptr) {
        return false;
    }
    if (finished->document_generation != context.document_generation || generation != context.document_generation) {
        retire_restored(context, std::move(finished->parts));
        return false;
    }
    apply_restored_parts(context, std::move(finished->parts));
    return true;
}

}  // namespace quova_app_control_freeze
