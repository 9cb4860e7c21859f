/*
 * Picks the instrument for each part and prepares the stem of a single part.
 * resolve_stem_vst_routing places the assigned instruments first, then gives the built-in piano to
 * piano parts still empty. Those are found by scanning the raw part-list text with
 * extract_tag_text, not by parsing the XML. framed_stem_events and part_stem_for_render do not use
 * the routing: one times a stem's events in frames, the other makes the stem of one part.
 */
#include "quova/app/playback/stem_routing.h"

#include <cmath>

#include <cstdlib>

#include "quova/app/support/config_paths.h"
#include "quova/audio/external_instrument.h"
#include "quova/audio/tempo.h"
#include "quova/audio/vst3_render.h"

namespace quova_app_playback {

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n";

// A character that may follow a tag name. Testing for it keeps a search for "part-name" from
// stopping at "<part-name-display>".
bool ends_tag_name(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

std::string_view trimmed(std::string_view text) {
    std::size_t first = text.find_first_not_of(kWhiteSpace);
    // Blank text has no first character to keep, and substr would throw on npos.
    if (first == std::string_view::npos) {
        return {};
    }
    std::size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

// Changes only A to Z, so the bytes of UTF-8 letters outside ASCII pass through as they are and
// the locale plays no part.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

/// Per `<score-part>` of the part list, in order, whether its name or instrument name speaks of a piano.
std::vector<bool> piano_parts(std::string_view musicxml) {
    std::vector<bool> pianos;
    std::size_t list = musicxml.find("<part-list");
    if (list == std::string_view::npos) {
        return pianos;
    }
    std::size_t end = musicxml.find("</part-list>", list);
    // Without a closed part list the result is empty, and the caller then treats no part as a
    // piano.
    if (end == std::string_view::npos) {
        return pianos;
    }
    constexpr std::string_view kScorePart = "<score-part";
    std::string_view inside = musicxml.substr(list, end - list);
    std::size_t at = inside.find(kScorePart);
    while (at != std::string_view::npos) {
        // A piece runs from one opening tag to the next, or to the end of the list, so the names
        // found in it belong to one part. The closing tag has a slash after its bracket and does
        // not match.
        std::size_t next = inside.find(kScorePart, at + kScorePart.size());
        std::string piece = ascii_lower(inside.substr(at + kScorePart.size(), next == std::string_view::npos
                                                                                  ? std::string_view::npos
                                                                                  : next - at - kScorePart.size()));
        bool piano = false;
        for (std::string_view tag : {"part-name", "instrument-name"}) {
            // The name has only to contain the word: "Grand PIANO" has been lowered to "grand
            // piano" and matches. Either of the two tags is enough.
            if (auto text = extract_tag_text(piece, tag); text && text->find("piano") != std::string::npos) {
                piano = true;
            }
        }
        // A part that is no piano gets its false entry as well, since the caller uses the index as
        // the part number.
        pianos.push_back(piano);
        at = next;
    }
    return pianos;
}

/// The built-in piano's target, when its bundle is complete in `folder`.
std::optional<PartRenderTarget> default_piano(const std::filesystem::path& folder) {
    namespace external = quova_audio::external_instrument;
    external::ExternalInstrumentBundle bundle = external::default_free_vst_bundle();
    // An incomplete bundle gives no target, which leaves the piano parts to the SoundFont.
    if (!external::validate_local_assets(bundle, folder).complete) {
        return std::nullopt;
    }
    for (const external::SampleLibrary& library : bundle.libraries) {
        if (library.role != external::LibraryRole::Piano) {
            continue;
        }
        // The plug-in state is built from the bytes of this full path, without a terminating zero.
        std::string sfz = (folder / library.path).native();
        PartRenderTarget target;
        target.plugin_path = folder / bundle.plugin_path;
        target.state =
            external::sfizz_state_blob(std::span(reinterpret_cast<const std::uint8_t*>(sfz.data()), sfz.size()));
        target.default_instrument = true;
        // The first library with the piano role wins; later ones are not looked at.
        return target;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> vst_bundle_folder() {
    // A set variable wins over the settings folder. Whether the bundle in it is complete is
    // checked later, in default_piano.
    if (const char* set = std::getenv("QUOVA_VST_BUNDLE"); set != nullptr) {
        return std::filesystem::path(set);
    }
    return quova_app_support::config_paths::quova_config_file("vst-bundle");
}

std::optional<StemVstRouting> resolve_stem_vst_routing(
    std::string_view musicxml, TempoContext tempo,
    std::span<const std::optional<quova_app_racks::PartInstrument>> assigned,
    std::span<const std::optional<quova_audio::shared_pcm::SharedPcm>> frozen, std::size_t part_count) {
    std::optional<std::filesystem::path> folder = vst_bundle_folder();
    if (!folder) {
        return std::nullopt;
    }
    StemVstRouting routing;
    // One empty slot a part. Both loops below stop at part_count, so a longer assigned list or
    // part list cannot index past the end.
    routing.targets.resize(part_count);
    bool any = false;
    for (std::size_t part = 0; part < part_count && part < assigned.size(); ++part) {
        if (!assigned[part]) {
            continue;
        }
        const quova_app_racks::PartInstrument& instrument = *assigned[part];
        PartRenderTarget target;
        target.plugin_path = instrument.path;
        target.class_id = instrument.uid;
        auto state = instrument.state.bytes();
        target.state.assign(state.begin(), state.end());
        target.component = instrument.component;
        // The frozen list may be shorter than the parts. Frozen audio is taken only with an
        // assignment, as a part without one has already been skipped.
        if (part < frozen.size() && frozen[part]) {
            target.frozen_pcm = frozen[part];
        }
        target.assigned = true;
        target.plays_live = !target.frozen_pcm;
        routing.targets[part] = std::move(target);
        any = true;
    }
    std::vector<bool> pianos = piano_parts(musicxml);
    std::optional<std::optional<PartRenderTarget>> piano;  // looked up once, at the first piano part
    for (std::size_t part = 0; part < pianos.size() && part < part_count; ++part) {
        // An assigned instrument keeps its slot even when the part is named as a piano.
        if (!pianos[part] || routing.targets[part]) {
            continue;
        }
        // Outer empty means not looked up yet; outer set with inner empty means looked up and not
        // available. A failed lookup is therefore not repeated for the next piano part.
        if (!piano) {
            piano = default_piano(*folder);
        }
        if (*piano) {
            // Copied, not moved, because later piano parts take the same target.
            routing.targets[part] = **piano;
            any = true;
        }
    }
    if (!any) {
        return std::nullopt;
    }
    routing.tempo = std::move(tempo);
    return routing;
}

std::optional<std::string> extract_tag_text(std::string_view text, std::string_view tag) {
    const std::string open = "<" + std::string(tag);
    std::size_t search = 0;
    std::size_t start = std::string_view::npos;
    while (true) {
        std::size_t at = text.find(open, search);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        std::size_t after = at + open.size();
        // The prefix alone is not enough. For the tag "part-name", "<part-name-display>" continues
        // with '-', so the search resumes after it, while "<part-name>" or "<part-name id=" is
        // accepted.
        if (after < text.size() && ends_tag_name(text[after])) {
            start = at;
            break;
        }
        search = after;
    }
    // Skips the attributes: the text starts after the bracket that ends the opening tag.
    std::size_t close_angle = text.find('>', start);
    if (close_angle == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string close = "</" + std::string(tag) + ">";
    std::size_t end = text.find(close, close_angle + 1);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    // "<part-name> Piano </part-name>" gives "Piano".
    return std::string(trimmed(text.substr(close_angle + 1, end - close_angle - 1)));
}

base::Result<FramedStem, std::string> framed_stem_events(std::span<const std::uint8_t> stem,
                                                         std::uint32_t sample_rate) {
    auto decoded = quova_audio::vst3_render::smf_to_events(stem);
    if (!decoded) {
        return base::fail(decoded.error().message());
    }
    std::vector<quova_audio::realtime_events::TimedEvent> timed;
    timed.reserve(decoded->events.size());
    for (const auto& e : decoded->events) {
        timed.push_back({e.event, e.seconds, e.beat});
    }
    FramedStem framed;
    framed.events = quova_audio::realtime_events::FramedPartEvents::from_timed(timed, sample_rate);
    // The length comes from the decoded end time, not from the last event: 2.5 s at 48000 Hz is
    // 120000 frames.
    framed.frames = quova_audio::tempo::frames_from_float(decoded->end_seconds * static_cast<double>(sample_rate));
    return framed;
}

std::optional<std::pair<std::vector<std::uint8_t>, TempoContext>> part_stem_for_render(std::string_view musicxml,
                                                                                       const Humanization& humanization,
                                                                                       std::size_t part) {
    auto midis = prepare_stem_midis(musicxml, humanization);
    if (!midis) {
        return std::nullopt;
    }
    // Copied before the next line moves the whole structure into playing_stems.
    TempoContext tempo = midis->tempo;
    auto stems = playing_stems(std::move(*midis));
    // When fewer than two parts sound, the list holds just the whole performance, so part 0 gets
    // that and part 1 gets nothing.
    if (part >= stems.size()) {
        return std::nullopt;
    }
    return std::pair{std::move(stems[part]), std::move(tempo)};
}

}  // namespace quova_app_playback
