// The one ordered list of reader notes of a read, with the indexes that keep merging and de-duplication cheap:
// playback findings merge by code and status and are capped, text fallbacks are reported once per read, and
// discarded layout hints merge by code when the read ends.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stavel/musicxml/error.h"

namespace stavel_musicxml::parser {

/// A playback finding may name a part and a measure; the reader builds the source from what it has at hand.
[[nodiscard]] error::CapabilitySource capability_source(std::optional<std::string_view> part,
                                                        std::optional<std::string_view> measure,
                                                        std::string_view element);

/// Where a playback finding would stand, kept as views until a finding needs its own copy.
struct SourceAt {
    std::optional<std::string_view> part;
    std::optional<std::string_view> measure;
    std::string_view element;

    [[nodiscard]] error::CapabilitySource make() const { return capability_source(part, measure, element); }
};

class ReaderNotes {
  public:
    /// Distinct playback findings kept before the summary note takes over.
    static constexpr std::size_t kPlaybackCapabilityLimit = 63;

    /// Input ignored, defaulted or clamped.
    void skipped(std::string location, std::string message);

    /// Appends a note of a kind that is never merged.
    void push(error::ParseWarning note);

    /// Merges into an earlier finding of the same code and status, or appends while fewer than 63 playback notes
    /// are kept, or counts the finding in the one summary note.
    void push_playback_capability(std::string code, error::CapabilityStatus status, error::CapabilitySource source,
                                  std::string subject, std::optional<std::string> value, std::string_view recovery);

    /// Appends a discarded layout hint; hints of one code merge in `finish`.
    void push_discarded_layout(std::string code, std::string location, std::string subject,
                               std::optional<std::string> value, std::string_view recovery);

    /// Reports a text fallback unless an equal one was already reported in this read, from any location.
    void text_fallback(std::string_view location, const stavel_model::notation::TextFallback& fallback);

    [[nodiscard]] const std::vector<error::ParseWarning>& list() const { return notes_; }

    /// Ends the read: appends the validation findings, then merges discarded layout hints of one code into the
    /// first of them (their occurrences add up).
    [[nodiscard]] std::vector<error::ParseWarning> finish(std::vector<stavel_model::score::ModelWarning> model);

  private:
    std::vector<error::ParseWarning> notes_;
    std::map<std::pair<std::string, error::CapabilityStatus>, std::size_t, std::less<>> capability_by_code_;
    std::size_t capability_notes_ = 0;
    std::optional<std::size_t> capability_summary_;
    std::set<std::string, std::less<>> reported_fallbacks_;
};

}  // namespace stavel_musicxml::parser
