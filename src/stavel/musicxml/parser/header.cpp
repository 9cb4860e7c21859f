/*
 * Reads what a score says ahead of its music: default fonts, parts and their groups, credits,
 * creators and rights, and from these the title, subtitle and composer. The defaults come first,
 * because the part list, credits and identification take the TextDefaults that read_defaults
 * fills. Part groups depend on document order, as their ranges come from the number of parts read
 * when a group starts and stops. derive_header_texts comes last and works on a Score that already
 * holds its credits, creators and any plain title. Unsupported layout and unknown values mostly
 * end as entries in ReaderNotes and don't stop the reading.
 */
#include "stavel/musicxml/parser/header.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "stavel/musicxml/parser/playback.h"
#include "stavel/musicxml/parser/text_values.h"
#include "stavel/musicxml/parser/values.h"

namespace stavel_musicxml::parser {
namespace {

namespace notation = stavel_model::notation;
namespace score = stavel_model::score;
using base::XmlNode;
using error::CapabilityStatus;

// Folds the letters A to Z and compares other bytes as they are, so the result doesn't depend on
// the locale and UTF-8 text is not disturbed. "Composer" equals "composer", and texts of different
// length are unequal.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool is_blank(std::string_view text) {
    return trim(text).empty();
}

// The result owns its characters, so it may outlive the text the view points into.
std::optional<std::string> optional_copy(std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    return std::string(*text);
}

// Printing is the default: a missing attribute gives true, and so does an unknown value, which is
// noted as well.
bool parse_print_object(XmlNode element, std::string_view context, ReaderNotes& notes) {
    auto value = element.attribute("print-object");
    if (!value || *value == "yes") {
        return true;
    }
    if (*value == "no") {
        return false;
    }
    notes.skipped(std::string(context), "print-object " + quote(*value));
    return true;
}

/// A label pair: the plain label (part-name) and its display override (part-name-display).
struct DisplayLabel {
    std::optional<notation::StyledText> label;
    bool print = true;
};

// The display element overrides the plain label when it yields visible text. Otherwise the label
// passed in is kept, so an empty display element doesn't erase the name.
DisplayLabel parse_part_display_label(XmlNode score_part, std::string_view label_name, std::string_view display_name,
                                      std::optional<notation::StyledText> plain, const TextDefaults& defaults,
                                      std::string_view context, ReaderNotes& notes) {
    DisplayLabel result;
    result.label = std::move(plain);
    XmlNode label = score_part.child(label_name);
    bool label_prints = label ? parse_print_object(label, context, notes) : true;
    XmlNode display = score_part.child(display_name);
    if (!display) {
        result.print = label_prints;
        return result;
    }
    // Both elements must allow printing. When the plain label says "no", the display element's own
    // attribute isn't read, so a bad value there goes without a note.
    result.print = label_prints ? parse_print_object(display, context, notes) : false;
    std::string joined;
    // The first child that adds text gives its style to the whole joined label. Display-text
    // "Clarinet in B" followed by accidental-text "flat" becomes one "Clarinet in B♭" in the style
    // of the display-text.
    XmlNode styled_by;
    std::string display_context = std::string(context) + " " + std::string(display_name);
    for (XmlNode child : display.elements()) {
        if (child.name() == "display-text") {
            // Taken untrimmed, because spaces at the edges separate this piece from its
            // neighbours. The accidental names below are trimmed, since they are compared with
            // fixed words.
            joined += child.text().value_or("");
        } else if (child.name() == "accidental-text") {
            std::string_view value = trimmed_text(child).value_or("");
            if (value == "sharp") {
                joined += "\u266F";
            } else if (value == "flat") {
                joined += "\u266D";
            } else if (value == "natural") {
                joined += "\u266E";
            } else if (value == "double-sharp" || value == "sharp-sharp") {
                joined += "\U0001D12A";
            } else if (value == "double-flat" || value == "flat-flat") {
                joined += "\U0001D12B";
            } else {
                joined += child.text().value_or("");
            }
        } else {
            notes.skipped(display_context, std::string(child.name()));
            // Leaves before styled_by is set, so an unsupported child can't lend its style to the
            // label.
            continue;
        }
        if (!styled_by) {
            styled_by = child;
        }
    }
    // Text that isn't blank means at least one child was accepted, so styled_by is set when it is
    // used here.
    if (!is_blank(joined)) {
        result.label = parse_styled_text(styled_by, std::move(joined), notation::TextRole::Label, defaults.word_font,
                                         std::nullopt, display_context, notes);
    }
    return result;
}

PartDefinition read_score_part(XmlNode element, const TextDefaults& defaults, ReaderNotes& notes) {
    PartDefinition definition;
    definition.id = std::string(element.attribute("id").value_or(""));
    std::string context = "part-list score-part " + definition.id;
    auto name = parse_optional_styled_child(element, "part-name", notation::TextRole::Label, defaults.word_font,
                                            context + " part-name", notes);
    auto abbreviation = parse_optional_styled_child(element, "part-abbreviation", notation::TextRole::Label,
                                                    defaults.word_font, context + " part-abbreviation", notes);
    // The plain name is trimmed and falls back to the part id when part-name is missing or blank,
    // while a blank abbreviation leaves the field unset. This has to be done before the styled
    // texts are moved into the labels further down.
    definition.name = name && !trim(name->text).empty() ? std::string(trim(name->text)) : definition.id;
    if (abbreviation && !trim(abbreviation->text).empty()) {
        definition.abbreviation = std::string(trim(abbreviation->text));
    }
    // Read before the instruments, as their unpitched keys are looked up in these actions. The map
    // below is keyed by views of the ids, so the action list must not change while the map is in
    // use.
    definition.labels.playback = parse_part_playback(element, definition.id, notes);
    // The first MIDI declaration of each instrument id gives that instrument its unpitched key.
    std::map<std::string_view, std::optional<std::uint8_t>> unpitched_by_id;
    for (const auto& action : definition.labels.playback.actions) {
        if (const auto* midi = std::get_if<stavel_model::playback::MidiInstrument>(&action)) {
            unpitched_by_id.emplace(midi->id, midi->midi_unpitched);
        }
    }
    for (XmlNode instrument : element.elements("score-instrument")) {
        score::InstrumentLabel label;
        // An instrument without an id is still added, with its names and an empty label.id, so the
        // display side is not lost. The note records that its playback identity was refused.
        auto id = instrument.attribute("id");
        if (!id || id->empty()) {
            notes.push_playback_capability("playback.score_instrument.id.missing", CapabilityStatus::Rejected,
                                           capability_source(definition.id, std::nullopt, "score-instrument"),
                                           "score-instrument id", std::nullopt,
                                           "retain display metadata but reject the empty playback identity");
        } else {
            label.id = std::string(*id);
        }
        std::string instrument_context = context + " score-instrument " + label.id;
        label.name = parse_optional_styled_child(instrument, "instrument-name", notation::TextRole::Label,
                                                 defaults.word_font, instrument_context + " instrument-name", notes);
        label.abbreviation =
            parse_optional_styled_child(instrument, "instrument-abbreviation", notation::TextRole::Label,
                                        defaults.word_font, instrument_context + " instrument-abbreviation", notes);
        if (auto found = unpitched_by_id.find(label.id); found != unpitched_by_id.end()) {
            label.unpitched = found->second;
        }
        label.playback =
            parse_instrument_playback(instrument, PlaybackContext{definition.id, std::nullopt}, label.id, notes);
        definition.labels.instruments.push_back(std::move(label));
    }
    // These two calls take over the styled name and abbreviation, so nothing after them may read
    // the originals.
    auto names =
        parse_part_display_label(element, "part-name", "part-name-display", std::move(name), defaults, context, notes);
    auto abbreviations = parse_part_display_label(element, "part-abbreviation", "part-abbreviation-display",
                                                  std::move(abbreviation), defaults, context, notes);
    definition.labels.name = std::move(names.label);
    definition.labels.print_name = names.print;
    definition.labels.abbreviation = std::move(abbreviations.label);
    definition.labels.print_abbreviation = abbreviations.print;
    return definition;
}

// A started group waiting for its stop. first_part is the zero-based index of the next part to be
// read, and order is the group's place among the starts.
struct OpenPartGroup {
    std::string number;
    std::optional<std::string> name;
    std::optional<std::string> abbreviation;
    score::GroupSymbol symbol = score::GroupSymbol::None;
    std::optional<score::GroupBarline> barline;
    std::size_t first_part = 0;
    std::size_t order = 0;
};

// Treats an empty element like a missing one, so a group gets no name rather than an empty one.
std::optional<std::string> non_empty_child_text(XmlNode element, std::string_view name) {
    auto text = child_text(element, name);
    if (text && text->empty()) {
        return std::nullopt;
    }
    return text;
}

constexpr std::array<std::pair<std::string_view, score::GroupSymbol>, 5> kGroupSymbols{{
    {"none", score::GroupSymbol::None},
    {"brace", score::GroupSymbol::Brace},
    {"bracket", score::GroupSymbol::Bracket},
    {"line", score::GroupSymbol::Line},
    {"square", score::GroupSymbol::Square},
}};
constexpr std::array<std::pair<std::string_view, score::GroupBarline>, 3> kGroupBarlines{{
    {"yes", score::GroupBarline::Yes},
    {"no", score::GroupBarline::No},
    {"Mensurstrich", score::GroupBarline::Mensurstrich},
}};

// The match is exact, so "Mensurstrich" is found and "mensurstrich" is not. None tells the caller
// to keep its default and make a note.
template <class Value, std::size_t N>
std::optional<Value> named_value(const std::array<std::pair<std::string_view, Value>, N>& table,
                                 std::string_view text) {
    for (auto [name, value] : table) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

/// A group's display, time, link and instrument children are noted and left out.
void note_discarded_group_children(XmlNode group, const std::string& context, ReaderNotes& notes) {
    for (XmlNode group_child : group.elements()) {
        std::string_view group_name = group_child.name();
        // The names are listed one by one, so the children that started_group reads, and unknown
        // ones too, pass here without a note.
        if (group_name == "group-name-display" || group_name == "group-abbreviation-display" ||
            group_name == "group-time" || group_name == "group-link" || group_name == "group-instrument") {
            notes.push_discarded_layout("layout.part-group." + std::string(group_name), context,
                                        std::string(group_name), optional_copy(group_child.text()),
                                        "use the supported group name, abbreviation, symbol, and barline fields");
        }
    }
}

/// A group as its start describes it, from the part after those read so far; an unknown symbol or barline is
/// skipped.
OpenPartGroup started_group(XmlNode start, std::string number, const std::string& context, std::size_t first_part,
                            std::size_t order, ReaderNotes& notes) {
    // A missing or unknown symbol leaves GroupSymbol::None. The barline is optional and stays
    // unset in both cases, which keeps "not stated" apart from an explicit "no".
    OpenPartGroup group;
    group.number = std::move(number);
    if (auto symbol = child_text_view(start, "group-symbol")) {
        if (auto known = named_value(kGroupSymbols, *symbol)) {
            group.symbol = *known;
        } else {
            notes.skipped(context, "group-symbol " + quote(*symbol));
        }
    }
    if (auto barline = child_text_view(start, "group-barline")) {
        if (auto known = named_value(kGroupBarlines, *barline)) {
            group.barline = known;
        } else {
            notes.skipped(context, "group-barline " + quote(*barline));
        }
    }
    group.name = non_empty_child_text(start, "group-name");
    group.abbreviation = non_empty_child_text(start, "group-abbreviation");
    group.first_part = first_part;
    group.order = order;
    return group;
}

/// The groups of a part list: a stop closes the latest open group of its number, and the closed groups keep the
/// order in which they started.
class PartGroupTracker {
  public:
    void start(OpenPartGroup group) {
        // The index is taken before the group is appended, so it is the group's own place in
        // open_. The number is also read here, before the group is moved away.
        open_by_number_[group.number].push_back(open_.size());
        open_.push_back(std::move(group));
        still_open_.push_back(true);
    }

    /// A group that holds no part, or a stop without a start, is skipped.
    void stop(const std::string& number, const std::string& context, std::size_t part_count, ReaderNotes& notes) {
        auto found = open_by_number_.find(number);
        // The list of a number stays in the map after its last group closes, so an empty list
        // means the same as a missing one: nothing to stop.
        if (found == open_by_number_.end() || found->second.empty()) {
            notes.skipped("part-list", "unmatched part-group stop " + quote(number));
            return;
        }
        // The last index is the latest start. If number 1 is started twice, the first stop closes
        // the second start and the next stop closes the first.
        std::size_t at = found->second.back();
        found->second.pop_back();
        // Set before the check for parts, so a group without parts gets that one note and finish
        // doesn't report it as unclosed too.
        still_open_[at] = false;
        // The emptied entry stays in open_. Erasing it would shift the later entries and break the
        // indexes held in open_by_number_.
        OpenPartGroup group = std::move(open_[at]);
        // The last part is inclusive. A group started after 2 parts and stopped after 5 covers the
        // indexes 2 to 4. Since part_count is greater than first_part here, subtracting 1 can't
        // wrap below zero.
        if (part_count > group.first_part) {
            score::PartGroup done;
            done.number = std::move(group.number);
            done.name = std::move(group.name);
            done.abbreviation = std::move(group.abbreviation);
            done.symbol = group.symbol;
            done.barline = group.barline;
            done.first_part = group.first_part;
            done.last_part = part_count - 1;
            closed_.emplace_back(group.order, std::move(done));
        } else {
            notes.skipped(context, "part-group contains no parts");
        }
    }

    /// The closed groups in the order they started; a group never stopped is skipped.
    std::vector<score::PartGroup> finish(ReaderNotes& notes) {
        // Goes through the starts in order and reports those still open, so they are noted by
        // number but not returned.
        for (std::size_t at = 0; at < open_.size(); ++at) {
            if (still_open_[at]) {
                notes.skipped("part-list", "unclosed part-group start " + quote(open_[at].number));
            }
        }
        // Nested groups close from the inside out: an outer group with order 0 reaches closed_
        // after its inner group with order 1. Sorting by order puts the outer one first again.
        std::stable_sort(closed_.begin(), closed_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<score::PartGroup> groups;
        groups.reserve(closed_.size());
        for (auto& [order, group] : closed_) {
            // Moves the groups out of the tracker, so finish is meant for a single call after the
            // last child was read.
            groups.push_back(std::move(group));
        }
        return groups;
    }

  private:
    // Keeps every started group at a fixed index for the tracker's lifetime. still_open_ runs
    // parallel to it and must grow with it.
    std::vector<OpenPartGroup> open_;
    std::vector<bool> still_open_;
    // For each number, the indexes of its open groups, used as a stack.
    std::map<std::string, std::vector<std::size_t>, std::less<>> open_by_number_;
    // Pairs each finished group with its start order, which PartGroup itself doesn't carry.
    std::vector<std::pair<std::size_t, score::PartGroup>> closed_;
};

}  // namespace

// Fills text_defaults in place. A second word-font replaces the first, while lyric entries are
// merged by their number and name attributes.
void read_defaults(XmlNode defaults, TextDefaults& text_defaults, ReaderNotes& notes) {
    for (XmlNode child : defaults.elements()) {
        std::string_view name = child.name();
        if (name == "word-font") {
            text_defaults.word_font = parse_text_style_attributes(child, "defaults word-font", notes);
        } else if (name == "lyric-font") {
            auto style = parse_text_style_attributes(child, "defaults lyric-font", notes);
            merge_lyric_default(text_defaults.lyric, attribute_copy(child, "number"), attribute_copy(child, "name"),
                                style);
        } else if (name == "lyric-language") {
            // The language goes through the same merge as a lyric font, as a style in which
            // nothing but the language is set.
            notation::TextStyle style;
            style.language = optional_copy(child.attribute(base::xml_namespace, "lang"));
            merge_lyric_default(text_defaults.lyric, attribute_copy(child, "number"), attribute_copy(child, "name"),
                                style);
        } else {
            notes.push_discarded_layout("layout.defaults." + std::string(name), "defaults", std::string(name),
                                        optional_copy(child.text()),
                                        "use stavel font metrics and renderer-owned page, system, and staff style");
        }
    }
}

// Children have to be handled in document order, because a group's range is measured by
// result.parts.size() at its start and at its stop. With start, two score-parts and stop, the
// counts are 0 and 2, so the group covers parts 0 and 1.
PartList read_part_list(XmlNode part_list, const TextDefaults& defaults, ReaderNotes& notes) {
    PartList result;
    PartGroupTracker groups;
    std::size_t started = 0;
    for (XmlNode child : part_list.elements()) {
        std::string_view name = child.name();
        if (name == "score-part") {
            result.parts.push_back(read_score_part(child, defaults, notes));
            continue;
        }
        if (name != "part-group") {
            notes.push_discarded_layout("layout.part-list." + std::string(name), "part-list", std::string(name),
                                        optional_copy(child.text()), "ignore the unsupported part-list construct");
            continue;
        }
        // A missing number counts as "1", for starts and stops alike, so an unnumbered pair still
        // matches.
        std::string number(child.attribute("number").value_or("1"));
        std::string context = "part-list group " + number;
        note_discarded_group_children(child, context, notes);
        auto type = child.attribute("type");
        if (type == "start") {
            // The counter rises with each start, which gives every group a distinct order for the
            // final sort.
            groups.start(started_group(child, number, context, result.parts.size(), started++, notes));
        } else if (type == "stop") {
            groups.stop(number, context, result.parts.size(), notes);
        } else {
            // A group with another type, or with none, is noted and changes no open group.
            notes.skipped("part-list",
                          "part-group type " + (type ? "Some(" + quote(*type) + ")" : std::string("None")));
        }
    }
    result.groups = groups.finish(notes);
    return result;
}

// The movement title is consulted when no work title was read. An empty title counts as none, so
// the caller doesn't get an empty string.
std::optional<std::string> read_plain_title(XmlNode root) {
    std::optional<std::string> title;
    if (XmlNode work = root.child("work")) {
        title = child_text(work, "work-title");
    }
    if (!title) {
        title = child_text(root, "movement-title");
    }
    if (title && title->empty()) {
        return std::nullopt;
    }
    return title;
}

// Every credit element gives one entry, even without usable words, so its types and page are kept.
// Credits are numbered from 1 in the notes.
std::vector<score::ScoreCredit> read_credits(XmlNode root, const TextDefaults& defaults, ReaderNotes& notes) {
    std::vector<score::ScoreCredit> credits;
    std::size_t credit_number = 0;
    for (XmlNode element : root.elements("credit")) {
        std::string context = "credit " + std::to_string(++credit_number);
        score::ScoreCredit credit;
        if (auto page = element.attribute("page")) {
            auto value = parse_integer<std::uint32_t>(*page);
            // Pages count from 1, so page 0 is noted like unreadable text and credit.page is left
            // as it was.
            if (value && *value >= 1) {
                credit.page = value;
            } else {
                notes.skipped(context, "credit page " + quote(*page));
            }
        }
        std::size_t words_number = 0;
        for (XmlNode child : element.elements()) {
            std::string_view name = child.name();
            if (name == "credit-type") {
                if (auto text = trimmed_text(child); text && !text->empty()) {
                    credit.credit_types.emplace_back(*text);
                }
            } else if (name == "credit-words") {
                // Counted before the blank test, so the number in a note is the position among the
                // credit-words elements, blank ones included.
                std::string words_context = context + " credit-words " + std::to_string(++words_number);
                auto text = child.text();
                // Blank words are dropped before their attributes are looked at, so they leave no
                // notes behind.
                if (!text || is_blank(*text)) {
                    continue;
                }
                for (std::string_view attribute :
                     {"halign", "justify", "valign", "letter-spacing", "line-height", "rotation"}) {
                    if (auto value = child.attribute(attribute)) {
                        notes.skipped(words_context, "credit-words " + std::string(attribute) + " " + quote(*value));
                    }
                }
                score::CreditWords words;
                // The words are stored untrimmed, with any spaces and line breaks as written.
                // derive_header_texts trims where it needs plain text.
                words.text = parse_styled_text(child, std::string(*text), notation::TextRole::Credit,
                                               defaults.word_font, std::nullopt, words_context, notes);
                words.position = read_position(child, words_context, notes);
                credit.words.push_back(std::move(words));
            } else {
                notes.skipped(context, std::string(name));
            }
        }
        credits.push_back(std::move(credit));
    }
    return credits;
}

// Adds to text.creators and text.rights in document order. Other children are passed over without
// a note, and so are blank creators and rights.
void read_identification(XmlNode identification, const TextDefaults& defaults, score::ScoreTextMetadata& text,
                         ReaderNotes& notes) {
    std::size_t number = 0;
    for (XmlNode child : identification.elements()) {
        // Counts every child element, not just the ones used. With an encoding first and a creator
        // second, the creator's context is "identification creator 2".
        ++number;
        std::string_view name = child.name();
        if (name != "creator" && name != "rights") {
            continue;
        }
        auto value = child.text();
        if (!value || is_blank(*value)) {
            continue;
        }
        std::string context = "identification " + std::string(name) + " " + std::to_string(number);
        auto styled = parse_styled_text(child, std::string(*value), notation::TextRole::Credit, defaults.word_font,
                                        std::nullopt, context, notes);
        if (name == "rights") {
            text.rights.push_back(std::move(styled));
        } else {
            // The type attribute is kept beside the text because derive_header_texts later looks
            // for "composer" in it.
            text.creators.push_back(score::ScoreCreator{attribute_copy(child, "type"), std::move(styled)});
        }
    }
}

namespace {

// Returns a pointer into the credit, valid while its list of words is unchanged, or null when
// there are no words with visible text.
const score::CreditWords* first_words(const score::ScoreCredit& credit) {
    for (const auto& words : credit.words) {
        if (!is_blank(words.text.text)) {
            return &words;
        }
    }
    return nullptr;
}

bool has_type(const score::ScoreCredit& credit, std::string_view type) {
    return std::any_of(credit.credit_types.begin(), credit.credit_types.end(),
                       [&](const std::string& written) { return equals_ignoring_ascii_case(written, type); });
}

// Takes the first credit that has both the type and visible words. A "title" credit without words
// is passed over and a later one may still serve.
std::optional<notation::StyledText> typed_credit(const std::vector<score::ScoreCredit>& credits,
                                                 std::string_view type) {
    for (const auto& credit : credits) {
        if (has_type(credit, type)) {
            if (const auto* words = first_words(credit)) {
                return words->text;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// The order of the steps matters: the title has to be settled before the subtitle, because the
// search among untyped credits compares against it.
void derive_header_texts(score::Score& score) {
    auto& text = score.text;
    text.title = typed_credit(text.credits, "title");
    // text.title holds the styled credit and score.title the plain text. A plain title that is
    // already set is kept, so the two may differ.
    if (!score.title && text.title) {
        if (auto trimmed = trim(text.title->text); !trimmed.empty()) {
            score.title = std::string(trimmed);
        }
    }
    text.subtitle = typed_credit(text.credits, "subtitle");
    if (!text.subtitle) {
        // Fallback for credits without a type: the first whose words differ from the title becomes
        // the subtitle. With title "Nocturne" and untyped credits "Nocturne" and "Op. 9", the
        // first is recognised as the title and "Op. 9" is taken. Credits with some other type are
        // left out. When there is no title to compare with, the first untyped words are taken.
        for (const auto& credit : text.credits) {
            if (!credit.credit_types.empty()) {
                continue;
            }
            const auto* words = first_words(credit);
            if (words && (!score.title || trim(words->text.text) != *score.title)) {
                text.subtitle = words->text;
                break;
            }
        }
    }
    if (text.subtitle) {
        // Unlike the title, a found subtitle replaces a score.subtitle that was set before.
        if (auto trimmed = trim(text.subtitle->text); !trimmed.empty()) {
            score.subtitle = std::string(trimmed);
        }
    }
    text.composer = typed_credit(text.credits, "composer");
    // A credit typed "composer" wins. Failing that, the first creator of that type in the
    // identification is used, compared without regard to ASCII case, and with neither the composer
    // stays unset.
    if (!text.composer) {
        for (const auto& creator : text.creators) {
            if (creator.kind && equals_ignoring_ascii_case(*creator.kind, "composer")) {
                text.composer = creator.text;
                break;
            }
        }
    }
}

}  // namespace stavel_musicxml::parser
