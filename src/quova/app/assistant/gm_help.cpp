/*
 * Turns General MIDI facts into plain text for an assistant, by two separate paths. The help topic
 * is fixed: a guidance string followed by a table generated from the family names and the program
 * names, built on the first call and shared after that. The per-request block is built anew from a
 * compile result, whose playback lanes each become one line under a fixed header. Both paths look
 * names up by the same 0-based program number, so the numbers in the two texts agree.
 */
#include "quova/app/assistant/gm_help.h"

#include <array>
#include <string_view>

#include "quova/source/general_midi_names.h"
#include "quova/source/part_extract.h"

namespace quova_app_assistant {

namespace {

// Sixteen families of eight make the 128 programs, so the family index times this value is the
// family's first program number.
constexpr std::size_t kProgramsPerFamily = 8;
// The position in this array is the family's number, so the order must not change: "Pipe" at index
// 9 heads programs 72 to 79.
constexpr std::array<std::string_view, 16> kFamilies = {
    "Piano",         "Chromatic percussion",
    "Organ",         "Guitar",
    "Bass",          "Strings",
    "Ensemble",      "Brass",
    "Reed",          "Pipe",
    "Synth lead",    "Synth pad",
    "Synth effects", "Ethnic",
    "Percussive",    "Sound effects",
};

// The text ends with the heading of the program table, so the generated rows must follow it
// directly.
constexpr std::string_view kGuidance =
    "# gm (host) — General MIDI instrument per part\n"
    "\n"
    "A part's built-in sound is its General MIDI program, declared in the ABC source under the part's `V:` header "
    "line:\n"
    "  V:Fl name=\"Flute\"\n"
    "  %%MIDI program 73\n"
    "\n"
    "- Numbers are 0-BASED, 0-127, exactly as in the table below (73 = Flute). Never write the 1-based MusicXML "
    "number.\n"
    "- The directive applies to the most recently declared bare `V:` line; inline `[V:id]` markers do not change "
    "that. Put it on the line right after the part's `V:` header.\n"
    "- Two-number form `%%MIDI program <channel> <program>`: to change the instrument, change only the second "
    "number and keep the channel as written.\n"
    "- A `%%orvik-musicxml-instrument ... program=<n>` line on the voice uses the same 0-based number and overrides "
    "`%%MIDI program`: when a part has one, change its `program=` and set its `name=\"...\"` to the GM name.\n"
    "- A keyboard part with several voices (e.g. `{RH LH}`): give every voice of that part the same program.\n"
    "- To change an instrument, edit the existing program number; add a new `%%MIDI program` line only when the "
    "part declares none.\n"
    "- Drum kits are not programs: General MIDI percussion is channel 10. Vovidar must never switch a part between "
    "drums and a pitched instrument; tell the user to use the track's instrument picker, and do not claim the "
    "change was made.\n"
    "\n"
    "Rules: only when the user explicitly asks, only for the parts they name. When changing a part's instrument, "
    "keep its `V:` id and its place in `%%score`, and update its display name (`name=`/`snm=`) to the new "
    "instrument unless the user says otherwise. Adding or removing parts on request is ordinary score editing.\n"
    "\n"
    "MIDI channel per part (score content, exported with the MusicXML):\n"
    "  V:Fl name=\"Flute\"\n"
    "  %%MIDI program 73\n"
    "  %%MIDI channel 5\n"
    "- Channels are 1-16. Change one only when the user explicitly asks, and only for the parts they name.\n"
    "- Rewrite every place the part declares it: the `%%MIDI channel <n>` line, the FIRST number of `%%MIDI program "
    "<channel> <program>`, and a `%%orvik-musicxml-instrument` carrier's `channel=` (the carrier wins in the "
    "export). Add a `%%MIDI channel <n>` line under the `V:` header only when the part declares no channel "
    "anywhere.\n"
    "- Channel 10 is percussion: never move a pitched part to it or a drum part off it.\n"
    "- Keep one channel per part unless the user asks to share one; the parts list in the request shows each "
    "part's current channel.\n"
    "- A score channel is not plug-in wiring: it never moves a part inside a bank.\n"
    "\n"
    "Never add or change `%%MIDI control`, bank selects, plug-ins (VST3/AU), banks, or plug-in MIDI routing — that "
    "is Quova's software setup, set in the track's instrument picker.\n"
    "\n"
    "Programs (0-based):\n";

// Writes one row per family, with its eight numbered names parted by semicolons.
std::string make_topic() {
    std::string text(kGuidance);
    for (std::size_t family = 0; family < kFamilies.size(); ++family) {
        text += kFamilies[family];
        text += ':';
        for (std::size_t i = 0; i < kProgramsPerFamily; ++i) {
            // Family 9 and i = 1 give 9 * 8 + 1 = 73, the number the guidance uses for the flute.
            const auto program = static_cast<std::uint32_t>(family * kProgramsPerFamily + i);
            text += ' ' + std::to_string(program) + ' ';
            text += quova_source::general_midi::program_name(program);
            if (i + 1 < kProgramsPerFamily) {
                text += ';';
            }
        }
        text += '\n';
    }
    return text;
}

// There is no line break at the end, because each lane's line is added with one in front.
constexpr std::string_view kPartProgramsHeader =
    "Part instruments at the start of this turn (read-only, from the source; 0-based General MIDI programs, 1-based "
    "score MIDI channels; your own edits are not reflected here):";

// Describes one lane as a list item: voice ids joined by " + ", the quoted name, then the sound.
std::string lane_line(const quova_source::part_extract::LaneProgram& lane) {
    std::string line = "- ";
    for (std::size_t i = 0; i < lane.voice_ids.size(); ++i) {
        if (i != 0) {
            line += " + ";
        }
        line += lane.voice_ids[i];
    }
    line += " \"" + lane.name + "\": ";
    // A percussion lane returns here, so a program or channel it may carry is not printed.
    if (lane.percussion) {
        return line + "percussion (channel 10)";
    }
    // The test is for presence, not for the value: program 0 is a valid program and is printed as
    // such.
    if (lane.program) {
        line += "program " + std::to_string(*lane.program) + ' ' +
                std::string(quova_source::general_midi::program_name(*lane.program));
    } else {
        line += "no program declared";
    }
    line += lane.channel ? ", channel " + std::to_string(*lane.channel) : std::string(", no channel declared");
    return line;
}

}  // namespace

// A null pointer is accepted and gives no block, just like a compile without a compiled score.
std::optional<std::string> part_programs_block(const quova_source::model::SourceCompileResult* compile) {
    const auto* compiled = compile ? compile->compiled() : nullptr;
    if (!compiled) {
        return std::nullopt;
    }
    const auto lanes = quova_source::part_extract::lane_programs(*compiled);
    // Without this check the block would be a header with nothing under it.
    if (lanes.empty()) {
        return std::nullopt;
    }
    std::string block(kPartProgramsHeader);
    for (const auto& lane : lanes) {
        block += '\n' + lane_line(lane);
    }
    return block;
}

const std::string& gm_help_topic() {
    // Initialised once, even when first calls coincide; the returned reference stays valid until
    // the program's static objects are destroyed.
    static const std::string topic = make_topic();
    return topic;
}

}  // namespace quova_app_assistant
