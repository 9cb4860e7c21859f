// The library's carriers: MusicXML facts that plain ABC cannot spell, carried in instruction fields as
// "[I:orvik-<name> key=value ...]" or the compact "[I:ov <code> ...]". Every reader here is pure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvik/model/attachments.h"
#include "orvik/model/events.h"
#include "orvik/model/signatures.h"
#include "orvik/model/voices.h"
#include "orvik/syntax/fields.h"

namespace orvik_core::lower {

using diagnostic::Span;

/// Keys lower-cased in ASCII, ordered; a later value of a key replaces an earlier one.
using KeyValues = std::map<std::string, std::string>;

/// The key=value pairs of a carrier's argument text. A value may be double-quoted with backslash escapes; a bare
/// word sets nothing and hides the word after it.
[[nodiscard]] KeyValues parse_orvik_key_values(std::string_view arguments);

/// The trimmed value as an unsigned decimal (optional "+"); none when the key is missing or it does not read.
[[nodiscard]] std::optional<std::uint32_t> parse_orvik_u32(const KeyValues& values, std::string_view key);
[[nodiscard]] std::optional<std::uint8_t> parse_orvik_u8(const KeyValues& values, std::string_view key);
[[nodiscard]] std::optional<std::int8_t> parse_orvik_i8(const KeyValues& values, std::string_view key);
/// Exactly "1", "on", "yes" or "true" after trimming.
[[nodiscard]] bool parse_orvik_bool(const KeyValues& values, std::string_view key);

/// The argument text when the trimmed instruction begins with `name` followed by white space or its end.
[[nodiscard]] std::optional<std::string_view> carrier_arguments(std::string_view text, std::string_view name);

/// "F:1,C:-1": steps with alterations -2 to 2; malformed items are skipped.
[[nodiscard]] std::vector<model::KeyAccidentalModel> parse_initial_key_accidentals(std::string_view value, Span span);

// ---- Carriers read by their own reader; each refuses what does not read ----

[[nodiscard]] std::optional<model::TempoModel> parse_tempo_instruction(std::string_view text, Span span);
[[nodiscard]] std::optional<model::TempoModel> parse_sound_tempo_instruction(std::string_view text, Span span);
[[nodiscard]] std::optional<model::ClefEvent> parse_clef_cursor_instruction(std::string_view text, Span span);
/// "cut" or "common".
[[nodiscard]] std::optional<std::string> parse_time_symbol_instruction(std::string_view text);

struct XvoiceSlurMark {
    std::uint32_t pair = 0;  ///< the pair number as written
    model::SlurRole role = model::SlurRole::Start;
    bool operator==(const XvoiceSlurMark&) const = default;
};
[[nodiscard]] std::optional<XvoiceSlurMark> parse_xvoice_slur_instruction(std::string_view text);

[[nodiscard]] std::optional<model::RepeatEndingCloseModel> parse_ending_close_instruction(std::string_view text,
                                                                                          Span span);
/// The dashed barline kind.
[[nodiscard]] std::optional<model::BarlineKind> parse_barline_style_instruction(std::string_view text);
/// The label of the current measure.
[[nodiscard]] std::optional<std::string> parse_measure_number_instruction(std::string_view text);
[[nodiscard]] bool parse_key_restatement_instruction(std::string_view text);
[[nodiscard]] bool parse_meter_restatement_instruction(std::string_view text);

struct MusicXmlTupletMark {
    std::uint32_t id = 0;  ///< the carrier's tuplet number
    std::uint32_t actual = 0;
    std::uint32_t normal = 0;
    model::TupletRole role = model::TupletRole::Start;
    bool operator==(const MusicXmlTupletMark&) const = default;
};
[[nodiscard]] std::optional<MusicXmlTupletMark> parse_musicxml_tuplet_instruction(std::string_view text);
[[nodiscard]] bool parse_musicxml_forward_instruction(std::string_view text);
[[nodiscard]] bool parse_musicxml_after_grace_instruction(std::string_view text);
/// The backup duration, reduced.
[[nodiscard]] std::optional<model::Fraction> parse_musicxml_sequence_backup_instruction(std::string_view text);

// ---- Carriers whose facts the music-line lowering applies in place ----

struct InitialMeterCarrier {
    std::string display;  ///< read as an M: value
    std::optional<std::string> symbol;
};
[[nodiscard]] std::optional<InitialMeterCarrier> read_initial_meter_carrier(std::string_view text);

struct InitialKeyCarrier {
    std::int8_t fifths = 0;
    std::vector<model::KeyAccidentalModel> accidentals;
};
[[nodiscard]] std::optional<InitialKeyCarrier> read_initial_key_carrier(std::string_view text, Span span);
/// The instrument id, trimmed.
[[nodiscard]] std::optional<std::string> read_note_instrument_carrier(std::string_view text);
[[nodiscard]] std::optional<model::HarmonyKindText> read_harmony_text_carrier(std::string_view text);
[[nodiscard]] std::optional<model::Placement> read_direction_placement_carrier(std::string_view text);
/// The verse.
[[nodiscard]] std::optional<std::uint32_t> read_lyric_extend_carrier(std::string_view text);

struct LyricDuplicateCarrier {
    std::uint32_t verse = 1;
    std::string text;
    bool extend = false;
};
[[nodiscard]] std::optional<LyricDuplicateCarrier> read_lyric_duplicate_carrier(std::string_view text);

/// A part instrument from the value of a "%%orvik-musicxml-instrument" directive; none without an id.
[[nodiscard]] std::optional<model::MusicXmlPartInstrumentModel> read_part_instrument_directive(std::string_view value,
                                                                                               Span span);

}  // namespace orvik_core::lower

namespace orvik_core::lower::carrier {

/// The long text a compact carrier ("ov dp=a") stands for; none when the text is no valid compact carrier.
[[nodiscard]] std::optional<std::string> expand_compact_carrier(std::string_view text);

/// The one-letter pairs of "ov ec" ("t=d l=r n=1") as long pairs; none when a pair does not read.
[[nodiscard]] std::optional<std::string> expand_ending_close(std::string_view arguments);

/// The long name and compact code when the text is a long carrier spelling that has a compact form.
[[nodiscard]] std::optional<std::pair<std::string_view, std::string_view>> compact_code_for_long(std::string_view text);

/// The name an unrecognised instruction is reported under: "ov code" for a compact form, else its first word,
/// each cut at "=".
[[nodiscard]] std::string unknown_directive_name(std::string_view text);

}  // namespace orvik_core::lower::carrier
