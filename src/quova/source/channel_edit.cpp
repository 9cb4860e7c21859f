/*
 * Sets the MIDI channel of one lane by editing source text. `set_lane_channel` checks the channel
 * and the lane, then passes `edit_lane_voice_lines` a function that rewrites a single line,
 * together with the text of a channel directive. The rewriter returns nothing for a line that has
 * no channel to set, and otherwise changes only the channel number or appends one.
 */
#include "quova/source/channel_edit.h"

#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/source/part_extract.h"

namespace quova_source::channel_edit {

namespace {

using instrument_edit::leading_integer_spans;

constexpr std::uint8_t percussion_channel = 10;

std::optional<std::string> rewrite_channel_line(std::string_view line, std::uint8_t channel) {
    if (const auto rest = directive_rest(line, midi_channel_directive)) {
        const auto spans = leading_integer_spans(*rest, 1);
        return spans.empty() ? std::nullopt : std::optional(splice(line, *rest, spans.front(), channel));
    }
    if (const auto rest = directive_rest(line, midi_program_directive)) {
        // Only the two-number form names a channel; a lone number is the program.
        const auto spans = leading_integer_spans(*rest, 2);
        return spans.size() == 2 ? std::optional(splice(line, *rest, spans.front(), channel)) : std::nullopt;
    }
    if (!line.starts_with(instrument_carrier)) {
        return std::nullopt;
    }
    // An instrument line without a replaceable channel number gets the attribute appended after
    // its trailing white space is trimmed.
    return instrument_edit::replace_attribute_number(line, "channel=", channel)
        .value_or(std::string(base::trim_end(line)) + " channel=" + std::to_string(channel));
}

}  // namespace

std::optional<std::string_view> directive_rest(std::string_view line, std::string_view directive) {
    if (!line.starts_with(directive)) {
        return std::nullopt;
    }
    const std::string_view rest = line.substr(directive.size());
    // White space or the line's end must follow, so a longer word that merely begins with the
    // directive does not match.
    if (!rest.empty() && !base::is_white_space(base::decode_utf8(rest, 0).code_point)) {
        return std::nullopt;
    }
    return rest;
}

std::string splice(std::string_view line, std::string_view rest, instrument_edit::IntegerSpan span,
                   std::uint32_t value) {
    // `rest` must be the tail of `line`, as its offset comes from the two lengths. For "%%MIDI
    // program 2 40" the rest starts at 14 and the span is 1 to 2, so value 5 gives "%%MIDI program
    // 5 40".
    const std::size_t rest_start = line.size() - rest.size();
    std::string edited(line.substr(0, rest_start + span.start));
    edited += std::to_string(value);
    edited += rest.substr(span.end);
    return edited;
}

std::optional<std::string> set_lane_channel(const model::CompiledSource& compiled, std::string_view lane,
                                            std::uint8_t channel) {
    // Channels count from 1 here, and 10 is refused because it is reserved for percussion.
    if (channel == percussion_channel || channel < 1 || channel > 16) {
        return std::nullopt;
    }
    const std::optional<std::vector<std::string>> voices = instrument_edit::lane_voice_ids(compiled, lane);
    if (!voices || part_extract::lane_is_percussion(*compiled.orvik_score, *voices)) {
        return std::nullopt;
    }
    return instrument_edit::edit_lane_voice_lines(
        compiled, lane, [channel](std::string_view line) { return rewrite_channel_line(line, channel); },
        "%%MIDI channel " + std::to_string(channel));
}

}  // namespace quova_source::channel_edit
