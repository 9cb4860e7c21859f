#include "quova/app/support/links.h"

#include <algorithm>
#include <string>

namespace quova_app_support {

bool openable_link(std::string_view url) {
    // White space or control characters would change what the opener reads.
    if (std::any_of(url.begin(), url.end(), [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; })) {
        return false;
    }
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string scheme;
    for (char ch : url.substr(0, colon)) {
        scheme += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    }
    if (scheme == "mailto") {
        return colon + 1 < url.size();
    }
    if (scheme != "http" && scheme != "https") {
        return false;
    }
    // A host must follow the scheme.
    const auto rest = url.substr(colon + 1);
    return rest.size() >= 3 && rest.substr(0, 2) == "//";
}

}  // namespace quova_app_support
