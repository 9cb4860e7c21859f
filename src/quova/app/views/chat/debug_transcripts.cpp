#include "quova/app/views/chat/debug_transcripts.h"

#include <cstdlib>
#include <iterator>
#include <string_view>

#include "quova/app/views/chat/attachments.h"

namespace quova_app_views_chat {

namespace {

// Long enough that the reply runs far below the pane's first screen.
constexpr std::string_view kFormBullets[] = {
    "Bar 1: the voice enters *mp* on B over the piano's *p* arpeggio on G; the bass states G and D.",
    "Bar 2: E minor; the line climbs E–G–B to the high d on \"har-bour\", the first goal of the phrase.",
    "Bar 3: C major; c–e–d–c holds the height before the line falls to G.",
    "Bar 4: D major and a half cadence: the tied A on \"you\" waits for the answer.",
    "Bar 5: G over B, then E minor; the right hand thins to a rest and three notes twice a bar.",
    "Bar 6: A minor to D, the first falling fifths of the answer.",
    "Bar 7: C to D seventh under the crescendo of \"the long road\".",
    "Bar 8: the perfect cadence on G, with the piano rising B–c–d into the coda.",
    "Bar 9: the piano alone, *mf*: C minor borrowed from G minor darkens the last dominant.",
    "Bar 10: the G chord, *pp*, under a fermata on both staves.",
    "Voice: a ninth, from D to e, set syllable by syllable.",
    "Piano, right hand: slurred eighth-note arpeggios that pass through the melody's chord tones.",
    "Piano, left hand: a root and a fifth in every bar, half notes, the harmony's floor.",
    "Staves: `%%score V {Piano#RH | Piano#LH}` gives the voice its own staff and the piano a brace.",
};

}  // namespace

std::string debug_chat_reply() {
    std::string text =
        "## Analysis of “The Lantern Keeper”\n\n"
        "Overview: a song for voice and piano in G major, 4/4 at ♩ = 84: two four-bar phrases for the voice and a "
        "two-bar coda for the piano alone.\n\n"
        "### Form & Layout\n";
    for (std::string_view bullet : kFormBullets) {
        text += "- ";
        text += bullet;
        text += "\n";
    }
    text +=
        "\n### Key & Harmony\n\n"
        "The first phrase goes the oldest way to the dominant, I–vi–IV–V, and stops on it; the second answers with "
        "falling fifths and closes on the tonic. Only the coda leaves the key for a bar, so that the last G major "
        "chord sounds like a lamp lit at the end of THE-LAST-SENTENCE-SENTINEL.";
    return text;
}

quova_llm::teacher::TeacherResponse debug_teacher_response() {
    using quova_llm::teacher::TeacherAction;
    using quova_llm::teacher::TeacherObservation;
    quova_llm::teacher::TeacherResponse r;
    r.summary = "Reviewed the current draft; three things worth a look.";
    r.observations = {
        TeacherObservation{"warning",
                           "Parallel fifths between Piano (R) and Flute. Voices move in the same direction with "
                           "perfect intervals.",
                           {"harmony", "voice independence"},
                           "M. 6-8"},
        TeacherObservation{"suggestion",
                           "Large leap (m7) in Flute could be smoothed. Stepwise motion keeps the line more connected.",
                           {"voice leading"},
                           "M. 8"},
        TeacherObservation{"info",
                           "Strings stay at p. Consider a gentle swell — a gradual build supports the phrase shape.",
                           {"dynamics", "phrasing"},
                           "M. 6-10"},
    };
    r.actions = {
        TeacherAction{"Smooth Flute line in M. 8", "Change C#5 to B4 for stepwise motion.", "M. 8"},
        TeacherAction{"Resolve parallel fifths", "Lower Flute to A4 or raise Piano (R) to F#5.", "M. 6"},
    };
    return r;
}

std::optional<unsigned> store_demo_scene() {
    static constexpr std::string_view kScenes[] = {"store", "store-harmony", "store-review"};
    const char* value = std::getenv("QUOVA_DEBUG_CHAT");
    if (!value) {
        return std::nullopt;
    }
    for (unsigned i = 0; i < std::size(kScenes); ++i) {
        if (kScenes[i] == value) {
            return i;
        }
    }
    return std::nullopt;
}

void seed_debug_chat(quova_app_assistant::VovidarState& state) {
    state.apply_event(quova_app_assistant::event::UserPrompt{"Analyze this piece"});
    state.apply_event(quova_app_assistant::event::AssistantText{debug_chat_reply()});
}

void debug_seed_transcript(quova_app_assistant::VovidarState& state) {
    namespace vov = quova_app_assistant;
    namespace chat = quova_llm::chat;
    auto png = debug_image_png();
    if (!png) {
        return;
    }
    auto prepared = vov::images::prepare_image(*png);
    if (!prepared) {
        return;
    }
    const auto fold = [&](chat::ChatEvent e) { state.apply_event(vov::event::Backend{std::move(e)}); };
    state.apply_event(vov::event::UserPrompt{"What cadence closes this phrase, and who wrote about it?"});
    state.apply_event(vov::event::Images{std::make_shared<const std::vector<vov::SentImage>>(
        std::vector<vov::SentImage>{{prepared->media_type, prepared->data, prepared->id}})});
    fold(chat::event::Started{"claude-sonnet-5"});
    fold(chat::event::ToolCallStarted{"srvtoolu_debug", "web_search"});
    fold(chat::event::ToolResult{"srvtoolu_debug", "web_search", R"({"query":"plagal cadence history","results":5})",
                                 true});
    fold(chat::event::TextDelta{
        "The phrase closes with a **plagal cadence** (IV–I), the *Amen* cadence of hymn endings. "
        "Its theory was set out in Rameau's eighteenth-century *Treatise on Harmony*, which named the "
        "cadences after the fundamental bass."});
    fold(chat::event::Sources{
        {{"https://en.wikipedia.org/wiki/Cadence", "Cadence - Wikipedia"},
         {"https://en.wikipedia.org/wiki/Treatise_on_Harmony", "Treatise on Harmony - Wikipedia"}}});
    fold(chat::event::Finished{1, chat::StopReason::Completed});
}

}  // namespace quova_app_views_chat
