// The stable codes of the MusicXML reader's diagnostics. The source pane and callers match on them.
#pragma once

#include <string_view>

namespace orvik_core::musicxml::read::codes {

inline constexpr std::string_view parse_error = "musicxml.read.parse_error";
inline constexpr std::string_view unsupported_root = "musicxml.read.unsupported_root";
/// Who wrote the words or arranged the music, and the copyright: the score's header has no ABC field for them.
inline constexpr std::string_view unsupported_header = "musicxml.read.unsupported_header";
inline constexpr std::string_view unbalanced_part_group = "musicxml.read.unbalanced_part_group";
inline constexpr std::string_view invalid_midi_program = "musicxml.read.invalid_midi_program";
inline constexpr std::string_view invalid_midi_unpitched = "musicxml.read.invalid_midi_unpitched";
inline constexpr std::string_view invalid_float = "musicxml.read.invalid_float";
inline constexpr std::string_view cc_out_of_range = "musicxml.read.cc_out_of_range";
inline constexpr std::string_view invalid_chromatic = "musicxml.read.invalid_chromatic";
inline constexpr std::string_view invalid_integer = "musicxml.read.invalid_integer";
inline constexpr std::string_view pitch_missing_step = "musicxml.read.pitch_missing_step";
inline constexpr std::string_view pitch_missing_octave = "musicxml.read.pitch_missing_octave";
inline constexpr std::string_view unpitched_missing_display_step = "musicxml.read.unpitched_missing_display_step";
inline constexpr std::string_view unpitched_missing_display_octave = "musicxml.read.unpitched_missing_display_octave";
inline constexpr std::string_view invalid_alter = "musicxml.read.invalid_alter";
inline constexpr std::string_view fractional_alter = "musicxml.read.fractional_alter";
inline constexpr std::string_view invalid_duration = "musicxml.read.invalid_duration";
inline constexpr std::string_view unknown_tie_type = "musicxml.read.unknown_tie_type";
inline constexpr std::string_view unsupported_slur_type = "musicxml.read.unsupported_slur_type";
/// A slur start that is never stopped, or a stop with no slur of its number open.
inline constexpr std::string_view unpaired_slur = "musicxml.read.unpaired_slur";
inline constexpr std::string_view unknown_tuplet_type = "musicxml.read.unknown_tuplet_type";
inline constexpr std::string_view empty_time = "musicxml.read.empty_time";
inline constexpr std::string_view ending_without_number = "musicxml.read.ending_without_number";
inline constexpr std::string_view invalid_ending_number = "musicxml.read.invalid_ending_number";
inline constexpr std::string_view invalid_ending_range = "musicxml.read.invalid_ending_range";
inline constexpr std::string_view empty_ending_number = "musicxml.read.empty_ending_number";
/// A key signature that ABC writes with fewer accidentals than it has, and the key of a later staff of a part, which
/// it does not write at all.
inline constexpr std::string_view unsupported_key = "musicxml.read.unsupported_key";
inline constexpr std::string_view unsupported_staff_key = "musicxml.read.unsupported_staff_key";
inline constexpr std::string_view unknown_accidental = "musicxml.read.unknown_accidental";
inline constexpr std::string_view unsupported_notation = "musicxml.read.unsupported_notation";
inline constexpr std::string_view unsupported_fingering = "musicxml.read.unsupported_fingering";
inline constexpr std::string_view invalid_tempo = "musicxml.read.invalid_tempo";
inline constexpr std::string_view fractional_tempo = "musicxml.read.fractional_tempo";
inline constexpr std::string_view unknown_beat_unit = "musicxml.read.unknown_beat_unit";
inline constexpr std::string_view invalid_per_minute = "musicxml.read.invalid_per_minute";
inline constexpr std::string_view harmony_without_root = "musicxml.read.harmony_without_root";
inline constexpr std::string_view harmony_unmodellable_kind = "musicxml.read.harmony_unmodellable_kind";
inline constexpr std::string_view harmony_unknown_kind = "musicxml.read.harmony_unknown_kind";
/// A detail of a chord symbol that ABC chord names cannot say: an inversion, a degree taken away, a chord diagram.
inline constexpr std::string_view harmony_unsupported_detail = "musicxml.read.harmony_unsupported_detail";
/// A part's attribute that ABC does not write: a staff of other than five lines, slash or repeat notation.
inline constexpr std::string_view unsupported_attribute = "musicxml.read.unsupported_attribute";
inline constexpr std::string_view unsupported_tuplet_display = "musicxml.read.unsupported_tuplet_display";
/// A cue note or a hidden note that ABC writes as an ordinary note.
inline constexpr std::string_view unsupported_cue_note = "musicxml.read.unsupported_cue_note";
inline constexpr std::string_view unsupported_hidden_note = "musicxml.read.unsupported_hidden_note";
inline constexpr std::string_view note_missing_duration = "musicxml.read.note_missing_duration";
inline constexpr std::string_view grace_missing_type = "musicxml.read.grace_missing_type";
inline constexpr std::string_view grace_chord_on_rest = "musicxml.read.grace_chord_on_rest";
inline constexpr std::string_view orphan_grace = "musicxml.read.orphan_grace";
inline constexpr std::string_view orphan_before_grace = "musicxml.read.orphan_before_grace";
inline constexpr std::string_view chord_member_not_note = "musicxml.read.chord_member_not_note";
inline constexpr std::string_view chord_member_without_head = "musicxml.read.chord_member_without_head";
inline constexpr std::string_view invalid_time_modification = "musicxml.read.invalid_time_modification";
inline constexpr std::string_view tuplet_without_time_modification = "musicxml.read.tuplet_without_time_modification";
inline constexpr std::string_view tuplet_stop_without_start = "musicxml.read.tuplet_stop_without_start";
/// More tuplets open at once in one voice than the reader follows.
inline constexpr std::string_view tuplet_nesting_too_deep = "musicxml.read.tuplet_nesting_too_deep";
inline constexpr std::string_view lyric_without_text = "musicxml.read.lyric_without_text";
/// Words under a note that ABC gives no words to: a rest or a grace note.
inline constexpr std::string_view unsupported_lyric = "musicxml.read.unsupported_lyric";
inline constexpr std::string_view lyric_number_out_of_range = "musicxml.read.lyric_number_out_of_range";
inline constexpr std::string_view unsupported_mid_measure_attribute = "musicxml.read.unsupported_mid_measure_attribute";
inline constexpr std::string_view unsupported_direction_type = "musicxml.read.unsupported_direction_type";
inline constexpr std::string_view unsupported_dynamic = "musicxml.read.unsupported_dynamic";
inline constexpr std::string_view unsupported_wedge = "musicxml.read.unsupported_wedge";
/// A jump or jump target of a `<sound>` that no ABC decoration carries.
inline constexpr std::string_view unsupported_navigation = "musicxml.read.unsupported_navigation";
inline constexpr std::string_view unsupported_barline = "musicxml.read.unsupported_barline";
/// A fermata, a segno, a coda or a wavy line written on a barline rather than on a note.
inline constexpr std::string_view unsupported_barline_mark = "musicxml.read.unsupported_barline_mark";

}  // namespace orvik_core::musicxml::read::codes
