/*
 * Turns the reply setting into either a fixed language or an instruction to match the message,
 * which also carries the interface language.
 */
#include "quova/app/assistant/reply_language.h"

#include <string_view>

namespace quova_app_assistant {

namespace {
constexpr std::string_view kEnglish = "English";
constexpr std::string_view kSpanish = "Spanish (español)";
}  // namespace

quova_llm::chat::ReplyLanguage reply_language(quova_llm::config::ReplyLanguageSetting setting, bool ui_spanish) {
    using quova_llm::config::ReplyLanguageSetting;
    const std::string ui(ui_spanish ? kSpanish : kEnglish);
    switch (setting) {
        case ReplyLanguageSetting::MatchMessage:
            return quova_llm::chat::ReplyMatchMessage{ui};
        case ReplyLanguageSetting::English:
            return quova_llm::chat::ReplyAlways{std::string(kEnglish)};
        case ReplyLanguageSetting::Spanish:
            return quova_llm::chat::ReplyAlways{std::string(kSpanish)};
        case ReplyLanguageSetting::MatchUi:
            // Leaves the switch for the final return, so a value outside the enumerators follows
            // the interface language as well.
            break;
    }
    return quova_llm::chat::ReplyAlways{ui};
}

}  // namespace quova_app_assistant
