/*
 * Records a submitted prompt in the request fields; a later accepted submission overwrites the
 * earlier prompt, and a blank one counts only with images.
 */
#include "quova/app/assistant/requests.h"

#include "base/unicode.h"

namespace quova_app_assistant {

void AssistantRequests::request_prompt_submit_with_images(std::string_view text, std::vector<SentImage> images) {
    const auto body = base::trim(text);
    if (!images.empty()) {
        prompt = std::string(body);
        prompt_images = std::move(images);
        return;
    }
    if (!body.empty()) {
        prompt = std::string(body);
    }
}

}  // namespace quova_app_assistant
