/*
 * Turns short instruction texts, a carrier name followed by key=value arguments, into model
 * values. carrier_arguments matches the name, parse_orvik_key_values builds a map with lower-case
 * keys, and a reader picks out and checks the keys it needs. A reader gives none both for another
 * name and for arguments it can't use, so a caller can't tell the two apart. The carrier part maps
 * between long names and short "ov" forms; a short text has to pass through expand_compact_carrier
 * first, because the readers match long names. Nothing here keeps state between calls.
 */
#include "orvik/lower/carrier.h"

#include <array>
#include <limits>

#include "base/number_text.h"
#include "orvik/syntax/chars.h"
#include "orvik/syntax/escape.h"
#include "orvik/syntax/hex.h"

namespace orvik_core::lower {

namespace {

using model::Fraction;

// Gives the text size when nothing but white space is left, so callers compare the result with the
// size before they index.
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
    return pos + chars::leading_white_space(text.substr(pos));
}

/// The end of the character run before the next white space or "=".
std::size_t key_end(std::string_view text, std::size_t pos) {
    // "=" is tested on the byte, white space on the decoded character, and the step is the whole
    // character, so white space longer than one byte also ends a key and the scan doesn't stop
    // inside a character.
    while (pos < text.size() && text[pos] != '=') {
        const auto decoded = chars::decode_at(text, pos);
        if (chars::is_white_space(decoded.value)) {
            break;
        }
        pos += decoded.length;
    }
    return pos;
}

// The result points into the map, so the map has to outlive it. The lookup is exact while the
// parser stores keys in lower case, so a key passed here must be lower case to be found.
const std::string* find_value(const KeyValues& values, std::string_view key) {
    auto found = values.find(std::string(key));
    return found == values.end() ? nullptr : &found->second;
}

/// The first of the keys that is present.
const std::string* first_present(const KeyValues& values, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        if (const std::string* value = find_value(values, key)) {
            return value;
        }
    }
    return nullptr;
}

// An absent key and an unreadable number both come back as none. The trim matters for quoted
// values, which may carry white space inside the quotes.
template <class T>
std::optional<T> read_unsigned(const std::string* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    return base::parse_integer<T>(chars::trim(*value));
}

// The choice among the aliases is made by presence, before the number is read. With "bpm=x
// tempo=90" the key bpm is chosen and fails, and tempo is not tried.
std::optional<std::uint32_t> first_u32(const KeyValues& values, std::initializer_list<std::string_view> keys) {
    return read_unsigned<std::uint32_t>(first_present(values, keys));
}

// A zero counts as missing and does not lead on to the next alias: "actual=0 a=3" gives none for
// actual.
std::optional<std::uint32_t> first_nonzero_u32(const KeyValues& values, std::initializer_list<std::string_view> keys) {
    auto value = first_u32(values, keys);
    if (value && *value == 0) {
        return std::nullopt;
    }
    return value;
}

/// A decoded "-hex" value; none for an invalid one.
std::optional<std::string> decode_hex(const std::string& value) {
    return hex::decode_hex_utf8(chars::trim(value));
}

/// A free-text key with its "-hex" sibling: the hex key wins, and an invalid hex value never falls back.
struct TextLookup {
    bool present = false;
    std::optional<std::string> text;  ///< none when absent or when the hex value is invalid
};

// A plain value is passed on untrimmed and may be empty, which still counts as text. Callers that
// can't use a blank text test for it themselves.
TextLookup text_key(const KeyValues& values, std::string_view key) {
    if (const std::string* hex_value = find_value(values, std::string(key) + "-hex")) {
        return {true, decode_hex(*hex_value)};
    }
    if (const std::string* plain = find_value(values, key)) {
        return {true, *plain};
    }
    return {};
}

/// The argument map of a carrier named `name`, or none when the name does not match.
std::optional<KeyValues> carrier_values(std::string_view text, std::string_view name) {
    auto arguments = carrier_arguments(text, name);
    if (!arguments) {
        return std::nullopt;
    }
    return parse_orvik_key_values(*arguments);
}

bool is_blank(std::string_view text) {
    return chars::trim(text).empty();
}

}  // namespace

// Scans from left to right and never fails: what doesn't form a pair is passed over. Keys are
// stored in lower case, values keep their case, and the last of several equal keys wins, so "a=1
// A=2" leaves a as 2.
KeyValues parse_orvik_key_values(std::string_view text) {
    KeyValues values;
    std::size_t pos = 0;
    while (true) {
        pos = skip_white_space(text, pos);
        if (pos >= text.size()) {
            break;
        }
        const std::size_t key_start = pos;
        pos = key_end(text, pos);
        const std::string_view key = text.substr(key_start, pos - key_start);
        // White space may stand on both sides of "=", so "a = 1" sets a to 1. It also means that
        // an empty value in front of another pair has to be written as "".
        pos = skip_white_space(text, pos);
        if (pos >= text.size()) {
            break;
        }
        if (text[pos] != '=') {
            // A bare word: it and the word after it set nothing.
            pos = chars::find_white_space(text, pos);
            // With "a b=1 c=2" the key a is followed by "b=1" instead of "=", so both words are
            // dropped and only c is set.
            continue;
        }
        pos = skip_white_space(text, pos + 1);
        std::string value;
        if (pos < text.size() && text[pos] == '"') {
            const std::size_t content_start = pos + 1;
            std::size_t end = content_start;
            // A backslash steps over the character after it, so an escaped quote doesn't end the
            // value. A backslash that is the last byte counts as one, which keeps the end within
            // the text. Without a closing quote the value runs to the end of the text.
            while (end < text.size() && text[end] != '"') {
                end += text[end] == '\\' && end + 1 < text.size() ? 2 : 1;
            }
            end = std::min(end, text.size());
            value = escape::unescape_quoted(text.substr(content_start, end - content_start));
            // Steps over the closing quote when there is one. The next key may follow directly, so
            // a="x"b=1 sets both a and b.
            pos = end < text.size() ? end + 1 : end;
        } else {
            const std::size_t end = chars::find_white_space(text, pos);
            value = std::string(text.substr(pos, end - pos));
            pos = end;
        }
        // A pair that starts with "=" has an empty key. Its value has been read by now, so the
        // scan moves on, but nothing is stored.
        if (!key.empty()) {
            values[chars::ascii_lower(key)] = std::move(value);
        }
    }
    return values;
}

std::optional<std::uint32_t> parse_orvik_u32(const KeyValues& values, std::string_view key) {
    return read_unsigned<std::uint32_t>(find_value(values, key));
}

// Reads into the narrow type directly, so callers check just the narrower limits of their own,
// such as 0 to 127.
std::optional<std::uint8_t> parse_orvik_u8(const KeyValues& values, std::string_view key) {
    return read_unsigned<std::uint8_t>(find_value(values, key));
}

std::optional<std::int8_t> parse_orvik_i8(const KeyValues& values, std::string_view key) {
    const std::string* value = find_value(values, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return base::parse_integer<std::int8_t>(chars::trim(*value));
}

// Absent and unknown values are both false, so a flag can't be reported as malformed. The
// comparison minds case: "yes" is true, "Yes" is not.
bool parse_orvik_bool(const KeyValues& values, std::string_view key) {
    const std::string* value = find_value(values, key);
    if (value == nullptr) {
        return false;
    }
    const std::string_view flag = chars::trim(*value);
    return flag == "1" || flag == "on" || flag == "yes" || flag == "true";
}

// The result is a view into the given text and must not outlive it. It keeps the white space after
// the name, and is empty but present for a bare name, which is how carriers without arguments are
// recognized.
std::optional<std::string_view> carrier_arguments(std::string_view text, std::string_view name) {
    text = chars::trim(text);
    if (!text.starts_with(name)) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(name.size());
    if (rest.empty()) {
        return rest;
    }
    // The name must end at white space. Otherwise "orvik-tempo" would also match a longer name
    // that merely begins with it.
    if (!chars::is_white_space(chars::decode_at(rest, 0).value)) {
        return std::nullopt;
    }
    return rest;
}

// Reads a list such as "f:1,b:-1", which gives F raised by one and B lowered by one. An item
// without a colon, without a step or with an alteration outside -2 to 2 is skipped, and the rest
// of the list still counts.
std::vector<model::KeyAccidentalModel> parse_initial_key_accidentals(std::string_view value, Span span) {
    std::vector<model::KeyAccidentalModel> accidentals;
    std::size_t pos = 0;
    // The bound includes the size, so the last item is handled when no comma follows it. For
    // "f:1,b:-1", 8 bytes long, the positions are 0, 4 and then 9, which ends the loop.
    while (pos <= value.size()) {
        const std::size_t comma = std::min(value.find(',', pos), value.size());
        const std::string_view item = value.substr(pos, comma - pos);
        pos = comma + 1;
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view step = chars::trim(item.substr(0, colon));
        auto alter = base::parse_integer<std::int8_t>(chars::trim(item.substr(colon + 1)));
        if (step.empty() || !alter || *alter < -2 || *alter > 2) {
            continue;
        }
        const char32_t letter = chars::ascii_upper(chars::decode_at(step, 0).value);
        // Shifts -2 to 2 onto 0 to 4, so an alteration of 1 becomes the enumerator with value 3.
        // This ties the code to the order of model::Accidental, and the range check above has to
        // come first.
        accidentals.push_back({span, letter, static_cast<model::Accidental>(*alter + 2)});
    }
    return accidentals;
}

// Accepts a speed, a text or both. "orvik-tempo bpm=120" gives 120 for a beat of 1/4, and a text
// alone is enough when no speed can be read.
std::optional<model::TempoModel> parse_tempo_instruction(std::string_view text, Span span) {
    auto values = carrier_values(text, "orvik-tempo");
    if (!values) {
        return std::nullopt;
    }
    model::TempoModel tempo{.span = span};
    // The presence of text-hex settles the choice: if it doesn't decode, the text stays unset and
    // the plain key is not looked at. An empty plain text counts as no text, so it can't carry a
    // tempo by itself.
    if (const std::string* hex_value = find_value(*values, "text-hex")) {
        tempo.text = decode_hex(*hex_value);
    } else if (const std::string* plain = find_value(*values, "text"); plain != nullptr && !plain->empty()) {
        tempo.text = *plain;
    }
    auto bpm = first_u32(*values, {"bpm", "tempo"});
    // An absent or unreadable part of the beat takes its default, 1 or 4. A written zero is kept
    // and makes the test below drop the speed.
    const std::uint32_t beat_n = first_u32(*values, {"beat-n", "beat-numerator"}).value_or(1);
    const std::uint32_t beat_d = first_u32(*values, {"beat-d", "beat-denominator"}).value_or(4);
    if (bpm && beat_n != 0 && beat_d != 0) {
        tempo.beat = Fraction{beat_n, beat_d};
        tempo.bpm = *bpm;
    } else if (!tempo.text) {
        return std::nullopt;
    }
    if (const std::string* role = find_value(*values, "role")) {
        // Values are compared exactly, and a role other than these three means a tempo that is not
        // for sound only.
        tempo.sound_only = *role == "playback-sound-only" || *role == "playback" || *role == "sound";
    }
    return tempo;
}

// Unlike parse_tempo_instruction this needs a speed, since the result is for sound only and a text
// alone would give nothing to play.
std::optional<model::TempoModel> parse_sound_tempo_instruction(std::string_view text, Span span) {
    auto values = carrier_values(text, "orvik-sound-tempo");
    if (!values) {
        return std::nullopt;
    }
    auto bpm = first_u32(*values, {"bpm", "tempo"});
    const std::uint32_t beat_n = first_u32(*values, {"beat-n", "beat-numerator"}).value_or(1);
    // Kept optional so that a written zero is refused, while an absent or unreadable denominator
    // becomes 4 below.
    auto given_d = first_u32(*values, {"beat-d", "beat-denominator"});
    if (!bpm || beat_n == 0 || (given_d && *given_d == 0)) {
        return std::nullopt;
    }
    model::TempoModel tempo{
        .beat = Fraction{beat_n, given_d.value_or(4)}, .bpm = *bpm, .span = span, .sound_only = true};
    if (const std::string* hex_value = find_value(*values, "text-hex")) {
        tempo.text = decode_hex(*hex_value);
    } else if (const std::string* plain = find_value(*values, "text"); plain != nullptr && !plain->empty()) {
        tempo.text = *plain;
    }
    return tempo;
}

std::optional<model::ClefEvent> parse_clef_cursor_instruction(std::string_view text, Span span) {
    auto values = carrier_values(text, "orvik-clef-cursor");
    if (!values) {
        return std::nullopt;
    }
    // The clef name may come as clef or clef-hex. It is tested for blankness but stored as
    // written, without a trim.
    const TextLookup clef = text_key(*values, "clef");
    auto back_n = parse_orvik_u32(*values, "back-n");
    auto back_d = parse_orvik_u32(*values, "back-d");
    if (!clef.text || is_blank(*clef.text) || !back_n || !back_d || *back_n == 0 || *back_d == 0) {
        return std::nullopt;
    }
    // The results of reduced are dereferenced without a test, so the zero checks have to stay
    // ahead of both calls.
    const Fraction back = *Fraction::reduced(*back_n, *back_d);
    // pre_back equals back unless both of its keys can be read and the denominator is not zero. A
    // numerator of zero is accepted here, though not for back.
    Fraction pre_back = back;
    auto pre_n = parse_orvik_u32(*values, "pre-back-n");
    auto pre_d = parse_orvik_u32(*values, "pre-back-d");
    if (pre_n && pre_d && *pre_d != 0) {
        pre_back = *Fraction::reduced(*pre_n, *pre_d);
    }
    return model::ClefEvent{.clef = *clef.text, .span = span, .pre_back = pre_back, .back = back};
}

// Recognizes exactly "cut" and "common". Any other symbol makes the whole instruction none,
// whereas read_initial_meter_carrier drops the symbol and keeps the rest.
std::optional<std::string> parse_time_symbol_instruction(std::string_view text) {
    auto values = carrier_values(text, "orvik-time-symbol");
    if (!values) {
        return std::nullopt;
    }
    const std::string* symbol = find_value(*values, "symbol");
    if (symbol == nullptr || (*symbol != "cut" && *symbol != "common")) {
        return std::nullopt;
    }
    return *symbol;
}

std::optional<XvoiceSlurMark> parse_xvoice_slur_instruction(std::string_view text) {
    auto values = carrier_values(text, "orvik-xvoice-slur");
    if (!values) {
        return std::nullopt;
    }
    // A pair number of zero is valid, hence the reader that lets zero through.
    auto pair = first_u32(*values, {"pair", "pair-id", "id"});
    const std::string* role = find_value(*values, "role");
    if (!pair || role == nullptr || (*role != "start" && *role != "stop")) {
        return std::nullopt;
    }
    return XvoiceSlurMark{*pair, *role == "start" ? model::SlurRole::Start : model::SlurRole::Stop};
}

// Needs a type and at least one ending number. The location may be missing, but a location other
// than left or right makes the whole instruction none.
std::optional<model::RepeatEndingCloseModel> parse_ending_close_instruction(std::string_view text, Span span) {
    auto values = carrier_values(text, "orvik-ending-close");
    if (!values) {
        return std::nullopt;
    }
    model::RepeatEndingCloseModel close{.span = span};
    const std::string* type = find_value(*values, "type");
    if (type != nullptr && *type == "stop") {
        close.close = model::EndingCloseType::Stop;
    } else if (type != nullptr && *type == "discontinue") {
        close.close = model::EndingCloseType::Discontinue;
    } else {
        return std::nullopt;
    }
    if (const std::string* location = find_value(*values, "location")) {
        if (*location == "left") {
            close.side = model::EndingSide::Left;
        } else if (*location != "right") {
            // "right" sets nothing, so it reads the same as no location and takes the default side
            // of the model.
            return std::nullopt;
        }
    }
    const std::string* numbers = first_present(*values, {"number", "n"});
    if (numbers == nullptr) {
        return std::nullopt;
    }
    // "1,3-4" becomes the number 1 and the range 3 to 4. A list with white space needs quotes in
    // the carrier, because an unquoted value ends at the first white space.
    const std::string_view list = *numbers;
    std::size_t pos = 0;
    while (pos <= list.size()) {
        const std::size_t comma = std::min(list.find(',', pos), list.size());
        const std::string_view part = chars::trim(list.substr(pos, comma - pos));
        pos = comma + 1;
        // Empty parts are passed over, so "1,,2" reads as 1 and 2. A list of nothing but commas
        // leaves no parts and is refused after the loop.
        if (part.empty()) {
            continue;
        }
        const std::size_t dash = part.find('-');
        if (dash != std::string_view::npos) {
            auto first = base::parse_integer<std::uint32_t>(chars::trim(part.substr(0, dash)));
            auto last = base::parse_integer<std::uint32_t>(chars::trim(part.substr(dash + 1)));
            // One unreadable part refuses the whole instruction, so a close is never returned with
            // some of its numbers left out.
            if (!first || !last) {
                return std::nullopt;
            }
            close.parts.emplace_back(model::EndingRangePart{*first, *last});
        } else {
            auto number = base::parse_integer<std::uint32_t>(part);
            if (!number) {
                return std::nullopt;
            }
            close.parts.emplace_back(model::EndingNumberPart{*number});
        }
    }
    if (close.parts.empty()) {
        return std::nullopt;
    }
    return close;
}

std::optional<model::BarlineKind> parse_barline_style_instruction(std::string_view text) {
    auto values = carrier_values(text, "orvik-barline-style");
    if (!values) {
        return std::nullopt;
    }
    const std::string* style = find_value(*values, "style");
    if (style == nullptr || *style != "dashed") {
        return std::nullopt;
    }
    return model::BarlineKind::Dashed;
}

std::optional<std::string> parse_measure_number_instruction(std::string_view text) {
    auto values = carrier_values(text, "orvik-measure-number");
    if (!values) {
        return std::nullopt;
    }
    std::optional<std::string> label;
    // Records that a hex key was found, whether or not it decoded. An empty label can't show that,
    // and without the flag an invalid hex value would fall back to the plain keys.
    bool chosen = false;
    // All hex keys are tried before any plain key, so label-hex wins over n. Within each group the
    // order is n, number, label.
    for (const std::string_view key : {"n-hex", "number-hex", "label-hex"}) {
        if (const std::string* value = find_value(*values, key)) {
            label = decode_hex(*value);
            chosen = true;
            break;
        }
    }
    if (!chosen) {
        if (const std::string* value = first_present(*values, {"n", "number", "label"})) {
            label = *value;
        }
    }
    if (!label || is_blank(*label)) {
        return std::nullopt;
    }
    return label;
}

// The name alone carries the meaning, and arguments after it are ignored.
bool parse_key_restatement_instruction(std::string_view text) {
    return carrier_arguments(text, "orvik-key-restatement").has_value();
}

bool parse_meter_restatement_instruction(std::string_view text) {
    return carrier_arguments(text, "orvik-meter-restatement").has_value();
}

std::optional<MusicXmlTupletMark> parse_musicxml_tuplet_instruction(std::string_view text) {
    auto values = carrier_values(text, "orvik-musicxml-tuplet");
    if (!values) {
        return std::nullopt;
    }
    // The id may be zero, but the two note counts may not, since a ratio with a zero in it has no
    // meaning.
    auto id = first_u32(*values, {"id", "pair", "pair-id"});
    auto actual = first_nonzero_u32(*values, {"actual", "actual-notes", "a"});
    auto normal = first_nonzero_u32(*values, {"normal", "normal-notes", "n"});
    const std::string* role = find_value(*values, "role");
    if (!id || !actual || !normal || role == nullptr) {
        return std::nullopt;
    }
    // Start is a provisional value. The last branch below still refuses a role that is none of the
    // three.
    model::TupletRole tuplet_role = model::TupletRole::Start;
    if (*role == "continue") {
        tuplet_role = model::TupletRole::Continue;
    } else if (*role == "stop") {
        tuplet_role = model::TupletRole::Stop;
    } else if (*role != "start") {
        return std::nullopt;
    }
    return MusicXmlTupletMark{*id, *actual, *normal, tuplet_role};
}

bool parse_musicxml_forward_instruction(std::string_view text) {
    return carrier_arguments(text, "orvik-musicxml-forward").has_value();
}

bool parse_musicxml_after_grace_instruction(std::string_view text) {
    return carrier_arguments(text, "orvik-after-grace").has_value();
}

// Takes the distance as a fraction. Zero is refused for the numerator too, so a backup that would
// not move is none.
std::optional<Fraction> parse_musicxml_sequence_backup_instruction(std::string_view text) {
    auto values = carrier_values(text, "orvik-musicxml-sequence-backup");
    if (!values) {
        return std::nullopt;
    }
    auto numerator = first_nonzero_u32(*values, {"n", "numerator"});
    auto denominator = first_nonzero_u32(*values, {"d", "denominator"});
    if (!numerator || !denominator) {
        return std::nullopt;
    }
    return Fraction::reduced(*numerator, *denominator);
}

std::optional<InitialMeterCarrier> read_initial_meter_carrier(std::string_view text) {
    auto values = carrier_values(text, "orvik-initial-meter");
    if (!values) {
        return std::nullopt;
    }
    // The display text is required and kept as written, without a trim. The symbol is optional.
    const std::string* display = find_value(*values, "display");
    if (display == nullptr || is_blank(*display)) {
        return std::nullopt;
    }
    InitialMeterCarrier carrier{.display = *display};
    if (const std::string* symbol = find_value(*values, "symbol");
        symbol && (*symbol == "cut" || *symbol == "common")) {
        carrier.symbol = *symbol;
    }
    return carrier;
}

std::optional<InitialKeyCarrier> read_initial_key_carrier(std::string_view text, Span span) {
    auto values = carrier_values(text, "orvik-initial-key");
    if (!values) {
        return std::nullopt;
    }
    // fifths is the one required key. Accidentals that can't be read shorten the list but don't
    // refuse the carrier.
    auto fifths = parse_orvik_i8(*values, "fifths");
    if (!fifths) {
        return std::nullopt;
    }
    InitialKeyCarrier carrier{.fifths = *fifths};
    if (const std::string* accidentals = find_value(*values, "accidentals")) {
        carrier.accidentals = parse_initial_key_accidentals(*accidentals, span);
    }
    return carrier;
}

std::optional<std::string> read_note_instrument_carrier(std::string_view text) {
    auto values = carrier_values(text, "orvik-note-instrument");
    if (!values) {
        return std::nullopt;
    }
    const std::string* id = find_value(*values, "id");
    if (id == nullptr || is_blank(*id)) {
        return std::nullopt;
    }
    // Trimmed the same way as the id in read_part_instrument_directive, so white space inside
    // quotes can't make two equal ids differ.
    return std::string(chars::trim(*id));
}

std::optional<model::HarmonyKindText> read_harmony_text_carrier(std::string_view text) {
    auto values = carrier_values(text, "orvik-harmony-text");
    if (!values) {
        return std::nullopt;
    }
    // textless wins over any text given with it. It yields EmptyKindText, which differs from a
    // KindText holding an empty string, as text="" gives.
    if (parse_orvik_bool(*values, "textless")) {
        return model::EmptyKindText{};
    }
    const TextLookup kind_text = text_key(*values, "text");
    if (!kind_text.text) {
        return std::nullopt;
    }
    return model::KindText{*kind_text.text};
}

std::optional<model::Placement> read_direction_placement_carrier(std::string_view text) {
    auto values = carrier_values(text, "orvik-direction-placement");
    if (!values) {
        return std::nullopt;
    }
    const std::string* placement = find_value(*values, "placement");
    if (placement != nullptr && *placement == "above") {
        return model::Placement::Above;
    }
    if (placement != nullptr && *placement == "below") {
        return model::Placement::Below;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> read_lyric_extend_carrier(std::string_view text) {
    auto values = carrier_values(text, "orvik-lyric-extend");
    if (!values) {
        return std::nullopt;
    }
    return first_nonzero_u32(*values, {"verse"});
}

std::optional<LyricDuplicateCarrier> read_lyric_duplicate_carrier(std::string_view text) {
    auto values = carrier_values(text, "orvik-lyric-duplicate");
    if (!values) {
        return std::nullopt;
    }
    // Verses count from 1, so zero is refused. An empty syllable is allowed as long as the text
    // key is there, and a missing extend means false.
    auto verse = first_nonzero_u32(*values, {"verse"});
    const TextLookup syllable = text_key(*values, "text");
    if (!verse || !syllable.text) {
        return std::nullopt;
    }
    return LyricDuplicateCarrier{*verse, *syllable.text, parse_orvik_bool(*values, "extend")};
}

// Takes the arguments alone, with no carrier name in front. Only a missing or blank id refuses the
// instrument; a MIDI value that can't be read or is out of range is dropped by itself.
std::optional<model::MusicXmlPartInstrumentModel> read_part_instrument_directive(std::string_view value, Span span) {
    const KeyValues values = parse_orvik_key_values(value);
    const std::string* id = find_value(values, "id");
    if (id == nullptr || is_blank(*id)) {
        return std::nullopt;
    }
    model::MusicXmlPartInstrumentModel instrument{.id = std::string(chars::trim(*id)), .span = span};
    if (const std::string* name = find_value(values, "name")) {
        instrument.name = *name;
    }
    // Both limits are included, and a value outside them becomes none instead of being clamped.
    const auto within = [](std::optional<std::uint8_t> read, std::uint8_t low, std::uint8_t high) {
        return read && *read >= low && *read <= high ? read : std::nullopt;
    };
    /// The "-cc" key decides when it reads, even out of range.
    const auto controller = [&](std::string_view cc_key, std::string_view plain_key) {
        // For example, "volume-cc=200 volume=90" sets no volume: 200 can be read, so the plain key
        // is not tried, and the limit of 127 then drops it.
        auto read = parse_orvik_u8(values, cc_key);
        if (!read) {
            read = parse_orvik_u8(values, plain_key);
        }
        return within(read, 0, 127);
    };
    model::MidiInstrumentModel midi{.span = span};
    midi.program = within(parse_orvik_u8(values, "program"), 0, 127);
    // Channels run from 1 to 16 and unpitched notes from 1 to 128, while programs and controllers
    // run from 0 to 127. Values are stored as written, with no shift between the two ways of
    // counting.
    midi.channel = within(parse_orvik_u8(values, "channel"), 1, 16);
    midi.volume = controller("volume-cc", "volume");
    midi.pan = controller("pan-cc", "pan");
    midi.unpitched = within(parse_orvik_u8(values, "midi-unpitched"), 1, 128);
    // midi stays unset unless has_value holds, so an instrument that gives just an id and a name
    // doesn't get an empty MIDI record.
    if (midi.has_value()) {
        instrument.midi = midi;
    }
    return instrument;
}

}  // namespace orvik_core::lower

namespace orvik_core::lower::carrier {

namespace {

// One row of the table between short codes and long names. Two codes may share a long name, as htx
// and ht do, so a long name alone doesn't always settle the code.
struct CompactCode {
    std::string_view code;
    std::string_view long_name;
};

// The order of the lookup from a long name.
constexpr std::array<CompactCode, 8> compact_codes{{
    {"dp", "orvik-direction-placement"},
    {"htx", "orvik-harmony-text"},
    {"ht", "orvik-harmony-text"},
    {"le", "orvik-lyric-extend"},
    {"mr", "orvik-meter-restatement"},
    {"kr", "orvik-key-restatement"},
    {"ec", "orvik-ending-close"},
    {"mf", "orvik-musicxml-forward"},
}};

/// Tokens split at white space outside double quotes; quotes stay in the tokens.
std::vector<std::string_view> quoted_tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    // White space splits tokens only while this is false, so n="1, 2" t=s gives two tokens. An
    // unclosed quote makes the rest of the text one token.
    bool quoted = false;
    while (pos < text.size()) {
        const auto decoded = chars::decode_at(text, pos);
        if (!quoted && chars::is_white_space(decoded.value)) {
            if (start != std::string_view::npos) {
                tokens.push_back(text.substr(start, pos - start));
                start = std::string_view::npos;
            }
            pos += decoded.length;
            continue;
        }
        if (start == std::string_view::npos) {
            start = pos;
        }
        if (decoded.value == '"') {
            quoted = !quoted;
        } else if (quoted && decoded.value == '\\' && pos + 1 < text.size()) {
            // Steps over the backslash and then the whole character after it, so an escaped quote
            // doesn't close the quoted part and a character of several bytes is not cut.
            pos += 1;
            pos += chars::decode_at(text, pos).length;
            continue;
        }
        pos += decoded.length;
    }
    if (start != std::string_view::npos) {
        tokens.push_back(text.substr(start));
    }
    return tokens;
}

}  // namespace

// Rewrites the short pairs into the long ones that parse_ending_close_instruction reads: "t=s l=l
// n=1,2" becomes "type=stop location=left number=1,2". One unknown pair refuses the whole text.
// Missing keys are not noticed here but by that reader.
std::optional<std::string> expand_ending_close(std::string_view arguments) {
    const auto tokens = quoted_tokens(arguments);
    if (tokens.empty()) {
        return std::nullopt;
    }
    std::string expanded;
    for (const std::string_view token : tokens) {
        // Keys are exactly one byte, which is why the value can start at the fixed offset 2.
        if (token.size() < 2 || token[1] != '=') {
            return std::nullopt;
        }
        const std::string_view value = token.substr(2);
        std::string pair;
        if (token[0] == 't' && value == "s") {
            pair = "type=stop";
        } else if (token[0] == 't' && value == "d") {
            pair = "type=discontinue";
        } else if (token[0] == 'l' && value == "l") {
            pair = "location=left";
        } else if (token[0] == 'l' && value == "r") {
            pair = "location=right";
        } else if (token[0] == 'n') {
            // The value keeps its quotes, so a list with white space is still one value when the
            // long form is parsed.
            pair = "number=" + std::string(value);
        } else {
            return std::nullopt;
        }
        if (!expanded.empty()) {
            expanded += ' ';
        }
        expanded += pair;
    }
    return expanded;
}

// Turns a short form into long text for the readers: "ov dp=a" becomes "orvik-direction-placement
// placement=above". A code must come with or without an inline value as its branch expects;
// anything else gives none.
std::optional<std::string> expand_compact_carrier(std::string_view text) {
    text = chars::trim(text);
    // After the trim, a text of three bytes or more has a character at offset 2, so decoding there
    // is valid. A bare "ov" is too short and gives none.
    if (text.size() < 3 || !text.starts_with("ov") || !chars::is_white_space(chars::decode_at(text, 2).value)) {
        return std::nullopt;
    }
    std::size_t pos = skip_white_space(text, 2);
    const std::size_t word_end = chars::find_white_space(text, pos);
    const std::string_view word = text.substr(pos, word_end - pos);
    const std::string_view arguments = text.substr(skip_white_space(text, word_end));
    std::string_view code = word;
    std::optional<std::string_view> inline_value;
    if (const std::size_t equals = word.find('='); equals != std::string_view::npos) {
        code = word.substr(0, equals);
        inline_value = word.substr(equals + 1);
    }
    if (code == "htx" && !inline_value) {
        return std::string("orvik-harmony-text textless=1");
    }
    if (code == "dp" && inline_value && inline_value->size() == 1) {
        if (*inline_value == "a") {
            return std::string("orvik-direction-placement placement=above");
        }
        if (*inline_value == "b") {
            return std::string("orvik-direction-placement placement=below");
        }
        return std::nullopt;
    }
    if (code == "le" && inline_value) {
        // The verse is copied unchecked, and read_lyric_extend_carrier later refuses a zero or
        // something that is not a number.
        return "orvik-lyric-extend verse=" + std::string(*inline_value);
    }
    if (code == "ht" && !inline_value && !arguments.empty()) {
        return "orvik-harmony-text " + std::string(arguments);
    }
    // These codes take no value, and words after them are dropped. The long name comes from the
    // table, so a new code of this kind needs a row there and a place in this condition.
    if (!inline_value && (code == "mr" || code == "kr" || code == "mf")) {
        for (const CompactCode& entry : compact_codes) {
            if (entry.code == code) {
                return std::string(entry.long_name);
            }
        }
    }
    if (code == "ec" && !inline_value) {
        auto pairs = expand_ending_close(arguments);
        if (!pairs) {
            return std::nullopt;
        }
        return "orvik-ending-close " + *pairs;
    }
    return std::nullopt;
}

// The way back, from a long carrier to its name and code. The views point to constants instead of
// the given text, so they stay valid after it is gone.
std::optional<std::pair<std::string_view, std::string_view>> compact_code_for_long(std::string_view text) {
    text = chars::trim(text);
    for (const CompactCode& entry : compact_codes) {
        if (!carrier_arguments(text, entry.long_name)) {
            continue;
        }
        // Both harmony codes have this long name and the search stops at the first row, so the
        // code is chosen from the text: with "textless" in it the code is htx, otherwise ht.
        if (entry.long_name == "orvik-harmony-text") {
            const bool textless = text.find("textless") != std::string_view::npos;
            return std::pair{entry.long_name, textless ? std::string_view("htx") : std::string_view("ht")};
        }
        return std::pair{entry.long_name, entry.code};
    }
    return std::nullopt;
}

// Names a directive without its values: "ov xx=3" gives "ov xx", and "foo=1 bar" gives "foo". A
// blank text gives an empty name.
std::string unknown_directive_name(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (words.size() < 2) {
        pos = skip_white_space(text, pos);
        if (pos >= text.size()) {
            break;
        }
        const std::size_t end = chars::find_white_space(text, pos);
        words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    // Without "=" the find gives npos, and the whole word is kept.
    const auto before_equals = [](std::string_view word) { return word.substr(0, word.find('=')); };
    if (words.empty()) {
        return {};
    }
    // "ov" alone says nothing about which directive was meant, so the code after it is added. Case
    // is ignored in this test, unlike in expand_compact_carrier, and the word is returned as
    // written.
    if (words.size() == 2 && chars::equals_ignore_ascii_case(words[0], "ov")) {
        return std::string(words[0]) + " " + std::string(before_equals(words[1]));
    }
    return std::string(before_equals(words[0]));
}

}  // namespace orvik_core::lower::carrier
