/*
 * Commands popped from the lanes become entries in a vector sorted by due frame, and each chunk
 * consumes the front of that vector. stage_chunk drives the work: it fills the store, drains what
 * is due before the chunk ends, applies each entry to the event list, the parameter queues or the
 * transport fields, and settles its receipt. The transport is an anchor (a frame and its
 * quarter-note position) plus a tempo, so positions are computed from the anchor and not
 * accumulated. A separate high-water frame counts played samples and must reach a command's due
 * frame before that command changes the playing state.
 */
#include "kavlo/realtime/scheduler.h"

#include <algorithm>
#include <cmath>

#include "base/midi_codes.h"
#include "base/overloaded.h"
#include "kavlo/vst3/process_context.h"

namespace kavlo::realtime {
namespace {

namespace vst = sys::vst;

/// Parameter commands with the same identity coalesce and replace each other.
bool same_parameter(const RealtimeCommand& a, const RealtimeCommand& b) {
    if (const auto* pa = std::get_if<command::Parameter>(&a)) {
        const auto* pb = std::get_if<command::Parameter>(&b);
        return pb != nullptr && pa->id == pb->id;
    }
    // Scope, element and parameter must all agree, since the same parameter number in another
    // scope or element is a separate value.
    if (const auto* ua = std::get_if<command::AudioUnitParameter>(&a)) {
        const auto* ub = std::get_if<command::AudioUnitParameter>(&b);
        return ub != nullptr && ua->scope == ub->scope && ua->element == ub->element && ua->parameter == ub->parameter;
    }
    // Commands that are not parameters never match, so two identical note-ons are both kept.
    return false;
}

bool is_parameter(const RealtimeCommand& c) {
    return std::holds_alternative<command::Parameter>(c) || std::holds_alternative<command::AudioUnitParameter>(c);
}

/// Note-offs and all-notes-off: what a full store must still find room for, so that no note hangs.
bool is_release(const RealtimeCommand& c) {
    if (std::holds_alternative<command::AllNotesOff>(c)) {
        return true;
    }
    const auto* e = std::get_if<command::Event>(&c);
    return e != nullptr && std::holds_alternative<event::NoteOff>(e->event);
}

// Maps 0 to 127 onto 0.0 to 1.0, so 64 gives about 0.504. Callers must pass seven-bit values,
// because a larger one would come out above 1.
float normalized7(std::uint8_t value) {
    return static_cast<float>(value) / 127.0F;
}

// Carries controllers, channel pressure, pitch bend and program changes alike. Bus index and
// sample offset stay zero here, so the caller has to set them.
vst::Event cc_event(std::uint8_t control, std::uint8_t channel, std::uint8_t value, std::uint8_t value2) {
    vst::Event e{};
    e.type = vst::kLegacyMIDICCOutEvent;
    e.midiCCOut.controlNumber = control;
    e.midiCCOut.channel = static_cast<vst::int8>(channel);
    e.midiCCOut.value = static_cast<vst::int8>(value);
    e.midiCCOut.value2 = static_cast<vst::int8>(value2);
    return e;
}

/// Expression types 0 to 3 of a command name volume, pan, tuning and expression; anything above, brightness.
constexpr vst::NoteExpressionTypeID kExpressionTypes[] = {vst::kVolumeTypeID, vst::kPanTypeID, vst::kTuningTypeID,
                                                          vst::kExpressionTypeID, vst::kBrightnessTypeID};

constexpr std::uint8_t kMidiChannels = 16;

}  // namespace

PendingStore::PendingStore(std::size_t capacity) : capacity_(capacity) {
    // Every insertion either finds fewer than capacity entries or follows an erase, so the vector
    // never outgrows this reservation and does not reallocate on the audio thread.
    entries_.reserve(capacity);
}

std::size_t PendingStore::due_count(std::uint64_t frame) const {
    // The binary search relies on the entries being sorted by due frame. The comparison is strict:
    // with a chunk ending at frame 512, an entry due at 512 waits for the next chunk.
    auto end =
        std::partition_point(entries_.begin(), entries_.end(), [&](const PendingEntry& e) { return e.due < frame; });
    return static_cast<std::size_t>(end - entries_.begin());
}

void PendingStore::take_from(CommandLanes& lanes, std::uint64_t max_commands, SharedRealtimeState& shared) {
    auto store = [&](const SequencedCommand& sequenced) {
        // Order and ticket start out equal and part only when a later parameter change overwrites
        // the entry.
        PendingEntry entry{sequenced.command, frame_of(sequenced.command), sequenced.ticket, sequenced.ticket,
                           sequenced.receipt};
        // The ticket handed back may belong to an older entry or to this very command; either way
        // that command will not be applied, so its receipt fails.
        if (auto reported = insert(entry, shared.scheduler_drops)) {
            shared.mark_receipt_failed(*reported);
        }
    };
    // The emergency lane is emptied first and outside the budget, so a long queue of ordinary
    // commands cannot hold it back.
    while (auto sequenced = lanes.emergency.try_pop()) {
        store(*sequenced);
    }
    // The limit bounds the work of one chunk; what is left stays in the lane for the next one.
    for (std::uint64_t taken = 0; taken < max_commands; ++taken) {
        auto sequenced = lanes.commands.try_pop();
        if (!sequenced) {
            break;
        }
        store(*sequenced);
    }
}

void PendingStore::insert_sorted(const PendingEntry& entry) {
    // Finds the place after every entry due earlier, or due at the same frame with a lower order.
    // With orders 3 and 7 stored at frame 480, ticket 5 lands between them.
    auto place = std::partition_point(entries_.begin(), entries_.end(), [&](const PendingEntry& e) {
        return e.due < entry.due || (e.due == entry.due && e.order < entry.ticket);
    });
    PendingEntry stored = entry;
    stored.order = entry.ticket;
    entries_.insert(place, stored);
}

// Tries in turn to overwrite the same parameter at the same frame, to use free room, and to evict
// an entry that matters less; only when all three fail is the new command itself dropped.
std::optional<std::uint64_t> PendingStore::insert(const PendingEntry& entry,
                                                  std::atomic<std::uint64_t>& scheduler_drops) {
    if (is_parameter(entry.command)) {
        for (PendingEntry& stored : entries_) {
            // The due frame must match too, because changes of one parameter at different frames
            // are separate points of a curve.
            if (stored.due == entry.due && same_parameter(stored.command, entry.command)) {
                std::uint64_t replaced = stored.ticket;
                // The order is left as it was, so the new value takes the old one's turn. If a
                // parameter has ticket 4, a note ticket 5, and the parameter comes again with
                // ticket 9 for the same frame, the new value is still applied before the note, but
                // the receipt follows ticket 9.
                stored.command = entry.command;
                stored.ticket = entry.ticket;
                stored.receipt = entry.receipt;
                return replaced != entry.ticket ? std::optional(replaced) : std::nullopt;
            }
        }
    }
    if (entries_.size() < capacity_) {
        insert_sorted(entry);
        return std::nullopt;
    }
    // Searches from the back, so the loss falls on the matching entry furthest in the future. The
    // erase comes before the insertion to keep the size within capacity.
    auto evict_last = [&](auto matches) -> std::optional<std::uint64_t> {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            if (matches(*it)) {
                std::uint64_t removed = it->ticket;
                // The base of a reverse iterator points one past its element, so it is advanced
                // once to erase the matched entry and not its neighbour.
                entries_.erase(std::next(it).base());
                insert_sorted(entry);
                return removed;
            }
        }
        return std::nullopt;
    };
    // In a full store a parameter may displace only an entry for the same parameter at another
    // frame. The ticket is reported, but this does not count as a scheduler drop.
    if (is_parameter(entry.command)) {
        if (auto removed =
                evict_last([&](const PendingEntry& e) { return same_parameter(e.command, entry.command); })) {
            return removed;
        }
    } else if (is_release(entry.command)) {
        // A release pushes out the latest command that is not a release. If the store holds
        // nothing but releases, the new one falls through and is dropped.
        if (auto removed = evict_last([](const PendingEntry& e) { return !is_release(e.command); })) {
            scheduler_drops.fetch_add(1, std::memory_order_relaxed);
            return removed;
        }
    }
    scheduler_drops.fetch_add(1, std::memory_order_relaxed);
    return entry.ticket;
}

vst::Event to_vst_event(const RealtimeEvent& event, std::int32_t bus, std::int32_t offset) {
    vst::Event e = std::visit(
        base::overloaded{
            [](const event::NoteOn& n) {
                vst::Event v{};
                v.type = vst::kNoteOnEvent;
                // The fields are channel, pitch, tuning, velocity, length and note id. The
                // note-off below has velocity and note id ahead of tuning, so the two lists are
                // not interchangeable.
                v.noteOn = {n.channel, n.note, 0.0F, normalized7(n.velocity), 0, n.note_id};
                return v;
            },
            [](const event::NoteOff& n) {
                vst::Event v{};
                v.type = vst::kNoteOffEvent;
                v.noteOff = {n.channel, n.note, normalized7(n.velocity), n.note_id, 0.0F};
                return v;
            },
            [](const event::PolyPressure& p) {
                vst::Event v{};
                v.type = vst::kPolyPressureEvent;
                v.polyPressure = {p.channel, p.note, normalized7(p.pressure), p.note_id};
                return v;
            },
            [](const event::ControlChange& c) { return cc_event(c.controller, c.channel, c.value, 0); },
            [](const event::ChannelPressure& p) { return cc_event(vst::kAfterTouch, p.channel, p.pressure, 0); },
            [](const event::PitchBend& b) {
                // Splits the 14-bit bend into its low and high seven bits: the centre, 8192,
                // becomes 0 and 64, and 8191 becomes 127 and 63.
                return cc_event(vst::kPitchBend, b.channel, static_cast<std::uint8_t>(b.value & 0x7F),
                                static_cast<std::uint8_t>((b.value >> 7) & 0x7F));
            },
            [](const event::Program& p) { return cc_event(vst::kCtrlProgramChange, p.channel, p.program, 0); },
            [](const event::NoteExpression& x) {
                vst::Event v{};
                v.type = vst::kNoteExpressionValueEvent;
                // The index is clamped to the last table entry, so an expression of 9 reads
                // brightness and not memory past the table.
                v.noteExpressionValue.typeId = kExpressionTypes[std::min<std::size_t>(x.expression, 4)];
                v.noteExpressionValue.noteId = x.note_id;
                v.noteExpressionValue.value = x.value;
                return v;
            },
        },
        event);
    e.busIndex = bus;
    e.sampleOffset = offset;
    e.ppqPosition = 0.0;
    e.flags = 0;
    return e;
}

RealtimeScheduler::RealtimeScheduler(std::shared_ptr<CommandLanes> lanes, std::shared_ptr<SharedRealtimeState> shared,
                                     std::size_t pending_capacity, std::uint64_t max_commands_per_chunk,
                                     double sample_rate)
    : pending_(pending_capacity),
      sample_rate_(sample_rate),
      lanes_(std::move(lanes)),
      shared_(std::move(shared)),
      max_commands_per_chunk_(max_commands_per_chunk) {}

// While stopped, the position rests at the anchor. At 48000 Hz and tempo 120 with the anchor at
// frame 0 and quarter 0, frame 24000 gives 0.5 s * 120 / 60 = 1 quarter.
double RealtimeScheduler::musical_position(std::uint64_t frame) const {
    if (!playing_) {
        return anchor_quarters_;
    }
    // A frame before the anchor counts as no time elapsed; the unsigned subtraction would
    // otherwise wrap to a huge number.
    double elapsed = frame > anchor_frame_ ? static_cast<double>(frame - anchor_frame_) : 0.0;
    return anchor_quarters_ + elapsed / sample_rate_ * tempo_ / 60.0;
}

double RealtimeScheduler::bar_position(double quarter_notes) const {
    // Bar length in quarter notes: 6/8 gives 6 * 4 / 8 = 3. With 4/4 and the bar anchor at 0,
    // position 9.5 lies in the bar that starts at 8, and the floor puts -1 in the bar that starts
    // at -4.
    double bar = static_cast<double>(numerator_) * 4.0 / static_cast<double>(denominator_);
    return bar_anchor_quarters_ + bar * std::floor((quarter_notes - bar_anchor_quarters_) / bar);
}

// Frames at or below the mark are ignored, so commands and chunk ends can both call this without
// counting a frame twice.
void RealtimeScheduler::account_to(std::uint64_t frame) {
    if (frame > high_water_) {
        if (playing_) {
            project_samples_ += frame - high_water_;
        }
        high_water_ = frame;
    }
}

// Has to run before the tempo or playing state changes, since the position up to this frame
// follows the old values. Going from tempo 120 to 60 at frame 24000 (48000 Hz) fixes the anchor at
// quarter 1, and frame 48000 then reads 1.5.
void RealtimeScheduler::move_anchor(std::uint64_t frame) {
    anchor_quarters_ = musical_position(frame);
    anchor_frame_ = frame;
}

vst::ProcessContext RealtimeScheduler::context(std::uint64_t chunk_start) {
    account_to(chunk_start);
    vst::ProcessContext c{};
    c.state = process_context::kMusicalTransportValid | (playing_ ? vst::kPlaying : 0U);
    c.sampleRate = sample_rate_;
    c.projectTimeSamples = static_cast<vst::int64>(project_samples_);
    // This clock runs on while the transport is stopped, unlike projectTimeSamples.
    c.continousTimeSamples = static_cast<vst::int64>(chunk_start);
    // Read at the high-water frame, the point to which the project samples were counted, so both
    // positions describe the same moment.
    c.projectTimeMusic = musical_position(high_water_);
    c.barPositionMusic = bar_position(c.projectTimeMusic);
    c.tempo = tempo_;
    c.timeSigNumerator = static_cast<vst::int32>(numerator_);
    c.timeSigDenominator = static_cast<vst::int32>(denominator_);
    return c;
}

bool RealtimeScheduler::apply(const PendingEntry& entry, std::int32_t offset, hostside::event_list::EventList& events,
                              hostside::param_changes::ParameterChanges& parameters) {
    return std::visit(base::overloaded{
                          [&](const command::Parameter& p) {
                              vst::ParamID id = p.id;
                              vst::int32 index = 0;
                              // A missing queue or a refused point makes the command count as not
                              // applied, which fails its receipt in settle_receipt.
                              vst::IParamValueQueue* queue = parameters.changes()->addParameterData(&id, &index);
                              return queue != nullptr && queue->addPoint(offset, p.value, &index) == vst::kResultOk;
                          },
                          [](const command::AudioUnitParameter&) { return false; },
                          [&](const command::Event& e) {
                              vst::Event v = to_vst_event(e.event, static_cast<std::int32_t>(e.bus_index), offset);
                              return events.list()->addEvent(&v) == vst::kResultOk;
                          },
                          [&](const command::Tempo& t) {
                              account_to(entry.due);
                              // Repeating the tempo in force leaves the anchor alone.
                              if (t.bpm != tempo_) {
                                  move_anchor(entry.due);
                                  tempo_ = t.bpm;
                              }
                              return true;
                          },
                          [&](const command::TimeSignature& s) {
                              account_to(entry.due);
                              if (s.numerator != numerator_ || s.denominator != denominator_) {
                                  numerator_ = s.numerator;
                                  denominator_ = s.denominator;
                                  // A changed signature starts a new bar at its own frame:
                                  // switching to 3/4 at quarter 6 puts bar starts at 6, 9 and 12.
                                  // Repeating the same signature keeps the existing bars.
                                  bar_anchor_quarters_ = musical_position(entry.due);
                              }
                              return true;
                          },
                          [&](const command::Transport& t) {
                              // Frames up to here belong to the old state. With the mark at 1000
                              // and a stop due at 1300, 300 more frames are counted before
                              // playing_ turns false.
                              account_to(entry.due);
                              if (t.playing != playing_) {
                                  move_anchor(entry.due);
                                  playing_ = t.playing;
                              }
                              return true;
                          },
                          [&](const command::MusicalPosition& m) {
                              account_to(entry.due);
                              // Only the musical position jumps; project_samples_ goes on counting
                              // played frames.
                              anchor_quarters_ = m.quarter_notes;
                              anchor_frame_ = entry.due;
                              bar_anchor_quarters_ = m.bar_start_quarter_notes;
                              return true;
                          },
                          [&](const command::AllNotesOff&) {
                              bool all = true;
                              for (std::uint8_t channel = 0; channel < kMidiChannels; ++channel) {
                                  vst::Event v = cc_event(base::midi_controller::kAllNotesOff, channel, 0, 0);
                                  v.busIndex = 0;
                                  v.sampleOffset = offset;
                                  // addEvent stands before the && so that one refused event does
                                  // not keep the remaining channels from getting theirs.
                                  all = events.list()->addEvent(&v) == vst::kResultOk && all;
                              }
                              return all;
                          },
                      },
                      entry.command);
}

void RealtimeScheduler::settle_receipt(const PendingEntry& entry, bool applied) {
    SharedRealtimeState& shared = *shared_;
    if (!applied) {
        shared.mark_receipt_failed(entry.ticket);
        // apply refuses every audio unit parameter, so each one that comes due is counted here as
        // lost.
        if (std::holds_alternative<command::AudioUnitParameter>(entry.command)) {
            shared.parameter_overflow.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    bool awaited = shared.receipt_awaited.load(std::memory_order_acquire) != 0;
    if (entry.receipt) {
        // The receipt is only remembered here; it is marked applied after the plug-in has
        // processed the chunk. A ticket nobody awaits any more is ignored.
        if (awaited && shared.awaited_receipt.load(std::memory_order_acquire) == entry.ticket) {
            pending_receipt_ = entry.ticket;
        }
        return;
    }
    if (awaited && std::holds_alternative<command::Parameter>(entry.command)) {
        // A later parameter change supersedes a pending program selection.
        std::uint64_t first = shared.awaited_receipt.load(std::memory_order_acquire);
        // The ticket is read twice and failed only if both reads agree, so a wait seen to change
        // in between is left alone.
        std::uint64_t second = shared.awaited_receipt.load(std::memory_order_acquire);
        if (first == second) {
            // The ticket is written before the flag's release store, so a reader that acquires the
            // flag also sees which ticket failed.
            shared.failed_receipt.store(first, std::memory_order_relaxed);
            shared.receipt_failed.store(1, std::memory_order_release);
        }
    }
}

vst::ProcessContext RealtimeScheduler::stage_chunk(std::uint64_t chunk_start, std::uint64_t frames,
                                                   hostside::event_list::EventList& events,
                                                   hostside::param_changes::ParameterChanges& parameters) {
    // Clears a receipt left from an earlier chunk, so take_pending_receipt can only report one
    // from this chunk.
    pending_receipt_.reset();
    pending_.take_from(*lanes_, max_commands_per_chunk_, *shared_);

    std::optional<vst::ProcessContext> snapshot;
    pending_.drain_due(chunk_start + frames, [&](const PendingEntry& entry) {
        // The context describes the chunk's first frame, so it is taken once, just before the
        // first later command changes the transport. For a chunk at 1000, a tempo due at 1000 is
        // in the context, while one due at 1200 shows only in the next.
        if (!snapshot && entry.due > chunk_start) {
            snapshot = context(chunk_start);
        }
        // A command that is already late plays at offset 0; subtracting would wrap.
        auto offset = static_cast<std::int32_t>(entry.due > chunk_start ? entry.due - chunk_start : 0);
        settle_receipt(entry, apply(entry, offset, events, parameters));
    });
    return snapshot ? *snapshot : context(chunk_start);
}

}  // namespace kavlo::realtime
