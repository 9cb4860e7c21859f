#include "orvik/syntax/music.h"

namespace orvik_core::syntax::music {

bool AttachmentBundle::empty() const {
    return grace_groups.empty() && chord_symbols.empty() && annotations.empty() && decorations.empty();
}

bool AttachmentBundle::operator==(const AttachmentBundle& other) const {
    return grace_groups == other.grace_groups && chord_symbols == other.chord_symbols &&
           annotations == other.annotations && decorations == other.decorations;
}

Span item_span(const MusicItem& item) {
    return std::visit([](const auto& payload) { return payload.span; }, item);
}

}  // namespace orvik_core::syntax::music
