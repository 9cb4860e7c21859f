/*
 * Turns a lane number into voice ids through the notation score, then walks the ABC text line by
 * line to build an edited copy. The last voice header seen decides whether a line belongs to the
 * lane, and a rewrite callback decides what becomes of it. If the callback accepts no line, a new
 * directive is inserted instead. Every step that finds no place for the edit returns none, and the
 * compiled source is only read.
 */
#include "quova/source/instrument_edit.h"

#include "base/number_text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/source/channel_edit.h"
#include "quova/source/general_midi_names.h"
#include "quova/source/orvik.h"

namespace quova_source::instrument_edit {

namespace {

constexpr std::string_view name_opener = "name=\"";

// A plain range test, unlike std::isdigit, ignores the locale and is defined for the negative char
// values that bytes of multi-byte characters can have.
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

/// The code point at `at` and its length; the end of the text reads as no character.
base::Utf8Step step_at(std::string_view text, std::size_t at) {
    return at < text.size() ? base::decode_utf8(text, at) : base::Utf8Step{};
}

// Moves by whole code points, so the result is on a character boundary, or at the size of the text
// when only white space was left.
std::size_t skip_white_space(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const base::Utf8Step step = base::decode_utf8(text, at);
        if (!base::is_white_space(step.code_point)) {
            break;
        }
        at += step.length;
    }
    return at;
}

/// The lines of a text split at line feeds, a carriage return before the feed dropped; a final feed ends the last
/// line and starts none.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b"; an empty
    // text gives no lines.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = next;
    }
    return lines;
}

std::string with_trailing_space_removed(std::string_view line) {
    return std::string(base::trim_end(line));
}

// Handles two kinds of line, the %%MIDI program directive and the instrument carrier. None means
// the line is neither, or is a directive without a usable number.
std::optional<std::string> rewrite_program_line(std::string_view line, std::uint8_t program) {
    if (const auto rest = channel_edit::directive_rest(line, channel_edit::midi_program_directive)) {
        // The spans count from the start of `rest`, not of the line. For "%%MIDI program 1 40" the
        // rest is " 1 40" with spans 1..2 and 3..5, so program 24 gives "%%MIDI program 1 24".
        const std::vector<IntegerSpan> spans = leading_integer_spans(*rest, 2);
        if (spans.empty()) {
            return std::nullopt;
        }
        // With two numbers the first is the channel.
        return channel_edit::splice(line, *rest, spans.back(), program);
    }
    if (!line.starts_with(channel_edit::instrument_carrier)) {
        return std::nullopt;
    }
    // A carrier without a number after "program=" gets the attribute appended at its end.
    std::string edited = replace_attribute_number(line, "program=", program)
                             .value_or(with_trailing_space_removed(line) + " program=" + std::to_string(program));
    // The name has to follow the number, or the carrier would still name the old instrument.
    const std::string_view name = general_midi::program_name(program);
    if (const std::size_t opener = edited.find(name_opener); opener != std::string::npos) {
        const std::size_t value = opener + name_opener.size();
        // A name whose closing quote is missing stays as it is, since its end is unknown.
        if (const std::size_t closer = edited.find('"', value); closer != std::string::npos) {
            edited.replace(value, closer - value, name);
        }
    } else {
        edited = with_trailing_space_removed(edited) + " name=\"" + std::string(name) + "\"";
    }
    return edited;
}

}  // namespace

// Lanes count from 1, so "P3" takes partition index 2. "P0", a number beyond the last partition
// and a source without a notation score give none.
std::optional<std::vector<std::string>> lane_voice_ids(const model::CompiledSource& compiled, std::string_view lane) {
    if (!compiled.orvik_score || !lane.starts_with('P')) {
        return std::nullopt;
    }
    const auto number = base::parse_integer<std::uint64_t>(lane.substr(1));
    if (!number || *number == 0) {
        return std::nullopt;
    }
    std::vector<orvik::Partition> partitions = orvik::part_partitions(*compiled.orvik_score);
    if (*number > partitions.size()) {
        return std::nullopt;
    }
    return std::move(partitions[*number - 1]);
}

// "V: T1 clef=treble" gives "T1". A bare "V:" gives none, so the line walk treats it as an
// ordinary line and the current voice continues.
std::optional<std::string_view> voice_header_id(std::string_view line) {
    if (!line.starts_with("V:")) {
        return std::nullopt;
    }
    const std::string_view rest = line.substr(2);
    const std::size_t start = skip_white_space(rest, 0);
    std::size_t end = start;
    while (end < rest.size()) {
        const base::Utf8Step step = base::decode_utf8(rest, end);
        if (base::is_white_space(step.code_point)) {
            break;
        }
        end += step.length;
    }
    if (start == end) {
        return std::nullopt;
    }
    return rest.substr(start, end - start);
}

std::vector<IntegerSpan> leading_integer_spans(std::string_view text, std::size_t at_most) {
    std::vector<IntegerSpan> spans;
    std::size_t at = 0;
    while (spans.size() < at_most) {
        at = skip_white_space(text, at);
        // A sign also stops the scan, so "-5" gives no span.
        if (at >= text.size() || !is_ascii_digit(text[at])) {
            break;
        }
        const std::size_t start = at;
        while (at < text.size() && is_ascii_digit(text[at])) {
            ++at;
        }
        // A run that touches another character is dropped whole, and the runs before it stay: "7
        // 40x" gives only the span of 7.
        if (at < text.size() && !base::is_white_space(step_at(text, at).code_point)) {
            break;
        }
        spans.push_back({start, at});
    }
    return spans;
}

// `attribute` includes its equals sign. With "program=" and 7, "program=40 channel=2" has its
// digits at 8..10 and becomes "program=7 channel=2". Only the first match is tried.
std::optional<std::string> replace_attribute_number(std::string_view line, std::string_view attribute,
                                                    std::uint32_t value) {
    const std::size_t found = line.find(attribute);
    if (found == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t start = found + attribute.size();
    std::size_t end = start;
    while (end < line.size() && is_ascii_digit(line[end])) {
        ++end;
    }
    if (end == start) {
        return std::nullopt;
    }
    std::string edited(line.substr(0, start));
    edited += std::to_string(value);
    edited += line.substr(end);
    return edited;
}

std::optional<std::string> edit_lane_voice_lines(const model::CompiledSource& compiled, std::string_view lane,
                                                 const LineRewrite& rewrite, std::string_view inserted) {
    const std::optional<std::vector<std::string>> voices = lane_voice_ids(compiled, lane);
    if (!voices) {
        return std::nullopt;
    }
    const std::vector<std::string_view> lines = split_lines(compiled.abc);
    if (lines.empty()) {
        return std::nullopt;
    }
    // Edits go into copies, while `lines` keeps viewing the unchanged source text.
    std::vector<std::string> edited(lines.begin(), lines.end());
    std::optional<std::size_t> insertion_after;
    bool in_lane_voice = false;
    bool rewritten = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each header decides anew, so a voice that is resumed further down is covered again.
        // Headers themselves never reach `rewrite`.
        if (const auto id = voice_header_id(lines[i])) {
            in_lane_voice = std::ranges::find(*voices, *id) != voices->end();
            if (in_lane_voice && !insertion_after) {
                insertion_after = i;
            }
            continue;
        }
        if (in_lane_voice) {
            if (std::optional<std::string> line = rewrite(lines[i])) {
                edited[i] = std::move(*line);
                // Set even when the new line equals the old one, so choosing the present program
                // again does not insert a second directive.
                rewritten = true;
            }
        }
    }
    // This waits for the end of the walk, because a line to rewrite may come long after the first
    // header. With the header at index 4, the new line lands at index 5.
    if (!rewritten) {
        if (!insertion_after) {
            return std::nullopt;
        }
        edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(*insertion_after) + 1, std::string(inserted));
    }
    // Lines are joined by plain line feeds, so a text with CRLF endings comes out with LF.
    std::string text;
    for (std::size_t i = 0; i < edited.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += edited[i];
    }
    // Splitting dropped the final line feed, so it is put back only where the source had one.
    if (compiled.abc.ends_with('\n')) {
        text += '\n';
    }
    return text;
}

std::optional<std::string> set_lane_program(const model::CompiledSource& compiled, std::string_view lane,
                                            std::uint8_t program) {
    // The inserted directive has one number and names no channel.
    return edit_lane_voice_lines(
        compiled, lane, [program](std::string_view line) { return rewrite_program_line(line, program); },
        "%%MIDI program " + std::to_string(program));
}

}  // namespace quova_source::instrument_edit
