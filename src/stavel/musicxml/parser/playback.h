// Reads what a score says about how it sounds: sound elements and their play-order attributes, instruments and
// MIDI set-up, play techniques, swing, offsets and the playback attributes of notes. Every value that cannot be
// kept whole becomes a playback-capability note and the reading goes on without it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/xml.h"
#include "stavel/model/navigation.h"
#include "stavel/model/playback.h"
#include "stavel/musicxml/parser/part_state.h"
#include "stavel/musicxml/parser/reader_notes.h"

namespace stavel_musicxml::parser {

/// The part id and measure number a playback reader has at hand; either may be absent.
struct PlaybackContext {
    std::optional<std::string_view> part;
    std::optional<std::string_view> measure;
};

[[nodiscard]] stavel_model::playback::SoundPlayback parse_sound_playback(base::XmlNode sound, PlaybackContext where,
                                                                         PartState& state, ReaderNotes& notes);

[[nodiscard]] stavel_model::score::NavigationPlayback parse_navigation_playback(base::XmlNode sound,
                                                                                PlaybackContext where,
                                                                                ReaderNotes& notes);

[[nodiscard]] stavel_model::playback::InstrumentPlayback parse_instrument_playback(base::XmlNode element,
                                                                                   PlaybackContext where,
                                                                                   std::string_view instrument_id,
                                                                                   ReaderNotes& notes);

[[nodiscard]] std::optional<stavel_model::playback::MidiInstrument> parse_midi_instrument(base::XmlNode element,
                                                                                          PlaybackContext where,
                                                                                          ReaderNotes& notes);

[[nodiscard]] stavel_model::playback::MidiDevice parse_midi_device(base::XmlNode element, PlaybackContext where,
                                                                   ReaderNotes& notes);

[[nodiscard]] stavel_model::playback::PlayDirective parse_play_directive(base::XmlNode play, const SourceAt& source,
                                                                         ReaderNotes& notes);

[[nodiscard]] stavel_model::playback::PartPlayback parse_part_playback(base::XmlNode score_part,
                                                                       std::string_view part_id, ReaderNotes& notes);

/// The offset child of a sound or direction, in whole notes, with its sound flag; a bad text records `code`.
[[nodiscard]] std::optional<stavel_model::playback::PlaybackOffset> parse_musicxml_offset(
    base::XmlNode element, PlaybackContext where, std::string_view code, PartState& state, ReaderNotes& notes);

/// Exactly "yes" or "no"; another value records `code` as rejected.
[[nodiscard]] std::optional<bool> parse_playback_yes_no_attribute(base::XmlNode element, std::string_view attribute,
                                                                  std::string_view code, const SourceAt& source,
                                                                  ReaderNotes& notes);

/// The time-only attribute exactly as written; a malformed pass list also records a note.
[[nodiscard]] std::optional<std::string> preserve_time_only(base::XmlNode element, const SourceAt& source,
                                                            ReaderNotes& notes);

/// Splits at white space and joins the pieces with single spaces.
[[nodiscard]] std::string collapse_xml_token(std::string_view text);

/// The playback attributes and children of a note.
[[nodiscard]] stavel_model::playback::NotePlayback parse_note_playback(base::XmlNode note, PlaybackContext where,
                                                                       PartState& state, ReaderNotes& notes);

}  // namespace stavel_musicxml::parser
