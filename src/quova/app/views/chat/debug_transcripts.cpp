/*
 * Supplies fixed demonstration content for the assistant pane. Two functions build a long markdown
 * reply and a structured review in memory, and one maps an environment variable to a scene number.
 * The two seeding functions write a conversation by passing events to the given state one at a
 * time, so the order of those calls is the order of the turn. The longer one needs an image that
 * can be both made and prepared before it folds anything.
 */
#include "quova/app/views/chat/debug_transcripts.h"

#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "quova/app/views/chat/attachments.h"

namespace quova_app_views_chat {

namespace {

// Bullets enough that the reply runs far below the pane's first screen.
constexpr std::size_t kFormBulletCount = 14;

}  // namespace

std::string debug_chat_reply() {
    std::string text =
        "## Analysis of \u201cApr\u00e8s un r\u00eave\u201d by Gabriel Faur\u00e9\n\n"
        "Overview: a song for voice and piano, set in ABC with a bilingual underlay (the French words and an English "
        "singing translation under the same notes) and an accompaniment spread across three staves: the piano's two "
        "hands and a cue line above the voice.\n\n"
        "### Form & Layout\n";
    // The bullets are numbered 0 to 13, so a row that is missing or drawn twice can be told from
    // its neighbours.
    for (std::size_t i = 0; i < kFormBulletCount; ++i) {
        // The text passes through no format string, so both percent signs reach the reply, as an
        // ABC directive is written.
        text += "- `%%score (P1 P1#2)` bullet " + std::to_string(i) +
                ": groups the Voice with a cue line in one bracket, and the Piano in a brace with an auxiliary treble "
                "line that doubles with extra triplets and arpeggios.\n";
    }
    text +=
        "\n### Key & Harmony\n\n"
        "The key signature reads K:Eb, three flats, but the song lives in C minor: the leading note B natural is "
        "written as an accidental in almost every bar, and the E flat major of the signature only passes by on the "
        "way to the relative minor's dominant. Read the signature as C minor's, not as a modulation, and the "
        "accidentals fall into place up to THE-LAST-SENTENCE-SENTINEL.";
    return text;
}

quova_llm::teacher::TeacherResponse debug_teacher_response() {
    using quova_llm::teacher::TeacherAction;
    using quova_llm::teacher::TeacherObservation;
    quova_llm::teacher::TeacherResponse r;
    r.summary = "Reviewed the current draft; three things worth a look.";
    // The entries differ in shape as well as in kind: one or two tags, and a single measure or a
    // range, so the cards are seen with each.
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
    // These answer the first two observations in reverse order, the leap in M. 8 and then the
    // fifths that begin in M. 6; the "info" entry has no action.
    r.actions = {
        TeacherAction{"Smooth Flute line in M. 8", "Change C#5 to B4 for stepwise motion.", "M. 8"},
        TeacherAction{"Resolve parallel fifths", "Lower Flute to A4 or raise Piano (R) to F#5.", "M. 6"},
    };
    return r;
}

// The result is the name's position in kScenes, so reordering the array changes what each number
// selects. The comparison is exact and case-sensitive: "store-review" gives 2, while "Store" or an
// empty value gives none.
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

// The whole answer goes in as one AssistantText event, without the Started, TextDelta and Finished
// steps that debug_seed_transcript folds.
void seed_debug_chat(quova_app_assistant::VovidarState& state) {
    state.apply_event(quova_app_assistant::event::UserPrompt{"Analyze this piece"});
    state.apply_event(quova_app_assistant::event::AssistantText{debug_chat_reply()});
}

void debug_seed_transcript(quova_app_assistant::VovidarState& state) {
    namespace vov = quova_app_assistant;
    namespace chat = quova_llm::chat;
    // The image is made and prepared before the first event, so a failure in either step leaves
    // the state untouched instead of holding a question without its picture.
    auto png = debug_image_png();
    if (!png) {
        return;
    }
    auto prepared = vov::images::prepare_image(*png);
    if (!prepared) {
        return;
    }
    // Chat events have to be wrapped in a Backend event before the state takes them; the user's
    // prompt and images below are folded directly.
    const auto fold = [&](chat::ChatEvent e) { state.apply_event(vov::event::Backend{std::move(e)}); };
    state.apply_event(vov::event::UserPrompt{"What cadence closes this phrase, and who wrote about it?"});
    // Follows the prompt it belongs to and carries the prepared image's media type, data and id,
    // not the raw PNG bytes.
    state.apply_event(vov::event::Images{std::make_shared<const std::vector<vov::SentImage>>(
        std::vector<vov::SentImage>{{prepared->media_type, prepared->data, prepared->id}})});
    fold(chat::event::Started{"claude-sonnet-5"});
    // The start and the result below carry the same id and tool name, so both describe one call;
    // changing either means changing both.
    fold(chat::event::ToolCallStarted{"srvtoolu_debug", "web_search"});
    fold(chat::event::ToolResult{"srvtoolu_debug", "web_search", R"({"query":"plagal cadence history","results":5})",
                                 true});
    fold(chat::event::TextDelta{
        "The phrase closes with a **plagal cadence** (IV–I), the *Amen* cadence of hymn endings. "
        "Its theory was set out in Rameau's eighteenth-century *Treatise on Harmony*, which named the "
        "cadences after the fundamental bass."});
    // The two sources are listed here on their own and are not derived from the search result
    // above, which reports five.
    fold(chat::event::Sources{
        {{"https://en.wikipedia.org/wiki/Cadence", "Cadence - Wikipedia"},
         {"https://en.wikipedia.org/wiki/Treatise_on_Harmony", "Treatise on Harmony - Wikipedia"}}});
    // Folded last, after the text and its sources, to end the turn that Started opened.
    fold(chat::event::Finished{1, chat::StopReason::Completed});
}

}  // namespace quova_app_views_chat
