/*
 * Reloads frozen parts and racks from the sidecar files of a session. Rows that still match the
 * current settings become a plan, which is queued or given to a decoder thread; the thread sends
 * one outcome over a channel, and a repeated tick collects it, joins the thread and installs what
 * still fits. The pending slot holds either a queued plan or a running decoder. Rack tokens travel
 * with the plan, and the tick and the cancel path release those whose racks are not handed on. The
 * document generation kept beside the plan stops results from reaching a document applied later.
 */
#include "quova/app/control/freeze/freeze_restore.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "base/checked.h"
#include "base/utf8.h"
#include "quova/app/freeze/sidecar.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/app/racks/frozen_artifacts.h"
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
    // The row's audio hash and peak scale are not copied, so they have no say in whether a row
    // matches. A stored swing of 130 is compared as 100.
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
    // This is the hash the decoder later gives the sidecar reader as the one to expect.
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
    // Dividing the limit first avoids a product that wraps. With four-byte floats, 48000 samples
    // give 192000 bytes, and a count too large to multiply gives the maximum.
    return samples > kMax / sizeof(float) ? kMax : samples * sizeof(float);
}

// A total that sticks at the maximum still reads as over budget, whereas a wrapped one would look
// small and open the budget again.
constexpr auto saturating_add = base::saturating_add<std::uint64_t>;

/// Where a rendered output goes, as the frozen set keeps it.
decltype(quova_audio::frozen_rack::FrozenRackOutput::destination) frozen_destination(
    const quova_audio::rack_worker::RackOutputDestination& destination) {
    namespace rw = quova_audio::rack_worker;
    namespace frozen = quova_audio::frozen_rack;
    if (const auto* part = std::get_if<rw::MemberPartDestination>(&destination)) {
        return frozen::FrozenPartDestination{static_cast<std::size_t>(part->part)};
    }
    // Whatever is not a member part is taken to be a rack return; std::get throws if it is
    // neither.
    const auto& to_return = std::get<rw::RackReturnDestination>(destination);
    return frozen::FrozenReturnDestination{to_return.return_id, to_return.gain, to_return.pan, to_return.mute,
                                           to_return.solo};
}

bool same_signatures(const quova_app_session_file::RackFreezeManifestRow& manifest,
                     const std::vector<std::pair<std::size_t, std::uint64_t>>& current) {
    const auto& stored = manifest.member_midi_signatures;
    if (stored.size() != current.size()) {
        return false;
    }
    // Entries are compared by position, so the same parts and signatures in another order do not
    // match.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i].part_index != current[i].first || stored[i].signature != current[i].second) {
            return false;
        }
    }
    return true;
}

// The two failures are kept apart because their reach differs: a cancelled read ends the whole
// restore, while a failed one gives up only its own rack.
struct RackDecodeCancelled {};
struct RackDecodeFailed {};
using RackDecode = std::variant<RestoredRackFreeze, RackDecodeFailed, RackDecodeCancelled>;

/// Reads one rack's outputs, one per current destination, within `budget` bytes of samples.
RackDecode decode_rack(const RackFreezeRestoreInput& input, std::uint64_t budget, const std::atomic<bool>& cancel) {
    const auto& manifest = input.manifest;
    // Checked before a file is opened. More stored outputs than destinations are accepted and the
    // surplus is ignored: with three stored and two wanted, outputs 0 and 1 are read. One stored
    // and two wanted fails at once.
    if (!same_signatures(manifest, input.member_midi_signatures) ||
        manifest.outputs.size() < input.destinations.size()) {
        return RackDecodeFailed{};
    }
    std::vector<quova_audio::frozen_rack::FrozenRackOutput> outputs;
    std::uint64_t decoded_bytes = 0;
    // The index k ties together the manifest entry, the sidecar path and the current destination,
    // so the destinations must come in the order the outputs were saved in.
    for (std::size_t k = 0; k < input.destinations.size(); ++k) {
        const auto& stored = manifest.outputs[k];
        sidecar::SidecarRead read;
        read.expected_hash = stored.pcm_hash;
        read.cancel = &cancel;
        // What earlier outputs of this rack used is taken off the limit: with a budget of 1000000
        // bytes and 600000 decoded, 400000 remain. The comparison yields 0 once the budget is
        // spent, where a plain unsigned subtraction would wrap to a huge allowance.
        read.decoded_byte_limit = decoded_bytes < budget ? budget - decoded_bytes : 0;
        read.rack_output = true;
        read.peak_scale = stored.peak_scale;
        auto decoded = sidecar::read_sidecar_impl_with_hash_limit(
            sidecar::rack_output_path(input.session, input.rack_id, manifest.set_key, k), read);
        if (!decoded) {
            if (decoded.error().cancelled()) {
                return RackDecodeCancelled{};
            }
            return RackDecodeFailed{};
        }
        // One output in another format gives up the whole rack, since the artifact set is built
        // with a single sample rate and channel count.
        if (decoded->sample_rate != input.output.sample_rate || decoded->channels != input.output.channels) {
            return RackDecodeFailed{};
        }
        decoded_bytes = saturating_add(decoded_bytes, sample_bytes(decoded->samples.size()));
        outputs.push_back({frozen_destination(input.destinations[k]), SharedPcm::from(std::move(decoded->samples))});
    }
    auto artifacts = quova_app_racks::frozen_rack_artifacts(input.rack, input.output.sample_rate, input.output.channels,
                                                            std::move(outputs));
    if (!artifacts) {
        return RackDecodeFailed{};
    }
    return RestoredRackFreeze{std::move(*artifacts), input};
}

void release_all(const std::vector<quova_app_freeze::RackFreezeToken>& tokens, const RackTokenRelease& release) {
    // Without a release callback the tokens are left as they are.
    if (!release) {
        return;
    }
    for (const auto& token : tokens) {
        release(token);
    }
}

void retire_restored(FreezeContext& context, std::vector<RestoredFreeze> parts) {
    if (!parts.empty()) {
        context.retire(retirement::RetiredLargeValue::unknown(std::move(parts)));
    }
}

void apply_restored_parts(FreezeContext& context, std::vector<RestoredFreeze> parts) {
    std::vector<RestoredFreeze> set_aside;
    for (auto& restored : parts) {
        // The match made when the plan was built may be out of date, because settings can change
        // while the decoder runs. The ingredients are therefore compared again with what the part
        // has now, and the store is asked whether the audio fits before it is offered.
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
        // Install is given the original by move, so this second handle is what goes to retirement
        // if the store refuses. The stamp is left empty there, as nothing will be installed from
        // it.
        SharedPcm kept = restored.pcm;
        if (!context.stems.install(restored.part, std::move(restored.pcm), std::move(restored.stamp))) {
            set_aside.push_back(RestoredFreeze{{}, restored.part, std::move(kept)});
            continue;
        }
        // Set only after the store has taken the audio, so a part that was turned down is not
        // marked frozen here.
        quova_app_shell::set_part_frozen(context.shell, restored.part, true);
    }
    retire_restored(context, std::move(set_aside));
}

}  // namespace

bool freeze_row_matches(const quova_app_session_file::FreezeRow& row, std::uint64_t source_revision,
                        const quova_app_racks::PartInstrument& instrument, std::string_view style,
                        std::uint8_t swing_percent, std::uint8_t expression_percent, std::string_view layers,
                        std::optional<std::pair<std::uint32_t, std::size_t>> output_format) {
    // Sample rate and channel count are part of the comparison, so without a known output format
    // no row can match.
    if (!output_format) {
        return false;
    }
    // The match is all or nothing: a row frozen at 44100 Hz is refused for an output at 48000 Hz
    // even when everything else agrees.
    return row_ingredients(row) == quova_app_freeze::FreezeIngredients::current(
                                       source_revision, instrument, style, swing_percent, expression_percent, layers,
                                       output_format->first, output_format->second);
}

FreezeRestorePlan part_restore_plan(const std::map<std::size_t, quova_app_session_file::FreezeRow>& rows,
                                    const std::filesystem::path& session, const FreezeContext& context) {
    // Only the parts are filled in here; the plan's rack list stays empty.
    FreezeRestorePlan plan;
    const auto& shell = context.shell;
    const auto humanization = quova_app_playback::humanization_of(shell.playback_style, shell.swing_percent,
                                                                  shell.expression_percent, shell.interpretation);
    std::optional<std::pair<std::uint32_t, std::size_t>> format = context.remembered_output;
    // A live backend overrides the remembered format, which serves only while there is no backend
    // to ask.
    if (context.audio != nullptr && context.audio->backend() != nullptr) {
        format.emplace(context.audio->backend()->sample_rate(), context.audio->backend()->channels());
    }
    const auto& instruments = *shell.part_instruments;
    for (const auto& [part, row] : rows) {
        if (part >= instruments.size() || !instruments[part]) {
            continue;
        }
        // The match below is not passed the effect chain, so the row's effect hash is tested here.
        // A part past the end of the chain list is treated as having an empty chain.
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

// The tokens are copied, so they can still be released after the plan has moved to the decoder
// thread or been discarded.
std::vector<quova_app_freeze::RackFreezeToken> FreezeRestorePlan::rack_tokens() const {
    std::vector<quova_app_freeze::RackFreezeToken> tokens;
    tokens.reserve(racks.size());
    for (const auto& input : racks) {
        tokens.push_back(input.token);
    }
    return tokens;
}

FreezeRestoreOutcome run_freeze_restore(const FreezeRestorePlan& plan, std::uint64_t generation,
                                        const std::atomic<bool>& cancel, std::uint64_t budget) {
    FreezeRestoreFinished finished;
    finished.document_generation = generation;
    // One budget covers the whole plan. Parts are read first and racks share what is left: if the
    // parts decode to 70 MB of a 100 MB budget, the racks have 30 MB between them.
    std::uint64_t used = 0;
    for (const auto& input : plan.parts) {
        // The flag is tested before each item and also given to the reader, so a cancel can take
        // effect within a file. Cancelling discards whatever was decoded up to then.
        if (cancel.load()) {
            return FreezeRestoreCancelled{};
        }
        sidecar::SidecarRead read;
        read.expected_hash = input.stamp.pcm_hash;
        read.cancel = &cancel;
        read.decoded_byte_limit = used < budget ? budget - used : 0;
        read.peak_scale = input.peak_scale;
        auto decoded = sidecar::read_sidecar_impl_with_hash_limit(input.path, read);
        if (!decoded) {
            if (decoded.error().cancelled()) {
                return FreezeRestoreCancelled{};
            }
            continue;  // a missing or damaged file leaves the part live
        }
        // Audio in another format than its row recorded is dropped, the part stays live, and the
        // bytes are not charged to the budget.
        if (decoded->sample_rate != input.sample_rate || decoded->channels != input.channels) {
            continue;
        }
        used = saturating_add(used, sample_bytes(decoded->samples.size()));
        finished.parts.push_back({input.stamp, input.part, SharedPcm::from(std::move(decoded->samples))});
    }
    for (const auto& input : plan.racks) {
        const std::uint64_t remaining = used < budget ? budget - used : 0;
        if (cancel.load()) {
            return FreezeRestoreCancelled{};
        }
        auto decoded = decode_rack(input, remaining, cancel);
        if (std::holds_alternative<RackDecodeCancelled>(decoded)) {
            return FreezeRestoreCancelled{};
        }
        auto* restored = std::get_if<RestoredRackFreeze>(&decoded);
        if (restored == nullptr) {
            // The failed rack's token is reported so that the tick can release it; the remaining
            // racks are still tried.
            finished.failed_tokens.push_back(input.token);
            continue;
        }
        // Charged only for a rack that decoded completely, so the outputs read for a failed rack
        // do not reduce what the next one may use.
        for (const auto& output : restored->artifacts.outputs()) {
            used = saturating_add(used, sample_bytes(output.pcm.samples().size()));
        }
        finished.racks.push_back(std::move(*restored));
    }
    return finished;
}

FreezeRestoreOutcome guarded_freeze_restore(const FreezeRestorePlan& plan, std::uint64_t generation,
                                            const std::atomic<bool>& cancel, const FreezeRestoreDecode& decode) {
    try {
        return decode ? decode(plan, generation, cancel) : run_freeze_restore(plan, generation, cancel);
    } catch (...) {
        // A fault of the decoder restores nothing; the application still hears that it ended.
        FreezeRestoreFinished fallback;
        // All racks of the plan count as failed, which lets the tick release their tokens. The
        // generation is filled in as well, or the tick could take this for the result of another
        // document.
        fallback.failed_tokens = plan.rack_tokens();
        fallback.document_generation = generation;
        return fallback;
    }
}

void spawn_freeze_restore_decoder(FreezeRestore& restore, FreezeRestorePlan plan, std::uint64_t generation,
                                  const std::function<void(std::string)>& file_notice,
                                  std::chrono::steady_clock::time_point now) {
    auto [sender, receiver] = base::make_channel<FreezeRestoreOutcome>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The plan sits in a cell shared with the thread instead of inside the closure, so it can be
    // taken back when the thread does not start. The exchange under the lock empties the cell,
    // which leaves the plan with a single owner.
    struct InputCell {
        std::mutex lock;
        std::optional<FreezeRestorePlan> plan;
    };
    // Collected before the plan is moved away, because the running state needs them for release if
    // the decoder ends without an answer.
    auto tokens = plan.rack_tokens();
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
        (void)sender.send(guarded_freeze_restore(*taken, generation, *cancel));
    });
    if (started) {
        restore.retry_at.reset();
        // The cancel flag is shared with the thread, which holds its own reference, so it outlives
        // the pending entry if need be.
        restore.pending.emplace(RunningFreezeRestore{std::move(receiver), std::move(tokens), std::move(*started),
                                                     std::move(cancel), generation});
        return;
    }
    std::optional<FreezeRestorePlan> back;
    {
        std::lock_guard lock(cell->lock);
        back = std::exchange(cell->plan, std::nullopt);
    }
    file_notice("could not start frozen-audio restore worker: " + started.error().message());
    // The plan goes back into the queue with its generation, and the tick leaves it alone until
    // the delay has passed. Rack tokens stay held meanwhile, since they are still in the queued
    // plan.
    restore.retry_at = now + kRestoreRetryDelay;
    restore.pending.emplace(QueuedFreezeRestore{back ? std::move(*back) : FreezeRestorePlan{}, generation});
}

void place_freeze_restore(FreezeRestore& restore, FreezeRestorePlan plan, FreezeContext& context, bool retirement_idle,
                          bool refresh_pending, const std::function<void(std::string)>& file_notice) {
    // An empty plan returns before the pending slot is touched, so no thread is started for
    // nothing.
    if (plan.empty()) {
        return;
    }
    // While retirement is busy or a refresh is due, the plan waits in the slot and the tick starts
    // it later.
    if (!retirement_idle || refresh_pending) {
        restore.pending.emplace(QueuedFreezeRestore{std::move(plan), context.document_generation});
        return;
    }
    spawn_freeze_restore_decoder(restore, std::move(plan), context.document_generation, file_notice);
}

CancelledFreezeRestore cancel_and_join(PendingFreezeRestore pending) {
    if (auto* queued = std::get_if<QueuedFreezeRestore>(&pending)) {
        // A queued plan has no thread to stop, so its tokens are all there is to hand back.
        return {queued->plan.rack_tokens(), std::nullopt};
    }
    auto& running = std::get<RunningFreezeRestore>(pending);
    CancelledFreezeRestore cancelled{std::move(running.rack_tokens), std::nullopt};
    if (running.cancel) {
        // The flag must be set before the join, or the join would wait for the whole plan to be
        // decoded. The channel is read after the join, when the thread can no longer be about to
        // send.
        running.cancel->store(true);
    }
    if (running.decoder) {
        (void)running.decoder->join();  // a fault that ended the thread is of no further use
    }
    if (running.outcome) {
        // The outcome may be a complete one if the cancel came too late. It is passed on because
        // it can hold decoded audio that the caller then owns.
        if (auto received = running.outcome->try_receive()) {
            cancelled.outcome = std::move(*received);
        }
    }
    return cancelled;
}

std::optional<FreezeRestoreOutcome> cancel_pending_freeze_restore_exact(FreezeRestore& restore,
                                                                        const RackTokenRelease& release) {
    if (!restore.pending) {
        return std::nullopt;
    }
    // The slot is emptied before the join and the callbacks, so a release callback that looks at
    // it finds no restore pending. Tokens are released only once the decoder has ended.
    auto pending = std::move(*restore.pending);
    restore.pending.reset();
    auto cancelled = cancel_and_join(std::move(pending));
    release_all(cancelled.rack_tokens, release);
    return std::move(cancelled.outcome);
}

// Answers true only when a finished outcome was applied to the current document, even if no part
// or rack in it could be restored. Starting, waiting, cancelled and outdated restores all answer
// false.
bool tick_freeze_restore(FreezeRestore& restore, FreezeContext& context, bool retirement_idle, bool refresh_pending,
                         const std::function<void(std::string)>& file_notice, const RackTokenRelease& release,
                         const RestoredRackApply& apply_racks, std::chrono::steady_clock::time_point now) {
    if (restore.retry_at && now < *restore.retry_at) {
        return false;
    }
    // A finished outcome also waits here while retirement is busy, since applying it may hand over
    // more audio to retire.
    if (!retirement_idle || !restore.pending) {
        return false;
    }
    if (auto* queued = std::get_if<QueuedFreezeRestore>(&*restore.pending)) {
        if (queued->document_generation != context.document_generation) {
            // Copied first, because the reset destroys the plan that holds them.
            const auto tokens = queued->plan.rack_tokens();
            restore.pending.reset();
            release_all(tokens, release);
            return false;
        }
        if (!refresh_pending) {
            // Plan and generation are taken out and the slot emptied before the spawn, which fills
            // the slot again with a running decoder or, on failure, a queued plan.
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
        // The reference called running points into the pending slot, so the tokens are moved out
        // before the reset ends its life.
        const auto tokens = std::move(running.rack_tokens);
        restore.pending.reset();
        release_all(tokens, release);
        return false;
    }
    // The outcome has already been sent, so the thread has no decoding left and the join is short.
    if (running.decoder) {
        (void)running.decoder->join();
    }
    const auto generation = running.document_generation;
    const auto tokens = std::move(running.rack_tokens);
    restore.pending.reset();
    auto* finished = std::get_if<FreezeRestoreFinished>(&*received);
    if (finished == nullptr) {
        release_all(tokens, release);
        return false;
    }
    // Both the generation in the outcome and the one noted at the start must be current. If
    // decoding began at generation 7 and the document is now at 8, all tokens are released and the
    // decoded audio is retired without being installed.
    if (finished->document_generation != context.document_generation || generation != context.document_generation) {
        release_all(tokens, release);
        if (!finished->parts.empty() || !finished->racks.empty()) {
            context.retire(retirement::RetiredLargeValue::unknown(std::move(*finished)));
        }
        return false;
    }
    // Only the failed racks' tokens are released at this point; those of decoded racks stay held
    // and travel with the racks to the apply callback.
    release_all(finished->failed_tokens, release);
    apply_restored_parts(context, std::move(finished->parts));
    if (!finished->racks.empty()) {
        if (apply_racks) {
            apply_racks(std::move(finished->racks));
        } else {
            // With no callback to take the racks, nothing will use their tokens. They are copied
            // out before the racks move to retirement, and then released.
            std::vector<quova_app_freeze::RackFreezeToken> unused;
            unused.reserve(finished->racks.size());
            for (const auto& rack : finished->racks) {
                unused.push_back(rack.input.token);
            }
            release_all(unused, release);
            context.retire(retirement::RetiredLargeValue::unknown(std::move(finished->racks)));
        }
    }
    return true;
}

}  // namespace quova_app_control_freeze
