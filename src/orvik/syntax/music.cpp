/*
 * Supports the music syntax types with emptiness and equality of attachments, the span of an item,
 * and the splitting of barline runs, whose span and count must shrink together.
 */
#include "orvik/syntax/music.h"

namespace orvik_core::syntax::music {

bool AttachmentBundle::empty() const {
    return grace_groups.empty() && chord_symbols.empty() && annotations.empty() && decorations.empty();
}

// Comparing grace_groups needs GraceGroupSyntax complete, which it is not yet where the header
// declares the bundle.
bool AttachmentBundle::operator==(const AttachmentBundle& other) const {
    return grace_groups == other.grace_groups && chord_symbols == other.chord_symbols &&
           annotations == other.annotations && decorations == other.decorations;
}

Span item_span(const MusicItem& item) {
    return std::visit([](const auto& payload) { return payload.span; }, item);
}

Span spelling_span(const BarlineSyntax& run, std::size_t index) {
    const std::size_t start = run.span.start + index * run.text.size();
    return Span{start, start + run.text.size()};
}

BarlineSyntax take_first_of_run(BarlineSyntax& run) {
    BarlineSyntax first = run;
    first.span = spelling_span(run, 0);
    first.count = 1;
    // A one-byte spelling at 4..8 with count 4 gives 4..5 and leaves 5..8 with count 3.
    run.span.start = first.span.end;
    --run.count;
    return first;
}

BarlineSyntax take_last_of_run(BarlineSyntax& run) {
    BarlineSyntax last = run;
    last.span = spelling_span(run, run.count - 1);
    last.count = 1;
    run.span.end = last.span.start;
    --run.count;
    return last;
}

}  // namespace orvik_core::syntax::music
