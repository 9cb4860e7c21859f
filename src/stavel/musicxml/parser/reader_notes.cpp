/*
 * Collects the findings of one read in a single vector in arrival order, and hands them over once
 * through `finish`. Playback findings merge while the read goes on, through a map from code and
 * status to a position in that vector; discarded layout hints are appended as they come and merge
 * only at the end. Positions stay valid because nothing is removed or reordered before `finish`.
 */
#include "stavel/musicxml/parser/reader_notes.h"

#include <limits>
#include <type_traits>

namespace stavel_musicxml::parser {
namespace {

// Compares against the maximum less `more`, since that subtraction cannot wrap while the sum
// could. With a count one below the maximum and `more` at 3, the result stays at the maximum
// instead of wrapping to 1.
void add_saturating(std::uint64_t& count, std::uint64_t more) {
    count = count > std::numeric_limits<std::uint64_t>::max() - more ? std::numeric_limits<std::uint64_t>::max()
                                                                     : count + more;
}

/// A key that tells fallbacks apart exactly: the variant, then its content.
std::string fallback_key(const stavel_model::notation::TextFallback& fallback) {
    namespace fb = stavel_model::notation::fallback;
    // The leading variant index keeps a font style and a font weight with equal bytes apart.
    std::string key(1, static_cast<char>('0' + fallback.index()));
    std::visit(
        [&key](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, fb::FontFamily>) {
                key += value.requested;
                // The separator keeps the pairs "ab", "c" and "a", "bc" from giving the same key.
                key += '\0';
                key += value.used;
            } else if constexpr (std::is_same_v<T, fb::FontStyle> || std::is_same_v<T, fb::FontWeight>) {
                key += static_cast<char>(value.requested);
                key += static_cast<char>(value.used);
            } else if constexpr (std::is_same_v<T, fb::Script>) {
                key += value.script;
            } else {
                key += std::to_string(static_cast<std::uint32_t>(value.character));
            }
        },
        fallback);
    return key;
}

}  // namespace

error::CapabilitySource capability_source(std::optional<std::string_view> part, std::optional<std::string_view> measure,
                                          std::string_view element) {
    error::CapabilitySource source;
    source.element = std::string(element);
    if (part) {
        source.part = std::string(*part);
    }
    if (measure) {
        source.measure = std::string(*measure);
    }
    return source;
}

void ReaderNotes::skipped(std::string location, std::string message) {
    notes_.emplace_back(error::Skipped{std::move(location), std::move(message)});
}

void ReaderNotes::push(error::ParseWarning note) {
    notes_.push_back(std::move(note));
}

void ReaderNotes::push_playback_capability(std::string code, error::CapabilityStatus status,
                                           error::CapabilitySource source, std::string subject,
                                           std::optional<std::string> value, std::string_view recovery) {
    // The key copies `code`, which is moved into the note further down.
    auto key = std::make_pair(code, status);
    // The lookup comes before the limit check, so a kept finding goes on counting in its own note
    // after the limit is reached. A merge raises only the count; the source, subject and value of
    // the first finding stay.
    if (auto found = capability_by_code_.find(key); found != capability_by_code_.end()) {
        add_saturating(std::get<error::PlaybackCapability>(notes_[found->second]).occurrences, 1);
        return;
    }
    if (capability_notes_ < kPlaybackCapabilityLimit) {
        // The size before the append is the position the new note is about to take.
        capability_by_code_.emplace(std::move(key), notes_.size());
        ++capability_notes_;
        notes_.emplace_back(error::PlaybackCapability{std::move(code), status, std::move(source), std::move(subject),
                                                      std::move(value), std::string(recovery), 1});
        return;
    }
    // Findings past the limit get no map entry, so the summary counts findings, not distinct
    // codes. If a 64th code arrives twice, the first creates the summary with 1 and the second
    // makes it 2.
    if (capability_summary_) {
        add_saturating(std::get<error::PlaybackCapability>(notes_[*capability_summary_]).occurrences, 1);
        return;
    }
    capability_summary_ = notes_.size();
    ++capability_notes_;
    notes_.emplace_back(error::PlaybackCapability{"playback.diagnostic.limit", error::CapabilityStatus::Unsupported,
                                                  capability_source(std::nullopt, std::nullopt, "playback-capability"),
                                                  "additional playback capability diagnostics", std::nullopt,
                                                  "retain the first bounded set of deterministic exemplars", 1});
}

void ReaderNotes::push_discarded_layout(std::string code, std::string location, std::string subject,
                                        std::optional<std::string> value, std::string_view recovery) {
    notes_.emplace_back(error::DiscardedLayout{std::move(code), std::move(location), std::move(subject),
                                               std::move(value), std::string(recovery), 1});
}

void ReaderNotes::text_fallback(std::string_view location, const stavel_model::notation::TextFallback& fallback) {
    // The location is not part of the key, so the note names only the first place the fallback
    // occurred.
    if (!reported_fallbacks_.insert(fallback_key(fallback)).second) {
        return;
    }
    notes_.emplace_back(error::TextStyleFallback{std::string(location), fallback});
}

std::vector<error::ParseWarning> ReaderNotes::finish(std::vector<stavel_model::score::ModelWarning> model) {
    // Validation findings go in before the merge and therefore follow everything the reader noted.
    for (auto& warning : model) {
        notes_.emplace_back(error::Model{std::move(warning)});
    }
    std::vector<error::ParseWarning> merged;
    merged.reserve(notes_.size());
    std::map<std::string, std::size_t, std::less<>> layout_by_code;
    for (auto& note : notes_) {
        if (auto* layout = std::get_if<error::DiscardedLayout>(&note)) {
            if (auto found = layout_by_code.find(layout->code); found != layout_by_code.end()) {
                // Adds the later hint's own count; its location, subject and value are dropped.
                // Layout A, a skipped note and layout A become layout A with 2 occurrences, then
                // the skipped note.
                add_saturating(std::get<error::DiscardedLayout>(merged[found->second]).occurrences,
                               layout->occurrences);
                continue;
            }
            // `layout` points into `note`, so the code must be copied into the map before the note
            // is moved below.
            layout_by_code.emplace(layout->code, merged.size());
        }
        merged.push_back(std::move(note));
    }
    notes_.clear();
    // The stored positions refer to the list just emptied.
    capability_by_code_.clear();
    return merged;
}

}  // namespace stavel_musicxml::parser
