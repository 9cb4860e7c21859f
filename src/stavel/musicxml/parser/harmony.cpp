/*
 * Turns one harmony element into a score event and one figure of a figured bass into a figure
 * record, both carrying the text that is shown for them. parse_harmony first reads root, numeral,
 * bass, kind and degrees into a HarmonyMark, and then composes the display from that mark together
 * with the XML nodes it came from, so reading has to come before composing. A kind text that
 * already spells the whole chord is used as it stands, and otherwise the text is put together
 * piece by piece. Input that can't be used is reported to ReaderNotes and reading goes on, so
 * parse_harmony yields an event even for a poor element. parse_figure works the same way but gives
 * nothing for an empty figure.
 */
#include "stavel/musicxml/parser/harmony.h"

#include <array>
#include <utility>

#include "base/number_text.h"
#include "base/unicode.h"
#include "stavel/musicxml/parser/text_values.h"
#include "stavel/musicxml/parser/values.h"

namespace stavel_musicxml::parser {
namespace {

namespace music = stavel_model::music;
namespace notation = stavel_model::notation;
namespace score = stavel_model::score;
using base::XmlNode;

constexpr std::string_view kSharp = "\u266F";
constexpr std::string_view kFlat = "\u266D";

// Searched by kind_display when the kind has no text of its own. The match is exact, case
// included. Kinds paired with an empty string add nothing after the root, so a major chord on C
// shows as "C".
constexpr std::array<std::pair<std::string_view, std::string_view>, 34> kind_symbols{{
    {"major", ""},
    {"minor", "m"},
    {"augmented", "+"},
    {"diminished", "\u00B0"},
    {"dominant", "7"},
    {"major-seventh", "maj7"},
    {"minor-seventh", "m7"},
    {"diminished-seventh", "\u00B07"},
    {"augmented-seventh", "+7"},
    {"half-diminished", "\u00F87"},
    {"major-minor", "m(maj7)"},
    {"major-sixth", "6"},
    {"minor-sixth", "m6"},
    {"dominant-ninth", "9"},
    {"pedal", "ped"},
    {"Tristan", "Tristan"},
    {"major-ninth", "maj9"},
    {"minor-ninth", "m9"},
    {"dominant-11th", "11"},
    {"major-11th", "maj11"},
    {"minor-11th", "m11"},
    {"dominant-13th", "13"},
    {"major-13th", "maj13"},
    {"minor-13th", "m13"},
    {"suspended-second", "sus2"},
    {"suspended-fourth", "sus4"},
    {"Neapolitan", "N"},
    {"Italian", "It+6"},
    {"French", "Fr+6"},
    {"German", "Ger+6"},
    {"power", "5"},
    {"other", ""},
    {"none", ""},
    {"", ""},
}};

// Indexed by a Step cast to a number, so the letters must keep the order of that enum's values.
constexpr std::array<std::string_view, 7> step_letters{"C", "D", "E", "F", "G", "A", "B"};

std::string harmony_location(std::string_view part, std::string_view measure) {
    return measure_location(part, measure) + " harmony";
}

// A missing child gives 1 without a note, since staff and voice are optional. A child that is
// present but can't be parsed, or reads 0, also gives 1 but is noted, so callers get a number of
// at least 1 in every case.
std::uint8_t parse_positive_child_u8(XmlNode element, std::string_view name, std::string_view location,
                                     ReaderNotes& notes) {
    XmlNode child = element.child(name);
    if (!child) {
        return 1;
    }
    auto text = trimmed_text(child);
    auto value = text ? parse_integer<std::uint8_t>(*text) : std::nullopt;
    if (value && *value != 0) {
        return *value;
    }
    notes.skipped(std::string(location), "harmony " + std::string(name) + " " + quote(child.text().value_or("")));
    return 1;
}

// Reads a root or a bass, with name as the prefix of its child elements ("root-step",
// "bass-alter"). The step is required: without it the pitch is dropped at once and its other
// children are not looked at. A bad alter costs just the alteration, and the pitch is kept with
// its default one.
std::optional<score::HarmonyPitch> parse_harmony_pitch(XmlNode element, std::string_view name,
                                                       std::string_view location, ReaderNotes& notes) {
    std::string step_name = std::string(name) + "-step";
    std::string alter_name = std::string(name) + "-alter";
    auto step = step_from_text(child_text_view(element, step_name).value_or(""));
    if (!step) {
        notes.skipped(std::string(location), "harmony " + std::string(name) + " step");
        return std::nullopt;
    }
    score::HarmonyPitch pitch;
    pitch.step = *step;
    if (XmlNode alter = element.child(alter_name)) {
        std::string_view text = trimmed_text(alter).value_or("");
        if (auto value = decimal_ratio(text)) {
            pitch.alter = *value;
        } else {
            notes.skipped(std::string(location), "harmony " + std::string(name) + " alter " + quote(text));
        }
    }
    for (XmlNode child : element.elements()) {
        if (child.name() != step_name && child.name() != alter_name) {
            notes.skipped(std::string(location), "harmony " + std::string(name) + " " + std::string(child.name()));
        }
    }
    return pitch;
}

// Expects an element whose pitch was parsed, so the step child exists. A text attribute on the
// step replaces the letter but not the alteration, which still follows it. An alter marked
// print-object="no" stays in the pitch and is left out of the text: step C with alter 1 shows
// "C♯", or plain "C" when the alter is hidden.
std::string harmony_pitch_display(XmlNode element, std::string_view name, const score::HarmonyPitch& pitch) {
    XmlNode step = element.child(std::string(name) + "-step");
    std::string text;
    if (auto written = step.attribute("text")) {
        text = std::string(*written);
    } else {
        text = std::string(step_letters[static_cast<std::size_t>(pitch.step)]);
    }
    XmlNode alter = element.child(std::string(name) + "-alter");
    if (alter && alter.attribute("print-object") == "no") {
        return text;
    }
    return text + harmony_alter_text(pitch.alter);
}

// A missing attribute, or a value other than "no", counts as printed, and no note is made.
bool print_object(XmlNode element) {
    return element.attribute("print-object") != "no";
}

// A bad root or alter marks the numeral unusable but doesn't end the reading, so the remaining
// problems are noted too before none is returned. A bad key is left out without spoiling the
// numeral.
std::optional<score::HarmonyNumeral> parse_numeral(XmlNode element, std::string_view location, ReaderNotes& notes) {
    score::HarmonyNumeral numeral;
    bool usable = true;
    XmlNode root = element.child("numeral-root");
    auto root_value = root ? parse_integer<std::uint8_t>(trimmed_text(root).value_or("")) : std::nullopt;
    // The root is a scale degree from 1 to 7, so 0 and 8 are refused as well as text that isn't a
    // number.
    if (!root_value || *root_value < 1 || *root_value > 7) {
        notes.skipped(std::string(location), "invalid harmony numeral-root");
        usable = false;
    } else {
        numeral.root = *root_value;
        numeral.root_text = attribute_copy(root, "text");
    }
    if (XmlNode alter = element.child("numeral-alter")) {
        std::string_view text = trimmed_text(alter).value_or("");
        // An empty numeral-alter leaves the alteration at its default with no note, while text
        // that isn't a decimal makes the whole numeral unusable.
        if (!text.empty()) {
            if (auto value = decimal_ratio(text)) {
                numeral.alter = *value;
            } else {
                notes.skipped(std::string(location), "harmony numeral-alter " + quote(text));
                usable = false;
            }
        }
        numeral.alter_print_object = print_object(alter);
        if (auto where = alter.attribute("location")) {
            // "left" is a valid value that needs no assignment, as the field then stays at its
            // default.
            if (*where == "right") {
                numeral.alter_location = score::NumeralAlterLocation::Right;
            } else if (*where != "left") {
                notes.skipped(std::string(location), "harmony numeral-alter location " + quote(*where));
            }
        }
    }
    if (XmlNode key = element.child("numeral-key")) {
        auto fifths = parse_integer<std::int16_t>(child_text_view(key, "numeral-fifths").value_or(""));
        auto mode = child_text_view(key, "numeral-mode");
        // The key is stored when both fifths and a non-empty mode are there. One without the other
        // is noted, and the numeral then has no key.
        if (fifths && mode && !mode->empty()) {
            numeral.key = score::NumeralKey{*fifths, std::string(*mode), print_object(key)};
        } else {
            notes.skipped(std::string(location), "invalid harmony numeral-key");
        }
    }
    for (XmlNode child : element.elements()) {
        std::string_view name = child.name();
        if (name != "numeral-root" && name != "numeral-alter" && name != "numeral-key") {
            notes.skipped(std::string(location), "harmony numeral " + std::string(name));
        }
    }
    if (!usable) {
        return std::nullopt;
    }
    return numeral;
}

// A degree needs a non-zero value, a readable alter and one of the three types. It makes no notes
// itself: parse_harmony runs it to fill the mark and reports failures, and structured_display runs
// it again on the same elements to find out which ones were kept.
std::optional<score::HarmonyDegree> parse_degree(XmlNode degree) {
    auto value = parse_integer<std::uint16_t>(child_text_view(degree, "degree-value").value_or(""));
    XmlNode alter_element = degree.child("degree-alter");
    auto alter = alter_element ? decimal_ratio(trimmed_text(alter_element).value_or("")) : std::nullopt;
    auto type = child_text_view(degree, "degree-type");
    std::optional<score::DegreeType> degree_type;
    if (type == "add") {
        degree_type = score::DegreeType::Add;
    } else if (type == "alter") {
        degree_type = score::DegreeType::Alter;
    } else if (type == "subtract") {
        degree_type = score::DegreeType::Subtract;
    }
    if (!value || *value == 0 || !alter || !degree_type) {
        return std::nullopt;
    }
    return score::HarmonyDegree{*value, *alter, *degree_type};
}

/// How a chord symbol typed as plain text spells an alteration after a note letter ("Bb", "F#"), the only
/// alterations such a symbol can spell.
struct PlainAlteration {
    Ratio semitones;
    std::string_view letters;
};
constexpr std::array<PlainAlteration, 4> plain_alterations{{
    {Ratio(-2, 1), "bb"},
    {Ratio(-1, 1), "b"},
    {Ratio(1, 1), "#"},
    {Ratio(2, 1), "##"},
}};

char step_letter(music::Step step) {
    return step_letters[static_cast<std::size_t>(step)].front();
}

/// Respells the note name at `at` of a written symbol, whose letter is the pitch's own, with the accidental signs
/// a structured symbol shows: a plain alteration agreeing with the pitch's alter becomes its sign, so a typed Bb
/// reads B♭ as it does on a lead sheet. A spelling that disagrees with the alter is left as written.
void respell_written_pitch(std::string& symbol, std::size_t at, const score::HarmonyPitch& pitch) {
    // The caller must have checked that `at` lies inside the symbol. The position after the letter
    // is then at most the string's length, which substr accepts, giving an empty rest for a symbol
    // that ends with its letter.
    const std::size_t after_letter = at + 1;
    for (const PlainAlteration& plain : plain_alterations) {
        // Both tests have to hold. With alter -1, "Bb7" becomes "B♭7". With alter 0 no table entry
        // matches, so in "Cb5" on a plain C the "b" belongs to the fifth and stays as typed.
        if (pitch.alter == plain.semitones &&
            std::string_view(symbol).substr(after_letter).starts_with(plain.letters)) {
            symbol.replace(after_letter, plain.letters.size(), harmony_alter_text(pitch.alter));
            return;
        }
    }
}

/// A kind text that begins with the harmony's own root letter, or with a bracket before it (an optional chord,
/// "(E7)"), is a whole chord symbol as written: ABC chord symbols reach MusicXML that way, and their root, kind,
/// added notes and bass are all in it already. Its root and its bass after the last slash take the accidental signs
/// of the structured root and bass. Any other kind text (such as Aug after a root C) follows the root.
std::optional<std::string> written_chord_symbol(const score::HarmonyMark& mark) {
    // Without a root there is no letter to compare with, so a harmony given by a numeral goes to
    // the structured display.
    if (!mark.kind.text || !mark.root) {
        return std::nullopt;
    }
    std::string symbol(base::trim(*mark.kind.text));
    const std::size_t root_at = symbol.starts_with('(') ? 1 : 0;
    // The size test comes first because the text may be empty or a lone bracket. For "(E7)" with
    // root E, root_at is 1 and the character there is E, so the text is taken whole.
    if (symbol.size() <= root_at || symbol[root_at] != step_letter(mark.root->step)) {
        return std::nullopt;
    }
    respell_written_pitch(symbol, root_at, *mark.root);
    // The slash is searched for after the root was respelled, because a sign takes more bytes than
    // the "b" or "#" it replaces and moves everything behind it. "F#m/C#" first becomes "F♯m/C#",
    // and then the C after the slash is found and the result is "F♯m/C♯". Taking the last slash
    // keeps an earlier one, as in "C6/9/G", out of the bass. The size test covers a symbol that
    // ends in a slash.
    if (const std::size_t slash = symbol.rfind('/'); mark.bass && slash != std::string::npos &&
                                                     slash + 1 < symbol.size() &&
                                                     symbol[slash + 1] == step_letter(mark.bass->step)) {
        respell_written_pitch(symbol, slash + 1, *mark.bass);
    }
    return symbol;
}

// A written text wins over the table even when it is empty, in which case nothing follows the
// root. A kind that is not in the table is shown by its own value.
std::string kind_display(const score::HarmonyKind& kind) {
    if (kind.text) {
        return *kind.text;
    }
    for (auto [value, symbol] : kind_symbols) {
        if (value == kind.value) {
            return std::string(symbol);
        }
    }
    return kind.value;
}

/// The display text built from the structured symbol: root or numeral, kind, added notes and bass.
std::string structured_display(XmlNode element, XmlNode root, XmlNode bass, const score::HarmonyMark& mark) {
    // The root wins when both a root and a numeral were read, and with neither the text starts at
    // the kind. Root A, kind minor-seventh, an altered fifth of -1 and bass G give "A", "m7",
    // "alt♭5" and "/G", together "Am7alt♭5/G".
    std::string display;
    if (mark.root) {
        display += harmony_pitch_display(root, "root", *mark.root);
    } else if (mark.numeral) {
        std::string numeral_text =
            mark.numeral->root_text ? *mark.numeral->root_text : std::to_string(mark.numeral->root);
        // The alteration goes on the side given by its location: root 2 with alter -1 on the left
        // shows "♭2", or "♭II" when the root has the written text "II".
        if (mark.numeral->alter_print_object) {
            std::string alter = harmony_alter_text(mark.numeral->alter);
            numeral_text = mark.numeral->alter_location == score::NumeralAlterLocation::Left ? alter + numeral_text
                                                                                             : numeral_text + alter;
        }
        display += numeral_text;
    }
    display += kind_display(mark.kind);
    // Counts usable degrees, not elements. parse_harmony stored just the degrees that parse_degree
    // accepts, so the same test must skip the same elements here, or the index would pair an
    // element with another degree's values or run past the end of mark.degrees.
    std::size_t degree_index = 0;
    for (XmlNode degree : element.elements("degree")) {
        if (!parse_degree(degree)) {
            continue;
        }
        const auto& value = mark.degrees[degree_index++];
        XmlNode type = degree.child("degree-type");
        // A text attribute on the type replaces the word alone. The alteration and the number
        // still follow it.
        if (auto written = type.attribute("text")) {
            display += *written;
        } else {
            display += value.degree_type == score::DegreeType::Add     ? "add"
                       : value.degree_type == score::DegreeType::Alter ? "alt"
                                                                       : "no";
        }
        display += harmony_alter_text(value.alter);
        display += std::to_string(value.value);
    }
    if (mark.bass) {
        display += "/" + harmony_pitch_display(bass, "bass", *mark.bass);
    }
    return display;
}

}  // namespace

std::string harmony_alter_text(const Ratio& alter) {
    if (alter == Ratio{}) {
        return "";
    }
    if (alter == Ratio(1, 1)) {
        return std::string(kSharp);
    }
    if (alter == Ratio(2, 1)) {
        return std::string(kSharp) + std::string(kSharp);
    }
    if (alter == Ratio(-1, 1)) {
        return std::string(kFlat);
    }
    if (alter == Ratio(-2, 1)) {
        return std::string(kFlat) + std::string(kFlat);
    }
    // Reached for alterations other than 0, ±1 and ±2. The minus sign comes with the number's own
    // text, so only the plus has to be added: 1/2 gives "+0.5" and -3/2 gives "-1.5".
    double value = static_cast<double>(alter.num) / static_cast<double>(alter.den);
    std::string text = base::float_text(value);
    return value >= 0 ? "+" + text : text;
}

// Matches the exact token, with two spellings accepted for some signs. The doubled accidentals
// become one character here, whereas harmony_alter_text repeats the single sign. A token that is
// not listed is returned unchanged, so it shows as written.
std::string figured_bass_token_display(std::string_view token) {
    if (token == "plus" || token == "cross") {
        return "+";
    }
    if (token == "flat") {
        return std::string(kFlat);
    }
    if (token == "sharp") {
        return std::string(kSharp);
    }
    if (token == "natural") {
        return "\u266E";
    }
    if (token == "flat-flat") {
        return "\U0001D12B";
    }
    if (token == "sharp-sharp" || token == "double-sharp") {
        return "\U0001D12A";
    }
    if (token == "slash") {
        return "/";
    }
    if (token == "backslash" || token == "back-slash") {
        return "\\";
    }
    if (token == "vertical") {
        return "|";
    }
    return std::string(token);
}

score::Event parse_harmony(XmlNode element, std::string_view part, std::string_view measure, const Ratio& cursor,
                           PartState& state, const TextDefaults& defaults, ReaderNotes& notes) {
    std::string location = harmony_location(part, measure);
    // The event's own position, which is the cursor unless an offset child moves it. A negative
    // offset may reach back before the measure, so the sum is held at 0: cursor 1/4 with an offset
    // of -1/2 would be -1/4 and becomes 0.
    Ratio offset = cursor;
    if (XmlNode written = element.child("offset")) {
        offset = cursor + state.offset_ratio(part, measure, trimmed_text(written).value_or(""), notes);
        if (offset < Ratio{}) {
            offset = Ratio{};
        }
    }
    std::uint8_t staff = parse_positive_child_u8(element, "staff", location, notes);
    std::uint8_t voice = parse_positive_child_u8(element, "voice", location, notes);

    score::HarmonyMark mark;
    mark.placement = parse_above_below_attribute(element, "placement", location, notes);
    // The root and bass nodes are kept beside the mark, because the display also needs their text
    // and print-object attributes, which the parsed pitches don't hold.
    XmlNode root = element.child("root");
    if (root) {
        mark.root = parse_harmony_pitch(root, "root", location, notes);
    }
    if (XmlNode numeral = element.child("numeral")) {
        mark.numeral = parse_numeral(numeral, location, notes);
    }
    XmlNode bass = element.child("bass");
    if (bass) {
        mark.bass = parse_harmony_pitch(bass, "bass", location, notes);
    }
    // After this block the kind value is non-empty: a missing or empty kind becomes "other", which
    // adds nothing to the display. The text attribute is read even when the value was empty, so
    // such a kind can still show what was written.
    if (XmlNode kind = element.child("kind")) {
        std::string_view value = trimmed_text(kind).value_or("");
        if (value.empty()) {
            notes.skipped(location, "empty harmony kind");
            mark.kind.value = "other";
        } else {
            mark.kind.value = std::string(value);
        }
        mark.kind.text = attribute_copy(kind, "text");
    } else {
        notes.skipped(location, "missing harmony kind");
        mark.kind.value = "other";
    }
    for (XmlNode degree : element.elements("degree")) {
        if (auto value = parse_degree(degree)) {
            mark.degrees.push_back(*value);
        } else {
            notes.skipped(location, "invalid harmony degree");
        }
    }
    // The inversion is kept as data in the mark and has no part in the display text.
    if (XmlNode inversion = element.child("inversion")) {
        std::string_view text = trimmed_text(inversion).value_or("");
        mark.inversion = parse_integer<std::uint8_t>(text);
        if (!mark.inversion) {
            notes.skipped(location, "harmony inversion " + quote(text));
        }
    }

    std::string display;
    // A whole written symbol replaces the composed one instead of joining it, or the root, added
    // notes and bass would appear twice.
    if (auto symbol = written_chord_symbol(mark)) {
        display = std::move(*symbol);
    } else {
        display = structured_display(element, root, bass, mark);
    }
    // Happens, for instance, with no usable root or numeral and a kind that shows nothing. The
    // event is still returned, with an empty text.
    if (display.empty()) {
        notes.skipped(location, "harmony has no displayable text");
    }
    mark.text = parse_styled_text(element, std::move(display), notation::TextRole::Harmony, defaults.word_font,
                                  mark.placement, location, notes);
    // The comparison is with an optional, so a result of none counts as printed and just an
    // explicit false hides the symbol.
    mark.print_object = parse_yes_no_attribute(element, "print-object", location, notes) != false;
    for (std::string_view attribute : {"type", "print-frame", "arrangement"}) {
        if (auto value = element.attribute(attribute)) {
            notes.skipped(location, "harmony " + std::string(attribute) + " " + quote(*value));
        }
    }
    // Children that pass without a note. A new child read above has to be added here, or it would
    // be both used and reported as skipped. "level" and "footnote" are let through although
    // nothing above reads them.
    constexpr std::array<std::string_view, 11> known{"root",   "kind",   "bass",    "staff",    "voice",    "level",
                                                     "degree", "offset", "numeral", "footnote", "inversion"};
    for (XmlNode child : element.elements()) {
        if (std::find(known.begin(), known.end(), child.name()) == known.end()) {
            notes.skipped(location, "harmony " + std::string(child.name()));
        }
    }
    if (XmlNode kind = element.child("kind")) {
        for (std::string_view attribute :
             {"use-symbols", "stack-degrees", "parentheses-degrees", "bracket-degrees", "halign", "valign"}) {
            if (auto value = kind.attribute(attribute)) {
                notes.skipped(location, "harmony kind " + std::string(attribute) + " " + quote(*value));
            }
        }
    }
    mark.position = read_position(element, location, notes);
    mark.id = attribute_copy(element, "id");
    return score::Event{std::move(mark), offset, staff, voice};
}

// The style of the text comes from the enclosing figured-bass element, as do the brackets and the
// placement, while the figure supplies the content. With parentheses, the prefix "flat" and the
// number 6 give "(", "♭", "6" and ")", which is "(♭6)".
std::optional<score::FiguredBassFigure> parse_figure(XmlNode figure, XmlNode figured_bass, bool parentheses,
                                                     std::optional<notation::Placement> placement,
                                                     const TextDefaults& defaults, std::string_view location,
                                                     ReaderNotes& notes) {
    score::FiguredBassFigure result;
    result.prefix = child_text(figure, "prefix");
    result.figure_number = child_text(figure, "figure-number");
    result.suffix = child_text(figure, "suffix");
    if (XmlNode extend = figure.child("extend")) {
        score::FiguredBassExtend value;
        // An extend with no type, or with an unknown one, is kept with the default phase, and the
        // unknown one is noted.
        if (auto type = extend.attribute("type")) {
            if (*type == "start") {
                value.phase = notation::SpannerPhase::Start;
            } else if (*type == "stop") {
                value.phase = notation::SpannerPhase::Stop;
            } else if (*type == "continue") {
                value.phase = notation::SpannerPhase::Continue;
            } else {
                notes.skipped(std::string(location), "figured-bass extend type " + quote(*type));
            }
        }
        value.position = read_position(extend, location, notes);
        result.extend = value;
    }
    // An extend alone is enough to keep the figure, since it carries a line on without a new
    // number. The test runs before the check for unknown children, so an empty figure yields this
    // one note.
    if (!result.prefix && !result.figure_number && !result.suffix && !result.extend) {
        notes.skipped(std::string(location), "empty figured-bass figure");
        return std::nullopt;
    }
    constexpr std::array<std::string_view, 6> known{"level", "prefix", "suffix", "extend", "footnote", "figure-number"};
    for (XmlNode child : figure.elements()) {
        if (std::find(known.begin(), known.end(), child.name()) == known.end()) {
            notes.skipped(std::string(location), "figured-bass figure " + std::string(child.name()));
        }
    }
    std::string display = parentheses ? "(" : "";
    if (result.prefix) {
        display += figured_bass_token_display(*result.prefix);
    }
    if (result.figure_number) {
        display += *result.figure_number;
    }
    // Stroke suffixes are kept in result.suffix but left out of the text, so number 6 with suffix
    // "slash" shows "6", while suffix "plus" shows "6+". The prefix has no such exception.
    if (result.suffix && *result.suffix != "slash" && *result.suffix != "vertical" && *result.suffix != "backslash" &&
        *result.suffix != "back-slash") {
        display += figured_bass_token_display(*result.suffix);
    }
    if (parentheses) {
        display += ")";
    }
    result.text = parse_styled_text(figured_bass, std::move(display), notation::TextRole::FiguredBass,
                                    defaults.word_font, placement, location, notes);
    return result;
}

}  // namespace stavel_musicxml::parser
