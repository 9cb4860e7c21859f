/*
 * Turns one MusicXML direction, or the dynamics attached to a note, into score events appended to
 * the caller's vector. Child elements become typed components gathered in a DirectionMark.
 * Playback data from a sound child joins that mark, or goes into a second one when it takes effect
 * at another time. Simpler Dynamics, Words, Wedge and Tempo events follow the marks, derived from
 * the same components and playback data. Unknown component names and types are reported to the
 * reader notes and skipped, while the rest of the element is still read.
 */
#include "stavel/musicxml/parser/direction.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "stavel/musicxml/parser/metronome.h"
#include "stavel/musicxml/parser/playback.h"
#include "stavel/musicxml/parser/text_values.h"
#include "stavel/musicxml/parser/values.h"

namespace stavel_musicxml::parser {
namespace {

namespace music = stavel_model::music;
namespace notation = stavel_model::notation;
namespace score = stavel_model::score;
namespace direction = score::direction;
using base::XmlNode;
using notation::Placement;

// Element names accepted as dynamics, matched exactly and case-sensitively by is_standard_dynamic.
// The array size has to equal the number of names: a larger size would leave empty trailing
// entries, and an empty name would then count as a standard dynamic.
constexpr std::array<std::string_view, 26> standard_dynamics{
    "p",  "pp", "ppp", "pppp", "ppppp", "pppppp", "f",   "ff",  "fff",  "ffff", "fffff", "ffffff", "mp",
    "mf", "sf", "sfp", "sfpp", "fp",    "rf",     "rfz", "sfz", "sffz", "fz",   "n",     "pf",     "sfzp",
};

// Gives the capitalised name used in reader notes. The enumerator's value is the index, so the
// names must stand in the order of the enum and cover each enumerator; nothing checks the range.
std::string_view pedal_type_name(score::PedalType type) {
    constexpr std::array<std::string_view, 7> names{"Start",       "Stop",   "Change",   "Continue",
                                                    "Discontinue", "Resume", "Sostenuto"};
    return names[static_cast<std::size_t>(type)];
}

/// The dotted length of a beat unit in quarter notes; at most 30 dots count.
Ratio quarters_of(const score::MetronomeBeatUnit& unit) {
    // The undotted value is a fraction of a whole note, so multiplying by four gives quarters.
    // With d dots the length grows by (2^(d+1) - 1) / 2^d: one dot gives 3/2 and two give 7/4, so
    // a dotted half is 2 * 3/2 = 3 quarters. Capping the dots keeps both shifts within 64 bits.
    Ratio value = music::undotted_value(unit.base) * Ratio(4, 1);
    int dots = std::min<int>(unit.dots, music::kMaximumCountedDots);
    return value * Ratio((std::int64_t{1} << (dots + 1)) - 1, std::int64_t{1} << dots);
}

// Holds the state for reading a single element. Staff, voice, placement and the metronome tempo
// are set along the way and not reset, so a second element read with the same object would inherit
// values from the first. The string views and references are borrowed and must outlive the reader.
class DirectionReader {
  public:
    /// `element` names what is read ("direction", or "note" for a note's own dynamics) in reader-note locations.
    DirectionReader(std::string_view part, std::string_view measure, std::string_view element, PartState& state,
                    const TextDefaults& defaults, ReaderNotes& notes)
        : part_(part),
          measure_(measure),
          location_(measure_location(part, measure) + " " + std::string(element)),
          state_(state),
          defaults_(defaults),
          notes_(notes) {}

    // Reads a whole direction: first lane and placement, then the printed components, then the
    // sound child, and last the events built from them. Nothing is appended when there is neither
    // a component nor playback content, so a direction holding only an empty sound element leaves
    // no trace in the events.
    void read(XmlNode element, std::vector<score::Event>& events, const DirectionTiming& timing) {
        // Lane and placement come before the components, because components without a placement of
        // their own fall back on placement_, and each event appended below takes staff_ and
        // voice_.
        read_lane(element);
        placement_ = silent_placement(element);
        std::vector<score::DirectionComponent> components;
        for (XmlNode type : element.elements("direction-type")) {
            for (XmlNode child : type.elements()) {
                read_component(child, components);
            }
        }

        stavel_model::playback::SoundPlayback sound;
        score::NavigationPlayback navigation;
        if (XmlNode sound_element = element.child("sound")) {
            PlaybackContext where{part_, measure_};
            navigation = parse_navigation_playback(sound_element, where, notes_);
            sound = parse_sound_playback(sound_element, where, state_, notes_);
        }
        std::optional<score::SemanticTempo> semantic_tempo;
        // An explicit sound tempo wins over a printed metronome. The metronome supplies the tempo
        // only when the sound child is absent or gives none, and the source is stored beside the
        // value so the two cases stay distinguishable.
        if (sound.tempo) {
            semantic_tempo = score::SemanticTempo{*sound.tempo, score::TempoSource::Sound};
        } else if (auto tempo = metronome_tempo(components)) {
            semantic_tempo = score::SemanticTempo{*tempo, score::TempoSource::Metronome};
        }
        bool playback_content = !navigation.actions.empty() || navigation.time_only ||
                                sound != stavel_model::playback::SoundPlayback{} || semantic_tempo;
        // Marks are placed at timing.position, but playback follows that shift only if the
        // direction's offset says so with its sound flag. With the cursor at 4 and the position at
        // 3, playback happens at 4 unless the flag is true, which moves it to 3.
        Ratio playback_position = timing.offset && timing.offset->sound == true ? timing.position : timing.cursor;
        // An offset on the sound child itself overrides the choice above and counts from the
        // cursor, not from the shifted position. A result before the start is held at zero: cursor
        // 1 with an offset of -2 gives -1, which becomes 0.
        if (sound.offset) {
            playback_position = timing.cursor + sound.offset->duration;
            if (playback_position < Ratio{}) {
                playback_position = Ratio{};
            }
        }

        if (components.empty() && !playback_content) {
            return;
        }
        auto append = [&](score::EventKind kind, const Ratio& at) {
            events.push_back(score::Event{std::move(kind), at, staff_, voice_});
        };
        auto id = attribute_copy(element, "id");
        // One event has one time, so when playback and print fall at different times they are
        // split into two marks that share the element's id. The printed mark keeps the offset, and
        // is left out when there are no components. Without playback content the time difference
        // does not matter and the single mark below is used.
        if (playback_position != timing.position && playback_content) {
            if (!components.empty()) {
                score::DirectionMark marks;
                // Copied and not moved, because append_projections still reads the components
                // after the mark has been handed over.
                marks.components = components;
                marks.placement = placement_;
                marks.offset = timing.offset;
                marks.id = id;
                append(std::move(marks), timing.position);
            }
            score::DirectionMark playback;
            playback.sound = std::move(sound);
            playback.navigation = navigation;
            playback.semantic_tempo = semantic_tempo;
            playback.id = id;
            // The tempo is copied out here because sound has already been moved into the mark, and
            // the mark itself is moved away by the next statement, before append_tempo needs the
            // value.
            std::optional<Ratio> sound_tempo = playback.sound.tempo;
            append(std::move(playback), playback_position);
            append_projections(components, timing.position, append);
            append_tempo(sound_tempo, navigation, playback_position, append);
            return;
        }
        score::DirectionMark mark;
        mark.components = components;
        mark.placement = placement_;
        mark.offset = timing.offset;
        // Sound is copied as well, since sound.tempo is read again for the tempo event after this
        // mark has been moved.
        mark.sound = sound;
        mark.navigation = navigation;
        mark.semantic_tempo = semantic_tempo;
        mark.id = id;
        append(std::move(mark), timing.position);
        append_projections(components, timing.position, append);
        append_tempo(sound.tempo, navigation, playback_position, append);
    }

    // Handles dynamics written on a note. Staff, voice and time come from the note's lane instead
    // of from child elements, and there is no enclosing direction, so placement_ stays empty and
    // only the placement on the dynamics element itself counts.
    void read_note_dynamics(XmlNode dynamics, const NoteLane& lane, std::vector<score::Event>& events) {
        std::vector<score::DirectionComponent> components;
        read_dynamics(dynamics, components);
        if (components.empty()) {
            return;
        }
        auto append = [&](score::EventKind kind, const Ratio& at) {
            events.push_back(score::Event{std::move(kind), at, lane.staff, lane.voice});
        };
        score::DirectionMark mark;
        mark.components = components;
        append(std::move(mark), lane.onset);
        append_projections(components, lane.onset, append);
    }

  private:
    // Adds a flat event beside the full mark for dynamics, words, rehearsal marks and wedges;
    // rehearsal marks come out as Words. Other components, such as pedals, lines and metronomes,
    // get no event here. An absent placement makes the "above" flag false, just as "below" does;
    // only the wedge event also records whether a placement was given.
    template <class Append>
    void append_projections(const std::vector<score::DirectionComponent>& components, const Ratio& at, Append& append) {
        for (const auto& component : components) {
            if (const auto* dynamics = std::get_if<direction::Dynamics>(&component)) {
                std::string text;
                // The marks of one dynamics element are joined into one text, so a standard "f"
                // followed by an other-dynamics "z" gives "fz". Each mark is taken as either
                // Standard or Other; with a third alternative in the variant, std::get would
                // throw.
                for (const auto& mark : dynamics->marks) {
                    if (const auto* standard = std::get_if<score::dynamic::Standard>(&mark)) {
                        text += standard->name;
                    } else {
                        text += std::get<score::dynamic::Other>(mark).text.text;
                    }
                }
                append(score::event::Dynamics{std::move(text), dynamics->placement == Placement::Above}, at);
            } else if (const auto* words = std::get_if<direction::Words>(&component)) {
                append(score::event::Words{words->text, words->placement == Placement::Above}, at);
            } else if (const auto* rehearsal = std::get_if<direction::Rehearsal>(&component)) {
                append(score::event::Words{rehearsal->text, rehearsal->placement == Placement::Above}, at);
            } else if (const auto* wedge = std::get_if<direction::Wedge>(&component)) {
                append(score::event::Wedge{wedge->wedge_type, wedge->number, wedge->placement == Placement::Above,
                                           wedge->placement.has_value()},
                       at);
            }
        }
    }

    // Appends at most one Tempo event. A sound tempo is in quarters per minute, so it is given
    // with a quarter as its beat, and it suppresses the metronome's candidate even when time_only
    // keeps its own event from being appended.
    template <class Append>
    void append_tempo(const std::optional<Ratio>& sound_tempo, const score::NavigationPlayback& navigation,
                      const Ratio& at, Append& append) {
        if (sound_tempo) {
            if (!navigation.time_only) {
                append(
                    score::event::Tempo{static_cast<double>(sound_tempo->num) / static_cast<double>(sound_tempo->den),
                                        music::NoteBase::Quarter},
                    at);
            }
        } else if (metronome_candidate_) {
            append(*metronome_candidate_, at);
        }
    }

    // Sets the lane of the direction's events. Both values stay 1 when the element is absent or
    // its text does not parse; for the voice, unparsable text is also reported, while for the
    // staff it is replaced by 1 without a note.
    void read_lane(XmlNode element) {
        if (auto text = child_text_view(element, "staff")) {
            staff_ = parse_integer<std::uint8_t>(*text).value_or(1);
        }
        if (auto text = child_text_view(element, "voice")) {
            if (auto voice = parse_integer<std::uint8_t>(*text)) {
                voice_ = *voice;
            } else {
                notes_.skipped(location_, "voice " + std::string(*text));
            }
        }
    }

    std::string context(std::string_view name) const { return location_ + " " + std::string(name); }

    // Dispatches one child of a direction-type by name. A component that cannot be used adds
    // nothing to the list, so the order of the list is the document order of the ones that were
    // kept.
    void read_component(XmlNode child, std::vector<score::DirectionComponent>& components) {
        std::string_view name = child.name();
        if (name == "words" || name == "rehearsal") {
            read_text_component(child, name == "rehearsal", components);
        } else if (name == "other-direction") {
            // A direction the format has no element for prints its text as words do, in their place among the
            // direction's parts, unless it asks not to be printed.
            if (child.attribute("print-object") != std::optional<std::string_view>("no")) {
                read_text_component(child, false, components);
            }
        } else if (name == "segno" || name == "coda") {
            direction::SegnoCoda sign;
            sign.coda = name == "coda";
            // The sign's own placement comes first, then the direction's, then above.
            sign.placement = parse_above_below_attribute(child, "placement", location_, notes_)
                                 .value_or(placement_.value_or(Placement::Above));
            sign.smufl = attribute_copy(child, "smufl");
            sign.position = read_position(child, location_, notes_);
            sign.color = parse_optional_color(child, location_, notes_);
            sign.id = attribute_copy(child, "id");
            components.emplace_back(std::move(sign));
        } else if (name == "dynamics") {
            read_dynamics(child, components);
        } else if (name == "wedge") {
            read_wedge(child, components);
        } else if (name == "pedal") {
            read_pedal(child, components);
        } else if (name == "dashes" || name == "bracket" || name == "octave-shift") {
            read_line(child, components);
        } else if (name == "metronome") {
            auto mark = parse_metronome_content(child, placement_, defaults_.word_font, location_, notes_);
            if (mark) {
                if (mark->per_minute_value) {
                    // Folds the dots into the number and leaves the beat undotted: d dots multiply
                    // it by 2 - 2^-d, so a dotted quarter at 60 becomes 60 * 1.5 = 90 plain
                    // quarters a minute, and with no dots the factor is 1.
                    int dots = std::min<int>(mark->beat_dots, 1023);
                    double per_minute = *mark->per_minute_value * (2.0 - std::pow(2.0, -dots));
                    metronome_candidate_ = score::event::Tempo{per_minute, mark->beat_base};
                }
                components.emplace_back(direction::Metronome{std::move(*mark)});
            }
        } else {
            notes_.skipped(location_, std::string(name));
        }
    }

    // Builds a Words or Rehearsal component holding the plain text and a single styled run of the
    // same text. Missing or empty text is dropped without a reader note.
    void read_text_component(XmlNode child, bool rehearsal, std::vector<score::DirectionComponent>& components) {
        auto text = child.text();
        if (!text || text->empty()) {
            return;
        }
        Placement placement = silent_placement(child).value_or(placement_.value_or(Placement::Above));
        notation::TextStyle inherited = defaults_.word_font;
        // A rehearsal mark is boxed in a square unless it has an enclosure attribute. The change
        // is made on a local copy, so the shared defaults stay as they are for other text.
        if (rehearsal && !child.attribute("enclosure")) {
            inherited.enclosure = notation::TextEnclosure::Square;
        }
        auto styled = parse_styled_text(child, std::string(*text),
                                        rehearsal ? notation::TextRole::Rehearsal : notation::TextRole::Words,
                                        inherited, placement, context(rehearsal ? "rehearsal" : "words"), notes_);
        auto position = read_position(child, location_, notes_);
        auto id = attribute_copy(child, "id");
        if (rehearsal) {
            components.emplace_back(
                direction::Rehearsal{std::string(*text), {std::move(styled)}, placement, position, std::move(id)});
        } else {
            components.emplace_back(
                direction::Words{std::string(*text), {std::move(styled)}, placement, position, std::move(id)});
        }
    }

    // Goes through the children twice. The first pass joins the display text, whose resolved style
    // the second pass needs as the base for other-dynamics. Unknown names are left out of the text
    // and reported only in the second pass, so each is noted once. If no mark survives, no
    // component is added.
    void read_dynamics(XmlNode child, std::vector<score::DirectionComponent>& components) {
        auto placement = parse_above_below_attribute(child, "placement", location_, notes_);
        if (!placement) {
            placement = placement_;
        }
        std::string display;
        for (XmlNode mark : child.elements()) {
            if (mark.name() == "other-dynamics") {
                display += mark.text().value_or("");
            } else if (is_standard_dynamic(mark.name())) {
                display += mark.name();
            }
        }
        direction::Dynamics dynamics;
        dynamics.text = parse_styled_text(child, std::move(display), notation::TextRole::Dynamics, defaults_.word_font,
                                          placement, context("dynamics"), notes_);
        for (XmlNode mark : child.elements()) {
            if (mark.name() == "other-dynamics") {
                auto text = mark.text();
                if (!text || text->empty()) {
                    continue;
                }
                std::string other_context = context("other-dynamics");
                auto authored = parse_text_style_attributes(mark, other_context, notes_);
                // An other-dynamics mark starts from the style of the whole dynamics element, and
                // its own attributes are resolved against that. The placement is filled in only if
                // the inherited style has none.
                notation::TextStyle inherited = dynamics.text.style.effective;
                if (!inherited.placement) {
                    inherited.placement = placement;
                }
                notation::StyledText styled;
                styled.style = resolve_text_style(std::move(authored), inherited, *text, other_context, notes_);
                styled.text = std::string(*text);
                styled.role = notation::TextRole::Dynamics;
                dynamics.marks.emplace_back(score::dynamic::Other{std::move(styled)});
            } else if (is_standard_dynamic(mark.name())) {
                dynamics.marks.emplace_back(score::dynamic::Standard{std::string(mark.name())});
            } else {
                notes_.skipped(location_, "dynamic " + std::string(mark.name()));
            }
        }
        if (dynamics.marks.empty()) {
            return;
        }
        dynamics.placement = placement;
        dynamics.position = read_position(child, location_, notes_);
        dynamics.id = attribute_copy(child, "id");
        components.emplace_back(std::move(dynamics));
    }

    // The type is required: an unknown or missing one is reported and drops the wedge. An unknown
    // niente value is only reported, and the wedge is kept with its default.
    void read_wedge(XmlNode child, std::vector<score::DirectionComponent>& components) {
        std::string_view type = child.attribute("type").value_or("");
        direction::Wedge wedge;
        if (type == "crescendo") {
            wedge.wedge_type = score::WedgeType::Crescendo;
        } else if (type == "diminuendo") {
            wedge.wedge_type = score::WedgeType::Diminuendo;
        } else if (type == "stop") {
            wedge.wedge_type = score::WedgeType::Stop;
        } else if (type == "continue") {
            wedge.wedge_type = score::WedgeType::Continue;
        } else {
            notes_.skipped(location_, "wedge type " + quote(type));
            return;
        }
        if (auto niente = child.attribute("niente")) {
            if (*niente == "yes") {
                wedge.niente = true;
            } else if (*niente != "no") {
                notes_.skipped(location_, "wedge niente " + quote(*niente));
            }
        }
        wedge.number = small_number_attribute(child, "number");
        wedge.placement = silent_placement(child);
        if (!wedge.placement) {
            wedge.placement = placement_;
        }
        wedge.spread = tenths_attr(child, "spread", false, location_, notes_);
        wedge.line = parse_line_style(child, notation::LineType::Solid, location_, notes_);
        wedge.position = read_position(child, location_, notes_);
        wedge.id = attribute_copy(child, "id");
        components.emplace_back(std::move(wedge));
    }

    // Reads a pedal mark, keeping both what was written and what it means: the fields ending in
    // _attr stay empty for an absent attribute, while line and sign hold the resolved values.
    void read_pedal(XmlNode child, std::vector<score::DirectionComponent>& components) {
        constexpr std::array<std::pair<std::string_view, score::PedalType>, 7> types{{
            {"start", score::PedalType::Start},
            {"stop", score::PedalType::Stop},
            {"change", score::PedalType::Change},
            {"continue", score::PedalType::Continue},
            {"discontinue", score::PedalType::Discontinue},
            {"resume", score::PedalType::Resume},
            {"sostenuto", score::PedalType::Sostenuto},
        }};
        std::string_view type = child.attribute("type").value_or("");
        std::optional<score::PedalType> pedal_type;
        for (auto [name, value] : types) {
            if (name == type) {
                pedal_type = value;
            }
        }
        if (!pedal_type) {
            notes_.skipped(location_, "pedal type " + quote(type));
            return;
        }
        direction::Pedal pedal;
        pedal.pedal_type = *pedal_type;
        pedal.line_attr = parse_yes_no_attribute(child, "line", location_, notes_);
        pedal.sign_attr = parse_yes_no_attribute(child, "sign", location_, notes_);
        pedal.abbreviated_attr = parse_yes_no_attribute(child, "abbreviated", location_, notes_);
        // Without a line attribute there is no line, and without a sign attribute the sign is the
        // opposite of the line. With neither given, the sign is shown alone; line="yes" alone
        // gives only the line; both set to yes give both.
        pedal.line = pedal.line_attr.value_or(false);
        pedal.sign = pedal.sign_attr.value_or(!pedal.line);
        // The abbreviated form is accepted only where a sign is shown and the type is start or
        // sostenuto. Elsewhere a "yes" is reported, and the pedal is kept without it.
        if (pedal.abbreviated_attr == true) {
            if (pedal.sign && (*pedal_type == score::PedalType::Start || *pedal_type == score::PedalType::Sostenuto)) {
                pedal.abbreviated = true;
            } else {
                notes_.skipped(location_, "pedal abbreviated ignored for " + std::string(pedal_type_name(*pedal_type)));
            }
        }
        pedal.number = parse_number_level(child, location_, notes_);
        // A placement on the pedal element is reported and not used; the pedal takes the one of
        // its direction.
        if (auto placement = child.attribute("placement")) {
            notes_.skipped(location_, "pedal placement " + quote(*placement));
        }
        pedal.placement = placement_;
        pedal.position = read_position(child, location_, notes_);
        pedal.color = parse_optional_color(child, location_, notes_);
        pedal.id = attribute_copy(child, "id");
        components.emplace_back(std::move(pedal));
    }

    // Reads dashes, brackets and octave shifts, which share phase, line style, number and
    // placement and differ in their kind. The phase is settled first, so an unknown type drops the
    // line before anything else about it is read or reported.
    void read_line(XmlNode child, std::vector<score::DirectionComponent>& components) {
        std::string_view name = child.name();
        std::string_view type = child.attribute("type").value_or("");
        direction::Line line;
        // An octave shift opens with "up" or "down" in place of "start", so these also begin a
        // line; the direction itself is picked up further below.
        if (type == "start" || type == "up" || type == "down") {
            line.phase = notation::SpannerPhase::Start;
        } else if (type == "stop") {
            line.phase = notation::SpannerPhase::Stop;
        } else if (type == "continue") {
            line.phase = notation::SpannerPhase::Continue;
        } else {
            notes_.skipped(location_, std::string(name) + " type " + quote(type));
            return;
        }
        if (name == "dashes") {
            line.kind = score::line_kind::Dashes{};
        } else if (name == "bracket") {
            score::line_kind::Bracket bracket;
            if (auto end = child.attribute("line-end")) {
                constexpr std::array<std::pair<std::string_view, score::LineEnd>, 5> ends{{
                    {"none", score::LineEnd::None},
                    {"up", score::LineEnd::Up},
                    {"down", score::LineEnd::Down},
                    {"both", score::LineEnd::Both},
                    {"arrow", score::LineEnd::Arrow},
                }};
                bool known = false;
                for (auto [text, value] : ends) {
                    if (text == *end) {
                        bracket.line_end = value;
                        known = true;
                    }
                }
                // An unknown line-end costs only that detail: the bracket keeps its default end
                // and is still added.
                if (!known) {
                    notes_.skipped(location_, "bracket line-end " + quote(*end));
                }
            }
            bracket.end_length = tenths_attr(child, "end-length", false, location_, notes_);
            line.kind = bracket;
        } else {
            score::line_kind::OctaveShift shift;
            // Only "up" and "down" set a direction, so a "stop" or "continue" leaves the default
            // of the shift in place.
            if (type == "up") {
                shift.direction = score::OctaveShiftDirection::Up;
            } else if (type == "down") {
                shift.direction = score::OctaveShiftDirection::Down;
            }
            if (auto size = child.attribute("size")) {
                auto value = parse_integer<std::uint8_t>(*size);
                // Sizes other than 8, 15 and 22 are reported, and the shift keeps its default
                // size.
                if (value && (*value == 8 || *value == 15 || *value == 22)) {
                    shift.size = *value;
                } else {
                    notes_.skipped(location_, "octave-shift size " + quote(*size));
                }
            }
            line.kind = shift;
        }
        line.line = parse_line_style(child, notation::LineType::Solid, location_, notes_);
        // Dashes and octave shifts are dashed unless the element has a line-type attribute, while
        // brackets keep the solid default. This must come after parse_line_style, whose result
        // would otherwise overwrite it.
        if (name != "bracket" && !child.attribute("line-type")) {
            line.line.line_type = notation::LineType::Dashed;
        }
        line.number = parse_number_level(child, location_, notes_);
        line.placement = parse_above_below_attribute(child, "placement", location_, notes_);
        if (!line.placement) {
            line.placement = placement_;
        }
        line.position = read_position(child, location_, notes_);
        line.color = parse_optional_color(child, location_, notes_);
        line.id = attribute_copy(child, "id");
        components.emplace_back(std::move(line));
    }

    /// The exact quarters per minute of the first per-minute metronome whose text is a positive decimal.
    std::optional<Ratio> metronome_tempo(const std::vector<score::DirectionComponent>& components) const {
        for (const auto& component : components) {
            const auto* metronome = std::get_if<direction::Metronome>(&component);
            if (!metronome) {
                continue;
            }
            const auto* per_minute = std::get_if<score::metronome::PerMinute>(&metronome->mark.content);
            if (!per_minute) {
                continue;
            }
            auto value = decimal_ratio(trim(metronome->mark.display.text));
            if (!value || *value <= Ratio{}) {
                continue;
            }
            // The beat may consist of several units, whose lengths are added before the rate is
            // applied. A quarter plus an eighth is 1 + 1/2 = 3/2 quarters, so a marking of 80
            // gives 80 * 3/2 = 120 quarters a minute, kept exact as a ratio.
            Ratio beat;
            for (const auto& unit : per_minute->beat) {
                beat = beat + quarters_of(unit);
            }
            return *value * beat;
        }
        return std::nullopt;
    }

    std::string_view part_;
    std::string_view measure_;
    std::string location_;
    PartState& state_;
    const TextDefaults& defaults_;
    ReaderNotes& notes_;
    std::uint8_t staff_ = 1;
    std::uint8_t voice_ = 1;
    // The direction's own placement, used by components that have none. Empty when the element
    // gives none and for a note's dynamics.
    std::optional<Placement> placement_;
    // The tempo of the last metronome read that has a numeric rate, held back until append_tempo
    // knows whether a sound tempo takes its place.
    std::optional<score::event::Tempo> metronome_candidate_;
};

}  // namespace

bool is_standard_dynamic(std::string_view name) {
    for (std::string_view dynamic : standard_dynamics) {
        if (dynamic == name) {
            return true;
        }
    }
    return false;
}

// Appends the events of one direction to those already in the vector. A fresh reader is made for
// each call, so no lane, placement or tempo leaks from one direction into the next.
void parse_direction(XmlNode element, std::string_view part, std::string_view measure,
                     std::vector<score::Event>& events, const DirectionTiming& timing, PartState& state,
                     const TextDefaults& defaults, ReaderNotes& notes) {
    DirectionReader reader(part, measure, "direction", state, defaults, notes);
    reader.read(element, events, timing);
}

// Does the same for dynamics on a note, with "note" in the locations of its reader notes and the
// lane supplied by the caller.
void parse_note_dynamics(XmlNode dynamics, std::string_view part, std::string_view measure, const NoteLane& lane,
                         std::vector<score::Event>& events, PartState& state, const TextDefaults& defaults,
                         ReaderNotes& notes) {
    DirectionReader reader(part, measure, "note", state, defaults, notes);
    reader.read_note_dynamics(dynamics, lane, events);
}

}  // namespace stavel_musicxml::parser
