// One lane of one measure: the events of one voice (or of one of its overlays) that share one MusicXML `<voice>`,
// in the order they are written, with what the writer needs to know about the voice they come from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvik/model/score.h"

namespace orvik_core::musicxml {

/// One event of a lane: an event of the voice's own timeline, or of one of its overlays.
class SequenceEvent {
  public:
    SequenceEvent(const model::TimedEvent& event, std::size_t order) : timed_(&event), order_(order) {}
    SequenceEvent(const model::VoiceTimedEvent& event, std::size_t order) : overlay_(&event), order_(order) {}

    [[nodiscard]] const model::TimedEvent* timed() const { return timed_; }
    [[nodiscard]] const model::VoiceTimedEvent* overlay() const { return overlay_; }

    [[nodiscard]] const model::EventAttachments& attachments() const {
        return timed_ != nullptr ? timed_->attachments : overlay_->attachments;
    }
    [[nodiscard]] model::Fraction start() const { return timed_ != nullptr ? timed_->start : overlay_->start; }
    [[nodiscard]] model::Fraction duration() const { return timed_ != nullptr ? timed_->duration : overlay_->duration; }
    [[nodiscard]] diagnostic::Span span() const { return timed_ != nullptr ? timed_->span : overlay_->span; }
    /// Written right after the note, chord or rest before it, with no space between.
    [[nodiscard]] bool written_joined() const {
        return timed_ != nullptr ? timed_->written_joined : overlay_->written_joined;
    }
    /// The position in the voice's list; it keeps events with equal starts in written order.
    [[nodiscard]] std::size_t order() const { return order_; }

    [[nodiscard]] bool is_note() const;
    [[nodiscard]] bool is_chord() const;
    [[nodiscard]] bool is_rest() const;
    /// A note sounded with the note before it: a chord tone written note by note.
    [[nodiscard]] bool continues_chord() const;
    /// Notes, chords and rests move the lane's clock.
    [[nodiscard]] bool is_time_bearing() const;
    /// Whether the event writes anything: notes, chords, rests and changes always do, spacers and the other
    /// markers only through their attachments.
    [[nodiscard]] bool emits_musicxml() const;

  private:
    const model::TimedEvent* timed_ = nullptr;
    const model::VoiceTimedEvent* overlay_ = nullptr;
    std::size_t order_ = 0;
};

struct MeasureSequence {
    std::string voice_number;  ///< the text of `<voice>`
    std::string_view voice_id;
    std::vector<SequenceEvent> events;  ///< by start, then written order
    std::optional<std::string_view> clef;
    std::uint32_t staff = 1;
    model::Fraction measure_length;  ///< what the voice's measure (or the overlay) filled
    /// Among the voices of the staff, from 0; an overlay counts after all of them.
    std::size_t staff_position = 0;
    /// The duration of a rest that fills the whole measure, where the model records one.
    std::optional<model::Fraction> measure_rest;
    /// The backup before this lane, when its first event asks for one.
    std::optional<model::Fraction> explicit_backup;
    bool unpitched = false;  ///< percussion: notes are written `<unpitched>`
    bool shares_staff = false;
    /// The voice's text shows where its beams go: notes written together share a beam, a space breaks it.
    bool beams_as_written = false;
};

}  // namespace orvik_core::musicxml
