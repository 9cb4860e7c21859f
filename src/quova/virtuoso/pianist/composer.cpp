#include "base/text_case.h"
#include "quova/virtuoso/features/composers.h"
#include "quova/virtuoso/pianist/pianist.h"

namespace quova_virtuoso {

namespace {

// The composer credit, matched as the bytes that writers of MusicXML produce: `<creator type="composer">`.
constexpr std::string_view creator_tag = "<creator";
constexpr std::string_view composer_attribute = " type=\"composer\"";
constexpr std::size_t shortest_credit = 16;

// The text of the first composer credit of an already lower-cased document; empty when there is none.
std::string_view credit_text(std::string_view lowered) {
    std::size_t at = lowered.find(creator_tag);
    while (at != std::string_view::npos) {
        const std::size_t start = at + creator_tag.size();
        const std::size_t next = lowered.find(creator_tag, start);
        const std::string_view piece =
            lowered.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
        if (piece.size() >= shortest_credit && piece.starts_with(composer_attribute)) {
            const std::size_t open = piece.find('>');
            if (open == std::string_view::npos) {
                return {};
            }
            const std::string_view rest = piece.substr(open + 1);
            return rest.substr(0, rest.find_first_of("<>"));
        }
        at = next;
    }
    return {};
}

}  // namespace

std::string composer_for(std::string_view musicxml, std::string_view fallback) {
    const std::string lowered = base::to_lowercase(musicxml);
    const std::string_view credit = credit_text(lowered);
    for (const std::string_view name : features::composer_names) {
        if (credit.find(base::to_lowercase(name)) != std::string_view::npos) {
            return std::string(name);
        }
    }
    return std::string(fallback);
}

}  // namespace quova_virtuoso
