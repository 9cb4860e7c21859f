#include "quova/app/views/chat/debug_transcripts.h"

namespace quova_app_views_chat {

namespace {

constexpr int kFormBullets = 14;

}  // namespace

std::string debug_chat_reply() {
    std::string text =
        "## Analysis of “The Lantern Keeper” by Mira Sollen\n\n"
        "Overview: a song for voice and piano set in ABC, with a bilingual underlay under the melody and an "
        "accompaniment spread across three staves.\n\n"
        "### Form & Layout\n";
    for (int i = 0; i < kFormBullets; ++i)
        text += "- `%%score (P1 P1#2)` bullet " + std::to_string(i) +
                ": groups the Voice with a cue line in one bracket, and the Piano in a brace with an auxiliary "
                "treble line that doubles with extra triplets and arpeggios.\n";
    text +=
        "\n### Key & Harmony\n\n"
        "The key signature reads K:Eb, yet the harmony settles in C minor: the leading tone B natural arrives in "
        "every cadence and the final chord is C minor. Treat Eb as the relative major the middle section visits, "
        "and the song reads as C minor from the first bar to THE-LAST-SENTENCE-SENTINEL.";
    return text;
}

void seed_debug_chat(quova_app_assistant::VovidarState& state) {
    state.apply_event(quova_app_assistant::event::UserPrompt{"Analyze this piece"});
    state.apply_event(quova_app_assistant::event::AssistantText{debug_chat_reply()});
}

}  // namespace quova_app_views_chat
