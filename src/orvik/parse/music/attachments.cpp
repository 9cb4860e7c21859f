// What is written before a note to decorate it (decorations, shorthands, user symbols, quoted texts, grace groups),
// and slur and tie marks.
#include <array>

#include "orvik/parse/music/line_parser.h"
#include "orvik/parse/music/music_line.h"
#include "orvik/syntax/chars.h"

namespace orvik_core::parse::music {

namespace {

struct ShorthandName {
    char32_t character;
    std::string_view name;
};

// A character without a row here is no error: parse_shorthand_decoration then uses the character
// itself as the name. The array's size is part of its type, so a new row needs the count raised
// too.
constexpr std::array<ShorthandName, 10> shorthand_names = {{
    {'H', "fermata"},
    {'L', "accent"},
    {'M', "lowermordent"},
    {'O', "coda"},
    {'P', "uppermordent"},
    {'S', "segno"},
    {'T', "trill"},
    {'u', "upbow"},
    {'v', "downbow"},
    {'~', "roll"},
}};

// Characters that stop the scan of a delimited decoration's name.
bool stops_decoration(char32_t c) {
    // These characters keep an unclosed mark from running over the music behind it. In "!abc|d!"
    // the scan ends at the "|", so the first "!" counts as unclosed and "abc" is read as notes.
    return chars::is_white_space(c) || c == '[' || c == ']' || c == '|' || c == ':';
}

// The first byte alone decides, and it stays in the text. "^slow" gives Above, while "Am" and an
// empty text give none, which parse_quoted_text takes to mean a chord symbol.
std::optional<TextPlacement> placement_of(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    switch (text[0]) {
        case '^':
            return TextPlacement::Above;
        case '_':
            return TextPlacement::Below;
        case '<':
            return TextPlacement::Left;
        case '>':
            return TextPlacement::Right;
        case '@':
            return TextPlacement::Free;
        default:
            return std::nullopt;
    }
}

// Works out the decoration name that a user symbol stands for, falling back to the symbol itself.
// One pair of matching "!" or "+" is stripped first, and the size test keeps a lone "!" from
// counting as both ends of a pair.
std::string user_symbol_name(char32_t symbol, std::string_view replacement) {
    std::string_view text = chars::trim(replacement);
    if (text.size() >= 2 &&
        ((text.front() == '!' && text.back() == '!') || (text.front() == '+' && text.back() == '+'))) {
        text = text.substr(1, text.size() - 2);
    }
    std::string own;
    chars::append_utf8(own, symbol);
    // A replacement that is empty, opens with a quote or holds white space cannot serve as a
    // decoration name, so the symbol names itself.
    if (text.empty() || text.front() == '"' || chars::contains_white_space(text)) {
        return own;
    }
    const chars::Decoded first = chars::decode_at(text, 0);
    // Only a replacement of exactly one character is looked up as a shorthand: "!T!" is stripped
    // to "T" and becomes "trill", while "turn" is returned as it stands.
    if (first.length == text.size()) {
        if (const auto canonical = shorthand_canonical_name(first.value)) {
            return std::string(*canonical);
        }
    }
    return std::string(text);
}

// Each kind keeps its own order, with the entries of "from" placed after those already in "into".
// The source bundle is left with moved-from entries and must not be read again.
void append_bundle(AttachmentBundle& into, AttachmentBundle&& from) {
    for (auto& group : from.grace_groups) {
        into.grace_groups.push_back(std::move(group));
    }
    for (auto& text : from.chord_symbols) {
        into.chord_symbols.push_back(std::move(text));
    }
    for (auto& text : from.annotations) {
        into.annotations.push_back(std::move(text));
    }
    for (auto& decoration : from.decorations) {
        into.decorations.push_back(std::move(decoration));
    }
}

}  // namespace

std::optional<std::string_view> shorthand_canonical_name(char32_t c) {
    for (const ShorthandName& row : shorthand_names) {
        if (row.character == c) {
            return row.name;
        }
    }
    return std::nullopt;
}

// Turns waiting attachments into items of their own when what follows is not a note that could
// take them. Callers flush before adding their own item, so the attachments stand ahead of it.
// They come out grouped by kind (grace groups, chord symbols, annotations, decorations), so their
// order among the items can differ from the source, and only the spans tell the written order.
void MusicLineParser::flush_pending_attachments() {
    AttachmentBundle bundle = take_pending();
    for (auto& group : bundle.grace_groups) {
        items.emplace_back(std::move(group));
    }
    for (auto& text : bundle.chord_symbols) {
        items.emplace_back(ChordSymbolSyntax{std::move(text)});
    }
    for (auto& text : bundle.annotations) {
        items.emplace_back(AnnotationSyntax{std::move(text)});
    }
    for (auto& decoration : bundle.decorations) {
        items.emplace_back(std::move(decoration));
    }
}

// Reads "!name!" or "+name+" with pos_ on the opening delimiter. A closed mark in an enabled form
// waits in pending_ for a later note. Both failing paths still consume at least the delimiter,
// which run() insists on.
void MusicLineParser::parse_decoration(char32_t delimiter) {
    const field::DialectState& dialect = dialect_.state;
    // The two forms are not strict opposites. "!" works unless decoration_plus is set. "+" works
    // when decoration_plus is set or legacy_2_0 is anything but false, so both can be on at once.
    const bool enabled =
        delimiter == '!' ? !dialect.decoration_plus : (dialect.decoration_plus || dialect.legacy_2_0 != false);
    const std::size_t start = pos_;
    if (!enabled) {
        // A closed mark ("+trill+") is dropped whole. Without its closing delimiter it was no mark: what followed the
        // delimiter is read again as music, so the notes of "[+GB]" and the barline of "+x|" stay.
        flush_pending_attachments();
        bump_char();
        const std::size_t after_delimiter = pos_;
        bool closed = false;
        while (const auto c = current()) {
            if (stops_decoration(*c)) {
                break;
            }
            // The character is consumed before it is compared, so the closing delimiter falls
            // inside the reported span. A stopping character is tested first and stays for the
            // next read.
            bump_char();
            if (*c == delimiter) {
                closed = true;
                break;
            }
        }
        if (!closed) {
            pos_ = after_delimiter;
        }
        add_token(start, pos_, MusicTokenKind::Malformed);
        push_malformed(span(start, pos_), MalformedKind::InvalidDecoration, "abc.music.invalid_decoration",
                       "Decoration delimiter is not enabled by the current ABC dialect state");
        return;
    }
    bump_char();
    const std::size_t name_start = pos_;
    while (const auto c = current()) {
        if (*c == delimiter) {
            const std::size_t name_end = pos_;
            bump_char();
            add_token(start, pos_, MusicTokenKind::Decoration);
            // The name leaves out the delimiters while the span includes them: for "!trill!" at
            // offset 0, span covers 0 to 7 and name_span covers 1 to 6.
            pending_.decorations.push_back({std::string(code_.substr(name_start, name_end - name_start)),
                                            span(start, pos_), span(name_start, name_end),
                                            delimiter == '!' ? DecorationForm::Bang : DecorationForm::Plus});
            return;
        }
        if (stops_decoration(*c)) {
            break;
        }
        bump_char();
    }
    // Unclosed: what followed the delimiter is read again as music.
    pos_ = name_start;
    // Only the delimiter is marked as malformed. Unlike the branch for a disabled delimiter, this
    // path does not flush, so attachments read earlier keep waiting for a note.
    add_token(start, name_start, MusicTokenKind::Malformed);
    push_malformed(span(start, name_start), MalformedKind::UnclosedDecoration, "abc.music.unclosed_decoration",
                   "Decoration delimiter was preserved and skipped");
}

// Needs a character at pos_, as the result of bump_char is dereferenced unchecked. It serves
// built-in shorthands, user symbols and a dot that belongs to no tie, slur or barline.
void MusicLineParser::parse_shorthand_decoration() {
    const std::size_t start = pos_;
    const char32_t c = *bump_char();
    add_token(start, pos_, MusicTokenKind::Decoration);
    DecorationSyntax decoration;
    decoration.span = span(start, pos_);
    decoration.name_span = decoration.span;
    // A user definition wins over the built-in meaning, so a tune that redefines "T" does not get
    // "trill" unless its replacement says so.
    if (const field::UserSymbolDefinition* definition = dialect_.user_symbol(c)) {
        decoration.name = user_symbol_name(c, definition->replacement.value);
        decoration.form = DecorationForm::UserSymbol;
    } else {
        if (const auto canonical = shorthand_canonical_name(c)) {
            decoration.name = std::string(*canonical);
        } else {
            // A character such as "." has no row in the table, and so its own spelling becomes the
            // name.
            chars::append_utf8(decoration.name, c);
        }
        decoration.form = DecorationForm::Shorthand;
    }
    pending_.decorations.push_back(std::move(decoration));
}

// Moves byte by byte, which is sound because UTF-8 does not use the bytes of a quote or backslash
// inside a longer character. The result waits in pending_, as an annotation or as a chord symbol.
void MusicLineParser::parse_quoted_text() {
    const std::size_t start = pos_;
    ++pos_;
    std::size_t backslashes = 0;
    while (!at_end()) {
        const char c = code_[pos_];
        // A quote closes the text only after an even number of backslashes: \" is an escaped quote
        // and the scan goes on, while in \\" the backslashes pair up and the quote closes.
        if (c == '"' && backslashes % 2 == 0) {
            break;
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
        ++pos_;
    }
    // An unclosed text takes the rest of the line with it and is not read again as music, unlike
    // an unclosed decoration.
    if (at_end()) {
        add_token(start, pos_, MusicTokenKind::Malformed);
        push_malformed(span(start, pos_), MalformedKind::UnclosedQuotedText, "abc.music.unclosed_quoted_text",
                       "Quoted text was preserved and skipped");
        return;
    }
    const std::size_t content_end = pos_;
    ++pos_;
    QuotedTextSyntax text;
    text.text = std::string(code_.substr(start + 1, content_end - start - 1));
    text.span = span(start, pos_);
    text.content_span = span(start + 1, content_end);
    text.placement = placement_of(text.text);
    if (text.placement) {
        add_token(start, pos_, MusicTokenKind::Annotation);
        pending_.annotations.push_back(std::move(text));
    } else {
        add_token(start, pos_, MusicTokenKind::ChordSymbol);
        pending_.chord_symbols.push_back(std::move(text));
    }
}

// Reads "{...}" into one group that then waits in pending_ for the note after it. Attachments
// written before the brace are set aside first, since the notes inside would otherwise find them
// in pending_. nesting_depth_ goes up here and down at the single exit, so a new early return
// would leave it too high.
void MusicLineParser::parse_grace_group() {
    ++nesting_depth_;
    AttachmentBundle outer = take_pending();
    const std::size_t start = pos_;
    GraceGroupSyntax group;
    bump_char();
    if (current_is('/')) {
        group.slash = span(pos_, pos_ + 1);
        ++pos_;
    }
    // Records the character twice: as an element, to keep its place in the group, and through
    // push_malformed as a line item with a diagnostic. It must consume the character, or the loop
    // around it would not end.
    const auto unknown_token = [&] {
        const std::size_t at = pos_;
        bump_char();
        group.elements.emplace_back(MalformedSyntax{span(at, pos_), MalformedKind::UnknownToken});
        push_malformed(span(at, pos_), MalformedKind::UnknownToken, "abc.music.unknown_grace_token",
                       "Unknown grace-group token was preserved and skipped");
    };
    bool closed = false;
    while (const auto c = current()) {
        if (chars::is_white_space(*c)) {
            parse_whitespace();
        } else if (*c == '}') {
            bump_char();
            closed = true;
            break;
        } else if (*c == '!' || *c == '+') {
            parse_decoration(*c);
        } else if (*c == '"') {
            parse_quoted_text();
        } else if (is_shorthand_character(*c)) {
            parse_shorthand_decoration();
        } else if (*c == '(' || *c == ')') {
            // An opening parenthesis is a slur here even before a digit, because a grace group has
            // no tuplet branch.
            add_token(pos_, pos_ + 1, MusicTokenKind::Slur);
            group.elements.emplace_back(SlurSyntax{span(pos_, pos_ + 1), false, *c == ')'});
            ++pos_;
        } else if (*c == '.') {
            parse_dot();
        } else if (*c == '=' || *c == '^' || *c == '_') {
            // The accidental is read before it is known whether a note follows. When none does, as
            // in "{^}", it is already consumed and is kept as a malformed element.
            const AccidentalSyntax accidental = parse_accidental_token();
            const auto next = current();
            if (next && is_note_letter(*next)) {
                group.elements.emplace_back(parse_note_syntax(accidental));
            } else {
                group.elements.emplace_back(MalformedSyntax{accidental.span, MalformedKind::MalformedAccidental});
                push_malformed(accidental.span, MalformedKind::MalformedAccidental, "abc.music.malformed_accidental",
                               "Accidentals must appear immediately before a grace note");
            }
        } else if (is_note_letter(*c)) {
            group.elements.emplace_back(parse_note_syntax(std::nullopt));
        } else if (*c == '[' && nesting_depth_ < max_nesting_depth) {
            // parse_chord writes to the line's items, so the result has to be moved from there
            // into the group. The remembered size tells whether a failed call added anything.
            const std::size_t first_item = items.size();
            if (const auto chord_index = parse_chord(false)) {
                // The chord becomes an element; slur marks it left outside its members stay with it as elements.
                group.elements.emplace_back(std::move(std::get<ChordSyntax>(items[*chord_index])));
                // Everything behind the chord must be a slur mark: std::get throws on another item
                // type. A change to what parse_chord leaves there has to be matched here.
                for (std::size_t i = *chord_index + 1; i < items.size(); ++i) {
                    group.elements.emplace_back(std::get<SlurSyntax>(items[i]));
                }
                // Erasing from the chord's index removes what was just moved into the group and
                // leaves any item before that index in place.
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(*chord_index), items.end());
            } else if (items.size() > first_item) {
                // A failed chord loses the last item it added. The size test above protects items
                // that were there before the call.
                items.pop_back();
            }
        } else if (*c == '[') {
            // At the depth limit the bracket alone is skipped as unknown, which bounds the
            // recursion while the loop goes on with the text behind it.
            unknown_token();
        } else if (*c == 'z' || *c == 'x') {
            group.elements.emplace_back(parse_rest_syntax(*c == 'x'));
        } else if (is_user_symbol(c)) {
            parse_shorthand_decoration();
        } else {
            unknown_token();
        }
    }
    // Attachments that no grace element took go on to the note after the group.
    append_bundle(outer, take_pending());
    // The attachments from before the brace come first in each list, followed by the leftovers
    // from inside the group.
    pending_ = std::move(outer);
    if (closed) {
        // This token is added after the tokens of the group's content although it starts earlier;
        // the sort in parse_line_in puts it in front.
        add_token(start, pos_, MusicTokenKind::GraceGroup);
        group.span = span(start, pos_);
        pending_.grace_groups.push_back(std::move(group));
    } else {
        // Without "}" the collected elements are dropped and one malformed item covers the text
        // from the brace on. The attachments put back above still go to a later note.
        add_token(start, pos_, MusicTokenKind::Malformed);
        push_malformed(span(start, pos_), MalformedKind::UnclosedGrace, "abc.music.unclosed_grace",
                       "Grace group was preserved and skipped");
    }
    --nesting_depth_;
}

// A closing mark flushes, so that attachments written before ")" stay ahead of it. An opening mark
// leaves them waiting, so in "!trill!(AB)" the decoration passes over the "(" to the note.
void MusicLineParser::parse_slur(bool close, bool dotted) {
    if (close) {
        flush_pending_attachments();
    }
    const std::size_t start = pos_;
    if (dotted) {
        ++pos_;
    }
    ++pos_;
    add_token(start, pos_, MusicTokenKind::Slur);
    items.emplace_back(SlurSyntax{span(start, pos_), dotted, close});
}

// A tie ends the reach of waiting attachments, so they become separate items before it. For the
// dotted form pos_ is on the dot, and the span covers both characters.
void MusicLineParser::parse_tie(bool dotted) {
    flush_pending_attachments();
    const std::size_t start = pos_;
    if (dotted) {
        ++pos_;
    }
    ++pos_;
    add_token(start, pos_, MusicTokenKind::Tie);
    items.emplace_back(TieSyntax{span(start, pos_), dotted});
}

}  // namespace orvik_core::parse::music
