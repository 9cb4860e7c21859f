/*
 * Turns a MusicXML text into a reference performance by the loaded model and keeps the latest
 * results. reference_for looks in the cache first; on a miss it takes the pianist from a
 * process-wide cell, performs the score with no lock held and stores the result, a null one
 * included. The cell and the cache have a mutex each, and the two are not held together. reload
 * empties both and then advances the generation.
 */
#include "quova/app/ai_pianist/service.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>
#include <variant>

#include "base/siphash.h"
#include "quova/app/support/config_paths.h"
#include "quova/performer/pedalling.h"
#include "quova/virtuoso/features/composers.h"

namespace quova_app_ai_pianist {

namespace {

namespace reference = quova_performer::reference;

constexpr std::size_t kept_performances = 4;
// Ends the text in the key so that no text's key is the key of a longer text's prefix.
constexpr std::uint8_t key_terminator = 0xFF;
// The bound is that of the std::uint8_t the pitch is cast to, not MIDI's own highest note, 127.
constexpr std::int64_t highest_midi_pitch = 255;

std::atomic<std::uint64_t> GENERATION{0};

// No load has been attempted since the start or the last reload, so the next request tries one.
struct Untried {};
// The last attempt found no model or could not load it; requests give null until model_dir names a
// folder.
struct Absent {};
using Loaded = std::shared_ptr<const quova_virtuoso::Pianist>;

// The mutex is held for the whole of a load, so when several first requests come together one of
// them loads the model and the others wait for it.
struct PianistCell {
    std::mutex mutex;
    std::variant<Untried, Absent, Loaded> state = Untried{};
};

struct CacheEntry {
    std::uint64_t key = 0;
    SharedReference performance;  // null: the score was not performed, and is not tried again
};

struct Cache {
    std::mutex mutex;
    std::deque<CacheEntry> entries;  // oldest first
};

PianistCell& loaded() {
    static PianistCell cell;
    return cell;
}

Cache& cache() {
    static Cache kept;
    return kept;
}

// Entries are matched by this 64-bit value alone; the text itself is not kept.
std::uint64_t cache_key(std::string_view musicxml) {
    base::SipHasher13 hasher(0, 0);
    hasher.update(musicxml);
    const std::uint8_t terminator[] = {key_terminator};
    hasher.update(terminator);
    return hasher.finish();
}

// The pianist to perform with, loading it when nothing has been tried yet, or when a model has appeared since the
// last attempt found none.
Loaded pianist_for_request() {
    auto& cell = loaded();
    std::lock_guard lock(cell.mutex);
    // A loaded model is returned without a look at the folder, so files changed on disk have no
    // effect until reload.
    if (const auto* pianist = std::get_if<Loaded>(&cell.state)) {
        return *pianist;
    }
    if (std::holds_alternative<Absent>(cell.state)) {
        if (!model_dir()) {
            return nullptr;
        }
        cell.state = Untried{};
        // Tells callers that compare generations that what they got without a model may be out of
        // date.
        GENERATION.fetch_add(1);
    }
    const auto folder = model_dir();
    if (!folder) {
        cell.state = Absent{};
        return nullptr;
    }
    auto pianist = quova_virtuoso::Pianist::load(*folder);
    if (!pianist) {
        std::fprintf(stderr, "quova: AI pianist model at %s failed to load: %s\n", folder->c_str(),
                     pianist.error().message().c_str());
        cell.state = Absent{};
        return nullptr;
    }
    // Each caller holds a share of its own, so a performance under way keeps its model alive even
    // when reload empties the cell.
    auto shared = std::make_shared<const quova_virtuoso::Pianist>(std::move(*pianist));
    cell.state = shared;
    return shared;
}

SharedReference perform(std::string_view musicxml, std::span<const quova_performer::PlayedMeasure> played) {
    Loaded pianist = pianist_for_request();
    if (!pianist) {
        return nullptr;
    }
    const std::string composer = quova_virtuoso::composer_for(musicxml, quova_virtuoso::features::default_composer());
    // The cell's lock was released when pianist_for_request returned, so different scores can be
    // performed at the same time.
    auto performed = pianist->perform_score(musicxml, composer, pianist_passes(played));
    if (!performed) {
        std::fprintf(stderr, "quova: AI pianist could not perform this score: %s\n",
                     performed.error().message().c_str());
        return nullptr;
    }
    return std::make_shared<const reference::ReferencePerformance>(reference_of(musicxml, *performed));
}

}  // namespace

std::optional<std::filesystem::path> standard_model_folder() {
    return quova_app_support::config_paths::quova_config_file("models/virtuosonet");
}

std::optional<std::filesystem::path> model_dir() {
    std::optional<std::filesystem::path> candidate;
    // A variable that is set decides alone: when its folder holds no model the result is nothing,
    // and the standard folder is not tried.
    if (const char* named = std::getenv("QUOVA_VIRTUOSO_DIR")) {
        candidate = std::filesystem::path(named);
    } else {
        candidate = standard_model_folder();
    }
    if (!candidate) {
        return std::nullopt;
    }
    std::error_code error;
    // The weights file is what makes a folder count as a model; a folder without it, or one whose
    // status cannot be read, gives nothing.
    const auto status = std::filesystem::status(*candidate / quova_virtuoso::weights_file_name, error);
    if (error || !std::filesystem::exists(status)) {
        return std::nullopt;
    }
    return candidate;
}

std::uint64_t generation() {
    // After three reloads with a model present the value is 7; if the weights file disappears it
    // becomes 6. The low bit thus shows a model coming or going without a reload.
    return GENERATION.load() * 2 + (model_dir() ? 1 : 0);
}

void reload() {
    {
        auto& cell = loaded();
        std::lock_guard lock(cell.mutex);
        cell.state = Untried{};
    }
    {
        auto& kept = cache();
        std::lock_guard lock(kept.mutex);
        kept.entries.clear();
    }
    // Advanced last, so both the cell and the cache have been emptied by the time the new number
    // can be seen.
    GENERATION.fetch_add(1);
}

SharedReference reference_for(std::string_view musicxml, std::span<const quova_performer::PlayedMeasure> played) {
    const std::uint64_t key = cache_key(musicxml);
    auto& kept = cache();
    {
        // The lock covers only the search. A performance can take long, and lookups of other texts
        // must not wait for it.
        std::lock_guard lock(kept.mutex);
        const auto found = std::ranges::find(kept.entries, key, &CacheEntry::key);
        if (found != kept.entries.end()) {
            return found->performance;
        }
    }
    SharedReference result = perform(musicxml, played);
    std::lock_guard lock(kept.mutex);
    // Another thread may have performed the same text in the meantime. Its entry is dropped first,
    // so a key is held once and the newest result stands at the back.
    std::erase_if(kept.entries, [key](const CacheEntry& entry) { return entry.key == key; });
    kept.entries.push_back({key, result});
    // The fifth entry pushes out the one stored first. A hit does not move its entry, so age
    // counts from storing and not from the last use.
    if (kept.entries.size() > kept_performances) {
        kept.entries.pop_front();
    }
    return result;
}

std::vector<quova_virtuoso::score::musicxml::PlayedMeasure> pianist_passes(
    std::span<const quova_performer::PlayedMeasure> played) {
    std::vector<quova_virtuoso::score::musicxml::PlayedMeasure> passes;
    passes.reserve(played.size());
    for (const quova_performer::PlayedMeasure& pass : played) {
        passes.push_back({pass.measure, pass.length});
    }
    return passes;
}

reference::ReferencePerformance reference_of(std::string_view musicxml,
                                             const quova_virtuoso::ScorePerformance& performed) {
    reference::ReferencePerformance result;
    const auto pianos = quova_performer::pedalling::piano_parts(musicxml);
    // Turns flags into indices: true, false, true gives parts 0 and 2.
    for (std::size_t part = 0; part < pianos.size(); ++part) {
        if (pianos[part]) {
            result.piano_parts.push_back(part);
        }
    }
    const auto& notes = performed.score.notes;
    for (const auto& played : performed.performance.notes) {
        // A played note that points outside the score's list has no written note to take part,
        // position and pitch from.
        if (played.note_index >= notes.size()) {
            continue;
        }
        const auto& written = notes[played.note_index];
        if (written.pitch > highest_midi_pitch || written.pitch < 0) {
            continue;
        }
        // Position and pitch come from the written note, times and velocity from the played one. A
        // velocity of 0 becomes 1, because a MIDI note-on with velocity 0 means note-off; 200
        // would become 127.
        result.notes.push_back({static_cast<std::size_t>(written.part_index), written.position_quarters, played.start,
                                played.end, static_cast<std::uint8_t>(written.pitch),
                                std::clamp<std::uint8_t>(played.velocity, 1, 127)});
    }
    for (const auto& pedal : performed.performance.pedals) {
        if (pedal.controller == quova_virtuoso::perform::sustain_controller) {
            result.pedals.push_back({pedal.time, pedal.value});
        }
    }
    for (const auto& point : performed.performance.tempo) {
        result.timeline.points.push_back({point.quarter, point.seconds});
    }
    return result;
}

}  // namespace quova_app_ai_pianist
