// The language the assistant is told to answer in, from the setting and the interface language.
#pragma once

#include "quova/llm/chat/request.h"
#include "quova/llm/config/config.h"

namespace quova_app_assistant {

[[nodiscard]] quova_llm::chat::ReplyLanguage reply_language(quova_llm::config::ReplyLanguageSetting setting,
                                                            bool ui_spanish);

}  // namespace quova_app_assistant
