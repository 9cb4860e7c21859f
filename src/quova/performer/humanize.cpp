/*
 * Rebuilds a parsed MIDI file track by track with new tempo, timing, velocities and pedalling, and
 * hands back the input bytes whenever a stage cannot finish. Humaniser does its reading and
 * planning in the constructor: the score and conductor tempo first, then melody, phrases and
 * rules, then the tempo map, since each step uses the ones before. Its run then takes every track
 * through scanning, release pairing, note shaping, pedal and tempo insertion and a final sort.
 * Events stay at absolute ticks until that sort, and new ones are appended, so the note records
 * can refer to events by index. The note counter is shared by the tracks, which makes their order
 * part of the result.
 */
#include "quova/performer/humanize.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

#include "base/checked.h"
#include "base/midi_codes.h"
#include "base/xml.h"
#include "quova/performer/expression.h"
#include "quova/performer/melody.h"
#include "quova/performer/pedal.h"
#include "quova/performer/pedalling.h"
#include "quova/performer/phrase.h"
#include "quova/performer/reference.h"
#include "quova/performer/rules.h"
#include "quova/performer/smf_tempo.h"
#include "quova/performer/tempo_words.h"
#include "quova/performer/track_work.h"

namespace quova_performer {

namespace {

using shaping::NoteRef;
using shaping::RunContext;
using shaping::TimedEvent;
using shaping::TrackWork;

// The top of the 7-bit controller range, so Expression no longer turns the channel down.
constexpr std::uint8_t kFullExpression = 127;
/// The automatic pedal changes at most this many times past the score's last measure start: a file far longer
/// than its score would otherwise ask for millions of changes.
constexpr std::size_t kMaxPedalChangesPastScore = 10'000;

// NaN and the infinities give 0, which switches shaping off, while a finite 1.7 gives 1. The
// finite test has to come first because std::clamp would hand a NaN straight back.
double clamped_intensity(double intensity) {
    return std::isfinite(intensity) ? std::clamp(intensity, 0.0, 1.0) : 0.0;
}

// Swing counts even at intensity 0, but a ratio of exactly 1 does not: it leaves the off-beat
// where it is written.
bool changes_anything(const HumanizeOptions& o) {
    return clamped_intensity(o.intensity) > 0.0 || (o.swing && o.swing_ratio > 1.0);
}

// Summed in 64 bits, as the deltas of a long track can add up to more than 32 bits hold.
std::int64_t track_length(const base::MidiTrack& track) {
    std::int64_t tick = 0;
    for (const base::MidiEvent& event : track.events) {
        tick += event.delta;
    }
    return tick;
}

/// Track k plays part k − 1 when the file is a conductor track followed by one track per score part.
pedalling::TrackParts track_parts(const base::MidiFile& file, std::size_t conductor, std::size_t part_count) {
    // Entries start empty and stay so unless the layout matches. With four parts and five tracks,
    // track 3 gets part 2 and track 0 remains without a part.
    pedalling::TrackParts parts(file.tracks.size());
    if (conductor == 0 && file.format == base::MidiFileFormat::Simultaneous && file.tracks.size() > 1 &&
        file.tracks.size() == part_count + 1) {
        for (std::size_t k = 1; k < parts.size(); ++k) {
            parts[k] = k - 1;
        }
    }
    return parts;
}

// The channel stands in where the layout gave no part, so the result can lie past the last part
// and needs a bounds check before it indexes the score's parts.
std::size_t part_of(const pedalling::TrackParts& parts, std::size_t track, std::uint8_t channel) {
    return parts[track].has_value() ? *parts[track] : channel;
}

/// The automatic final ritardando starts `final_ritard_quarters` before the end, unless the score already
/// writes a slowing near there.
double final_ritardando_start(const HumanizeOptions& o, double intensity, double total_q, double measure_q,
                              const tempo_words::TempoCurve& curve) {
    // The comparisons are written as negations so that a NaN option also switches the ritardando
    // off. Infinity as a start means that no position ever reaches it.
    if (!o.final_ritard || !(o.final_ritard_ratio > 0.0 && o.final_ritard_ratio < 1.0) ||
        !(o.final_ritard_quarters > 0.0)) {
        return kInfinity;
    }
    const double start = total_q - o.final_ritard_quarters;
    // With 64 quarters in all, a ritardando of 4 and measures of 4, the start is 60, and a written
    // slowing that begins at 52 or later replaces the automatic one.
    for (const Segment& ramp : curve.ramps()) {
        if (ramp.start >= start - 2.0 * measure_q && ramp.to_value < ramp.from_value) {
            return kInfinity;
        }
    }
    // A piece shorter than the ritardando slows from its very beginning. A run at intensity 0,
    // made for swing alone, gets none.
    return intensity > 0.0 ? std::fmax(start, 0.0) : kInfinity;
}

base::ControlChange sustain(std::uint8_t channel, std::uint8_t value) {
    return {channel, base::midi_controller::kSustain, value};
}

/// Everything read from the file and the score once per call.
struct Analysis {
    expression::ScoreExpression expression;
    std::vector<bool> piano;
    smf_tempo::TempoList conductor;
    std::size_t conductor_track = 0;
    pedalling::TrackParts track_parts;
    std::vector<melody::MelodyNote> melody;
    phrase::PhraseSplit phrases;
    tempo_words::TempoCurve curve;
    rules::RulePlan rules;
    phrase::PhraseLevels levels;
    std::optional<reference::ReferencePlan> reference;
    // Keyed by channel: the owner names the one track that receives the channel's pedal events and
    // the part whose marks they come from.
    std::map<std::uint8_t, pedalling::PedalOwner> pedal_owners;
};

// Meant to be built and run once. The context in run_ points into o_, a_ and reference_taken_, so
// a copied or moved object would still point into the old one, and file_ is only a reference to
// the caller's file. A second run would carry on from the first one's note counter.
class Humaniser {
  public:
    Humaniser(const base::MidiFile& file, std::string_view musicxml, std::span<const PlayedMeasure> played,
              const HumanizeOptions& options, const reference::ReferencePerformance* reference)
        : file_(file), o_(options) {
        run_.options = &o_;
        run_.intensity = clamped_intensity(options.intensity);
        run_.tpq = static_cast<double>(smf_tempo::ticks_per_quarter(file));
        // The ticks per quarter must be set by now, because reading turns the file's length into
        // quarters. The pointers below wait until the analysis is complete, as the one to the
        // reference plan depends on whether a plan was made.
        read(musicxml, played);
        analyse(reference);
        plan_tempo();
        run_.expression = &a_.expression;
        run_.rules = &a_.rules;
        run_.phrases = &a_.levels;
        run_.reference = a_.reference ? &*a_.reference : nullptr;
        run_.reference_taken = &reference_taken_;
        run_.velocity_stage = shaping::velocity_stage_active(o_, run_.intensity);
        run_.dynamics_stage = run_.velocity_stage && o_.dynamics;
        a_.pedal_owners = pedalling::pedal_owners(file_.tracks, a_.track_parts, a_.piano);
        run_.onset_groups = shaping::onset_groups(file_.tracks, run_.tpq);
    }

    // One track that cannot be written gives up the whole file, so no partly humanised result gets
    // out. Format and timing are copied, which keeps the meaning of the ticks.
    std::optional<base::MidiFile> run() {
        base::MidiFile out;
        out.format = file_.format;
        out.timing = file_.timing;
        out.tracks.reserve(file_.tracks.size());
        for (std::size_t t = 0; t < file_.tracks.size(); ++t) {
            auto track = process_track(t);
            if (!track) {
                return std::nullopt;
            }
            out.tracks.push_back(std::move(*track));
        }
        return out;
    }

  private:
    void read(std::string_view musicxml, std::span<const PlayedMeasure> played) {
        // A text that does not parse leaves the default score: no parts and a 4/4 grid. The file
        // is then shaped without any score marks.
        if (auto document = base::XmlDocument::parse(musicxml)) {
            a_.expression = expression::parse_expression_with(*document, played, o_.default_level, o_.hairpin_depth);
            a_.piano = pedalling::piano_parts(*document);
        }
        std::tie(a_.conductor, a_.conductor_track) = smf_tempo::conductor_tempo(file_);
        a_.track_parts = track_parts(file_, a_.conductor_track, a_.expression.parts.size());
        // Held at 1 microsecond or more so that the division below is defined. A first tempo of
        // 500,000 gives 60,000,000 / 500,000 = 120 beats per minute.
        const std::uint32_t initial = a_.conductor.empty()
                                          ? smf_tempo::kDefaultMicrosPerQuarter
                                          : std::max<std::uint32_t>(a_.conductor.front().microseconds_per_quarter, 1);
        run_.initial_bpm = 60'000'000.0 / static_cast<double>(initial);
        std::int64_t end_tick = 0;
        for (const base::MidiTrack& track : file_.tracks) {
            end_tick = std::max(end_tick, track_length(track));
        }
        // The longest track sets the length of the piece: 7680 ticks at 480 per quarter are 16
        // quarters.
        total_q_ = static_cast<double>(end_tick) / run_.tpq;
        // In quarters, so 6/8 gives 6 * 4 / 8 = 3. A beat type of 0 is read as 1 to avoid dividing
        // by zero.
        measure_q_ = static_cast<double>(a_.expression.beats) * 4.0 /
                     static_cast<double>(std::max<std::uint8_t>(a_.expression.beat_type, 1));
    }

    void analyse(const reference::ReferencePerformance* reference) {
        const auto& parts = a_.expression.parts;
        a_.melody = melody::extract(parts);
        // One list per part, left empty for a part without slurs, so that the index still names
        // the part.
        std::vector<std::vector<double>> slur_ends(parts.size());
        for (std::size_t p = 0; p < parts.size(); ++p) {
            for (const expression::SlurSpan& slur : parts[p].slurs) {
                slur_ends[p].push_back(slur.end);
            }
        }
        a_.phrases =
            phrase::detect_melody_phrases(a_.melody, slur_ends, phrase::PhraseSettings::of(o_), measure_q_, total_q_);
        if (o_.tempo_words) {
            std::vector<tempo_words::TempoMarks> marks;
            marks.reserve(parts.size());
            for (const auto& part : parts) {
                marks.push_back(part.tempo_marks);
            }
            a_.curve = tempo_words::TempoCurve(tempo_words::TempoMarks::merged(marks), measure_q_);
        }
        // Has to follow the tempo curve, whose ramps decide whether the automatic ritardando is
        // dropped.
        run_.rit_start = final_ritardando_start(o_, run_.intensity, total_q_, measure_q_, a_.curve);
        if (run_.intensity > 0.0) {
            // The tempo lookup below captures this reference, which stays valid because the list
            // is a member and not a local copy.
            const smf_tempo::TempoList& conductor = a_.conductor;
            rules::RuleInputs inputs{
                .parts = parts,
                .melody = a_.melody,
                .phrases = a_.phrases.phrases,
                .sub_phrases = a_.phrases.sub_phrases,
                .measure_starts = a_.expression.measure_starts,
                .last_measure_length = a_.expression.last_measure_length,
                .tempo_at = [&conductor](std::uint64_t tick) { return smf_tempo::tempo_at(conductor, tick); },
                .ticks_per_quarter = run_.tpq,
            };
            a_.rules = rules::plan(inputs, scaled(o_.rules, run_.intensity));
        }
        a_.levels = phrase::PhraseLevels(a_.phrases.phrases, a_.phrases.sub_phrases);
        if (reference != nullptr) {
            a_.reference = reference::ReferencePlan::make(*reference, a_.conductor, run_.tpq, run_.intensity);
        }
    }

    // A reference plan's tempo takes precedence over the one built from the score. At intensity 0
    // without a reference the map stays empty, which rewrites_tempo takes as leave the written
    // tempo alone.
    void plan_tempo() {
        if (a_.reference) {
            run_.new_tempo = a_.reference->tempo;
        } else if (run_.intensity > 0.0) {
            smf_tempo::TempoShaping shaping{&o_, run_.intensity, run_.rit_start, &a_.curve, &a_.levels, &a_.rules};
            run_.new_tempo = smf_tempo::build_tempo_map(a_.conductor, run_.tpq, total_q_, shaping);
        }
    }

    // Asked both when the old tempo events are dropped and when the new ones are added, so the two
    // always go together. Tempo events on other tracks pass through.
    bool rewrites_tempo(std::size_t track) const { return !run_.new_tempo.empty() && track == a_.conductor_track; }

    /// The track's events at absolute ticks, the velocity stage applied, with a note record per sounding note-on.
    TrackWork scan(std::size_t index) {
        TrackWork work;
        work.index = index;
        const base::MidiTrack& track = file_.tracks[index];
        work.events.reserve(track.events.size());
        std::int64_t tick = 0;
        for (const base::MidiEvent& event : track.events) {
            // Added before a tempo event can be skipped, so the events after a dropped one keep
            // their place.
            tick += event.delta;
            if (rewrites_tempo(index) && std::holds_alternative<base::SetTempo>(event.message)) {
                continue;
            }
            TimedEvent timed{tick, event.message};
            if (auto* cc = std::get_if<base::ControlChange>(&timed.message)) {
                if (run_.dynamics_stage && cc->controller == base::midi_controller::kExpression) {
                    cc->value = kFullExpression;  // the velocities now carry the dynamics
                }
            } else if (auto* on = std::get_if<base::NoteOn>(&timed.message); on != nullptr && on->velocity > 0) {
                // The index is taken before the event is pushed, so it is the place the event is
                // about to get. It holds only while nothing is inserted ahead of it or reordered.
                NoteRef note{.on = work.events.size(),
                             .tick = tick,
                             .part = part_of(a_.track_parts, index, on->channel),
                             .key = on->key};
                if (run_.velocity_stage) {
                    // The shaped velocity must stay above 0: pair_releases counts the sounding
                    // note-ons again to find their records, and one turned to 0 would shift the
                    // later ones.
                    on->velocity = shaping::shaped_velocity(run_, note, on->velocity, note_counter_);
                }
                work.notes.push_back(note);
                ++note_counter_;
            }
            work.events.push_back(std::move(timed));
        }
        return work;
    }

    /// Each release ends the oldest note waiting on its channel and key.
    static void pair_releases(TrackWork& work) {
        std::map<std::pair<std::uint8_t, std::uint8_t>, std::deque<std::size_t>> waiting;
        std::size_t next_note = 0;
        for (std::size_t i = 0; i < work.events.size(); ++i) {
            const base::MidiMessage& message = work.events[i].message;
            if (const auto* on = std::get_if<base::NoteOn>(&message)) {
                if (on->velocity > 0) {
                    waiting[{on->channel, on->key}].push_back(next_note++);
                    continue;
                }
                // A note-on at velocity 0 is a release in MIDI, so it takes the same path as a
                // note-off.
                auto& queue = waiting[{on->channel, on->key}];
                if (!queue.empty()) {
                    work.notes[queue.front()].off = i;
                    queue.pop_front();
                }
            } else if (const auto* off = std::get_if<base::NoteOff>(&message)) {
                auto& queue = waiting[{off->channel, off->key}];
                if (!queue.empty()) {
                    work.notes[queue.front()].off = i;
                    queue.pop_front();
                }
            }
        }
    }

    // Picks one source for each channel: the reference where it plays the part, else the score's
    // marks, else the automatic pedal. The events are appended out of order and fall into place in
    // the final sort. `length` is the track's length before shaping.
    void add_pedal(TrackWork& work, std::int64_t length) {
        if (!o_.pedal || !(run_.intensity > 0.0)) {
            return;
        }
        for (const auto& [channel, owner] : a_.pedal_owners) {
            if (owner.track != work.index) {
                continue;
            }
            const std::size_t p = owner.part;
            auto push = [&](std::int64_t tick, std::uint8_t value) {
                work.events.push_back({tick, sustain(channel, value)});
            };
            if (a_.reference && a_.reference->plays_part(p)) {
                for (auto [tick, value] : a_.reference->pedals) {
                    // Pedalling that outlasts the track is pulled back to its end, so it cannot
                    // make the track longer.
                    push(std::min(base::saturating_cast<std::int64_t>(tick), length),
                         std::min<std::uint8_t>(value, 127));
                }
            } else if (o_.score_pedal && p < a_.expression.parts.size() &&
                       !a_.expression.parts[p].pedal_marks.empty()) {
                for (const pedal::PedalEvent& e : pedal::pedal_events(a_.expression.parts[p].pedal_marks, 1,
                                                                      static_cast<std::uint64_t>(length), run_.tpq)) {
                    // A lift stays 0, and a press never drops below 1, so a low intensity cannot
                    // turn it into a lift. At intensity 0.5 a value of 127 becomes 64, and at 0.2
                    // a value of 1 would round to 0 but stays 1.
                    const std::uint8_t value =
                        e.value == 0 ? std::uint8_t{0}
                                     : static_cast<std::uint8_t>(std::clamp(
                                           std::round(run_.intensity * static_cast<double>(e.value)), 1.0, 127.0));
                    push(base::saturating_cast<std::int64_t>(e.tick), value);
                }
            } else if (o_.auto_pedal) {
                add_automatic_pedal(channel, length, work);
            }
        }
    }

    /// The pedal lifted and pressed again at every measure start, one tick apart, and lifted for good at the
    /// track's end: a change that falls on the end only lifts it, so the performance never ends with it held.
    void add_automatic_pedal(std::uint8_t channel, std::int64_t length, TrackWork& work) {
        const auto depth = static_cast<std::uint8_t>(std::clamp(std::round(127.0 * run_.intensity), 1.0, 127.0));
        bool down = false;
        // False tells the loops to stop, as the position lies past the end. Nothing is held at
        // tick 0, so that change only presses, at tick 1. In a track of 1920 ticks a change at
        // 1920 only lifts.
        auto change_at = [&](std::int64_t t) {
            if (t > length) {
                return false;
            }
            if (t != 0) {
                work.events.push_back({t, sustain(channel, pedal::kPedalUp)});
                down = false;
            }
            if (t < length) {
                work.events.push_back({t + 1, sustain(channel, depth)});
                down = true;
            }
            return true;
        };
        auto changes = [&] {
            const auto& starts = a_.expression.measure_starts;
            double position = 0.0;
            for (double start : starts) {
                position = run_.tpq * start;
                if (!change_at(base::saturating_cast<std::int64_t>(std::round(position)))) {
                    return;
                }
            }
            // Past the last written start the pedal goes on in steps of the last measure. A step
            // of at least one tick keeps the loop moving when that length is zero or negative.
            const double step = std::fmax(run_.tpq * a_.expression.last_measure_length, 1.0);
            if (starts.empty() && !change_at(0)) {
                return;
            }
            for (std::size_t n = 0; n < kMaxPedalChangesPastScore; ++n) {
                // The unrounded position is carried on and only the written tick is rounded, so
                // fractional measures do not drift.
                position += step;
                if (!change_at(base::saturating_cast<std::int64_t>(std::round(position)))) {
                    return;
                }
            }
        };
        changes();
        // Reached with the pedal down when the last change fell before the end or the cap ran out.
        // In a track of 2000 ticks, the press at 1921 is lifted at 2000.
        if (down) {
            work.events.push_back({length, sustain(channel, pedal::kPedalUp)});
        }
    }

    // Pairing comes before shaping so that the notes arrive with their releases. The end of the
    // track is placed after everything else is added, because it must cover the last event.
    std::optional<base::MidiTrack> process_track(std::size_t index) {
        // The track's length as read: the tick of its last event.
        const std::int64_t length = track_length(file_.tracks[index]);
        TrackWork work = scan(index);
        pair_releases(work);
        shaping::shape_notes(run_, work);
        add_pedal(work, length);
        if (rewrites_tempo(index)) {
            for (const smf_tempo::TempoPoint& point : run_.new_tempo) {
                work.events.push_back(
                    {base::saturating_cast<std::int64_t>(point.tick),
                     base::SetTempo{std::min(point.microseconds_per_quarter, smf_tempo::kLargestTempo)}});
            }
        }
        place_end_of_track(work);
        return delta_timed(work);
    }

    static bool is_end(const TimedEvent& e) { return std::holds_alternative<base::EndOfTrack>(e.message); }

    // The end only moves later: at 1920 with a release shifted to 1950 it goes to 1950, while
    // silence written after the last note is kept. A track without an end gets one at its last
    // event.
    static void place_end_of_track(TrackWork& work) {
        std::int64_t last = 0;
        bool has_end = false;
        for (const TimedEvent& e : work.events) {
            if (is_end(e)) {
                has_end = true;
            } else {
                last = std::max(last, e.tick);
            }
        }
        for (TimedEvent& e : work.events) {
            if (is_end(e)) {
                e.tick = std::max(e.tick, last);
            }
        }
        if (!has_end) {
            work.events.push_back({last, base::EndOfTrack{}});
        }
    }

    /// Sorted by tick, End of Track last among equals, as delta times; none when a gap is too long for the file.
    static std::optional<base::MidiTrack> delta_timed(TrackWork& work) {
        // The sort must be stable: events on one tick keep the order in which they were added, so
        // a lift appended after a press still follows it.
        std::ranges::stable_sort(work.events, [](const TimedEvent& a, const TimedEvent& b) {
            return std::pair(a.tick, is_end(a)) < std::pair(b.tick, is_end(b));
        });
        base::MidiTrack track;
        track.events.reserve(work.events.size());
        std::int64_t previous = 0;
        for (TimedEvent& e : work.events) {
            const std::int64_t delta = e.tick - previous;
            // After sorting, only a first event before tick 0 can give a negative delta. The upper
            // bound is the largest value a MIDI variable-length number can hold.
            if (delta < 0 || delta > static_cast<std::int64_t>(base::max_midi_variable_length)) {
                return std::nullopt;
            }
            track.events.push_back({static_cast<std::uint32_t>(delta), std::move(e.message)});
            previous = e.tick;
        }
        return track;
    }

    const base::MidiFile& file_;
    HumanizeOptions o_;
    RunContext run_;
    Analysis a_;
    double total_q_ = 0.0;
    double measure_q_ = 4.0;
    std::uint64_t note_counter_ = 0;
    // Lives as long as the run and reaches the shaping code through a pointer in run_, so it is
    // not started afresh for each track.
    std::map<rules::NoteKey, std::size_t> reference_taken_;
};

}  // namespace

std::vector<std::uint8_t> humanize_with_reference(std::span<const std::uint8_t> smf, std::string_view musicxml,
                                                  std::span<const PlayedMeasure> played, const HumanizeOptions& options,
                                                  const reference::ReferencePerformance* reference) {
    std::vector<std::uint8_t> unchanged(smf.begin(), smf.end());
    // Tested before parsing, so such a file comes back byte for byte; writing it again could
    // encode the same events differently.
    if (!changes_anything(options)) {
        return unchanged;
    }
    auto file = base::read_midi_file(smf);
    if (!file) {
        return unchanged;
    }
    auto performed = Humaniser(*file, musicxml, played, options, reference).run();
    if (!performed) {
        return unchanged;
    }
    auto bytes = base::write_midi_file(*performed);
    if (!bytes) {
        return unchanged;
    }
    return std::move(*bytes);
}

}  // namespace quova_performer
