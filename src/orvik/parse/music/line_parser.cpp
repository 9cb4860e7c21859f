/*
 * Turns the code part of one music line into tokens, syntax items and diagnostics. run() calls
 * dispatch() until the line is used up; dispatch() picks a parse method by the character at pos_,
 * and that method moves pos_ on and records what it read. Offsets within the line become source
 * positions by adding base_. Attachments wait in pending_ until something takes them or a flush
 * makes them items. parse_line_in() wraps a run, adds the continuation and comment tokens and
 * sorts the tokens by start; the two functions after it only choose the dialect.
 */
#include "orvik/parse/music/line_parser.h"

#include <algorithm>

#include "base/invariant.h"
#include "orvik/parse/field/misc.h"
#include "orvik/parse/field/voice.h"
#include "orvik/parse/music/music_line.h"
#include "orvik/syntax/chars.h"

namespace orvik_core::parse::music {

using diagnostic::Diagnostic;

// ---- Dialect ----

LineDialect::LineDialect(const field::DialectState& dialect) : state(dialect) {
    // The map points at the definitions in the dialect passed in, so that dialect must outlive
    // this object and its list must not change. When a symbol is defined twice, the later
    // definition replaces the earlier one.
    for (const field::UserSymbolDefinition& definition : dialect.user_symbols) {
        user_symbols[definition.symbol] = &definition;
    }
}

// Gives null for a symbol without a definition. The pointer is borrowed from the dialect and must
// not be kept longer than it.
const field::UserSymbolDefinition* LineDialect::user_symbol(char32_t c) const {
    const auto found = user_symbols.find(c);
    return found == user_symbols.end() ? nullptr : found->second;
}

// ---- Shared diagnostics ----

diagnostic::SpecReference tune_body_reference() {
    return diagnostic::abc_reference("ABC 2.1 tune body");
}

Diagnostic invalid_length_warning(Span span, std::string message) {
    return Diagnostic::warning("abc.music.malformed_length", std::move(message), span)
        .with_spec_reference(tune_body_reference())
        .with_constant_note("The length suffix was preserved and a safe duration was used.");
}

Diagnostic invalid_tuplet_warning(Span span) {
    return Diagnostic::warning("abc.music.invalid_tuplet", "Tuplet specifier is outside the supported ABC range", span)
        .with_spec_reference(diagnostic::abc_reference("ABC 2.1 section 4.13 tuplets"))
        .with_constant_note("The tuplet syntax was preserved and ignored during lowering.");
}

// Finds the leftmost start among all attachments, or none for an empty bundle. Every list has to
// be looked at, because the bundle is sorted by kind and does not record which kind was written
// first.
std::optional<std::size_t> bundle_start(const AttachmentBundle& bundle) {
    std::optional<std::size_t> start;
    const auto consider = [&](Span span) { start = start ? std::min(*start, span.start) : span.start; };
    for (const auto& group : bundle.grace_groups) {
        consider(group.span);
    }
    for (const auto& text : bundle.chord_symbols) {
        consider(text.span);
    }
    for (const auto& text : bundle.annotations) {
        consider(text.span);
    }
    for (const auto& decoration : bundle.decorations) {
        consider(decoration.span);
    }
    return start;
}

// ---- Reading characters ----

MusicLineParser::MusicLineParser(const LineDialect& dialect, std::string_view code, std::size_t base)
    : dialect_(dialect), code_(code), base_(base), first_non_space_(chars::leading_white_space(code)) {}

// Takes an offset within the line, which must be the first byte of a character. The end of the
// line gives none, so callers can look ahead without a bounds test.
std::optional<char32_t> MusicLineParser::char_at(std::size_t at) const {
    if (at >= code_.size()) {
        return std::nullopt;
    }
    return chars::decode_at(code_, at).value;
}

// The length is 0 at the end, so adding it to an offset there stays in place.
std::size_t MusicLineParser::char_length(std::size_t at) const {
    return at >= code_.size() ? 0 : chars::decode_at(code_, at).length;
}

// Looks at the character after the current one without moving. It steps by the current character's
// length in bytes, so it also works behind a character of several bytes. On the last character it
// gives none.
std::optional<char32_t> MusicLineParser::peek_next_char() const {
    if (at_end()) {
        return std::nullopt;
    }
    return char_at(pos_ + char_length(pos_));
}

// Moves over a whole character, not a byte, and returns it. At the end of the line it returns none
// and pos_ stays put.
std::optional<char32_t> MusicLineParser::bump_char() {
    if (at_end()) {
        return std::nullopt;
    }
    const chars::Decoded c = chars::decode_at(code_, pos_);
    pos_ += c.length;
    return c.value;
}

bool MusicLineParser::is_white_space_at(std::size_t at) const {
    const auto c = char_at(at);
    return c && chars::is_white_space(*c);
}

bool MusicLineParser::is_user_symbol(std::optional<char32_t> c) const {
    return c && dialect_.user_symbol(*c) != nullptr;
}

// ---- Records and diagnostics ----

void MusicLineParser::add_token(std::size_t start, std::size_t end, MusicTokenKind kind) {
    tokens.push_back({span(start, end), kind});
}

// Takes a span that already holds source positions. Passing offsets within the line here would
// place the token wrongly.
void MusicLineParser::add_token(Span absolute, MusicTokenKind kind) {
    tokens.push_back({absolute, kind});
}

// Adds an item and a warning but no token, so callers record the token themselves. The span must
// already hold source positions.
void MusicLineParser::push_malformed(Span absolute, MalformedKind kind, std::string_view code, std::string message) {
    items.emplace_back(MalformedSyntax{absolute, kind});
    diagnostics.push_back(Diagnostic::warning(code, std::move(message), absolute)
                              .with_spec_reference(tune_body_reference())
                              .with_constant_note("The malformed token was preserved and skipped."));
}

// A moved-from bundle has no state to rely on, so pending_ is set to an empty one. Without that,
// old attachments could turn up again on a later note.
AttachmentBundle MusicLineParser::take_pending() {
    AttachmentBundle bundle = std::move(pending_);
    pending_ = AttachmentBundle{};
    return bundle;
}

// ---- Dispatch ----

namespace {

/// A line that has made this many items is long, such as a run of stray marks.
constexpr std::size_t long_line_records = 1024;

/// A full list of a long line takes room for one record a byte of what is left of the line, nearly every record
/// taking a byte of its own: doubling it instead copies the whole list again at each step, and maps each copy
/// afresh once it is larger than the blocks the allocator recycles.
template <class Record>
void make_room_for_the_rest(std::vector<Record>& list, std::size_t bytes_left) {
    // Acts only when the next record would force a new allocation anyway. With 1024 records, a
    // full list and 5000 bytes left, it reserves 6025 places, normally enough for the rest of the
    // line.
    if (list.size() >= long_line_records && list.size() == list.capacity()) {
        list.reserve(list.size() + bytes_left + 1);
    }
}

}  // namespace

// The one entry to the parser, meant for a single pass from the start of the line to its end. Room
// is made between two dispatches, when no parse method holds a reference into items.
void MusicLineParser::run() {
    while (!at_end()) {
        const std::size_t before = pos_;
        make_room_for_the_rest(items, code_.size() - pos_);
        dispatch();
        // A branch that consumed nothing would be chosen again for the same character without end;
        // this check turns such a loop into a failure at once.
        base::invariant(pos_ > before, "every branch of the music line dispatch consumes a character");
    }
    // Attachments at the end of the line have no note left to take them, so they are kept as
    // items.
    flush_pending_attachments();
}

// Must not be called at the end of the line, as current() is dereferenced unchecked. The order of
// the tests sets the priorities: notes and the fixed music characters come before shorthands, so a
// user symbol defined for one of them has no effect here.
void MusicLineParser::dispatch() {
    const char32_t c = *current();
    if (chars::is_white_space(c)) {
        parse_whitespace();
        return;
    }
    if (is_note_letter(c)) {
        parse_note(std::nullopt);
        return;
    }
    switch (c) {
        case '=':
        case '^':
        case '_':
            parse_accidental_and_note();
            return;
        case 'z':
        case 'x':
            parse_rest(c == 'x');
            return;
        case 'Z':
        case 'X':
            parse_multi_measure_rest(c == 'X');
            return;
        case 'y':
            parse_spacer();
            return;
        case '[':
            parse_bracket();
            return;
        case '|':
        case ']':
            parse_barline(false);
            return;
        case ':':
            parse_colon();
            return;
        case '(': {
            const auto next = peek_next_char();
            // "(3" opens a tuplet, while "(a" opens a slur.
            if (next && chars::is_ascii_digit(*next)) {
                parse_tuplet();
            } else {
                parse_slur(false, false);
            }
            return;
        }
        case ')':
            parse_slur(true, false);
            return;
        case '-':
            parse_tie(false);
            return;
        case '.':
            parse_dot();
            return;
        case '<':
        case '>':
            parse_broken_rhythm(c);
            return;
        case '&':
            parse_overlay();
            return;
        case '!':
        case '+':
            parse_decoration(c);
            return;
        case '"':
            parse_quoted_text();
            return;
        case '{':
            parse_grace_group();
            return;
        default:
            break;
    }
    if (is_shorthand_character(c)) {
        parse_shorthand_decoration();
        return;
    }
    fallback(c);
}

// Handles what no fixed meaning claimed. User symbols are tried first, so a tune that defines one
// for a character listed below gets a decoration and no warning. The octave, length and digit
// branches see only marks that were not already read as part of something before them.
void MusicLineParser::fallback(char32_t c) {
    if (is_user_symbol(c)) {
        parse_shorthand_decoration();
    } else if (c == '\'' || c == ',') {
        parse_malformed_single(MalformedKind::MalformedOctave, "abc.music.malformed_octave",
                               "Octave marks must follow a note");
    } else if (c == '/') {
        parse_malformed_single(MalformedKind::MalformedLength, "abc.music.malformed_length",
                               "Length suffixes must follow a note or rest");
    } else if (chars::is_ascii_digit(c)) {
        parse_malformed_digits();
    } else if (c == '#' || c == '*' || c == ';' || c == '?' || c == '@') {
        parse_unsupported_single();
    } else {
        parse_malformed_single(MalformedKind::UnknownToken, "abc.music.unknown_token",
                               "Unknown music token was preserved and skipped");
    }
}

// A blank stretch gives one token and no item. It does not flush, so a decoration separated from
// its note by a space still reaches it.
void MusicLineParser::parse_whitespace() {
    const std::size_t start = pos_;
    while (!at_end() && is_white_space_at(pos_)) {
        pos_ += char_length(pos_);
    }
    add_token(start, pos_, MusicTokenKind::Whitespace);
}

// The dot is left unconsumed for the method chosen here, which skips it and includes it in its
// span. A dot before anything else is a decoration in its own right.
void MusicLineParser::parse_dot() {
    const auto next = peek_next_char();
    if (next == U'-') {
        parse_tie(true);
    } else if (next == U'(') {
        parse_slur(false, true);
    } else if (next == U')') {
        parse_slur(true, true);
    } else if (next == U':' || next == U'|') {
        flush_pending_attachments();
        parse_barline(true);
    } else {
        parse_shorthand_decoration();
    }
}

// Chooses between an inline field, an ending, a chord and a barline by what follows the "[". The
// field test has to come first: "[A:" begins with a note letter and would otherwise be read as a
// chord.
void MusicLineParser::parse_bracket() {
    const auto next = peek_next_char();
    // The bracket is one byte long, so this is the offset behind the character after it; for
    // "[K:G]" at 0 it is 2, the colon. With nothing after the bracket the length is 0, and the
    // missing "next" decides.
    const std::size_t after_next = pos_ + 1 + char_length(pos_ + 1);
    if (next && chars::is_ascii_letter(*next) && is(after_next, ':')) {
        parse_inline_field();
        return;
    }
    if (code_.substr(pos_).starts_with("[|]")) {
        flush_pending_attachments();
        parse_barline(false);
        return;
    }
    if (!next || (*next != '[' && *next != ']' && *next != '|' && *next != ':')) {
        if (next && chars::is_ascii_digit(*next)) {
            flush_pending_attachments();
            parse_variant_ending(false);
        } else if (next == U'"' && !left_bracket_closes_before_barline()) {
            flush_pending_attachments();
            parse_variant_ending(false);
        } else {
            // Nothing is flushed here, unlike in the other branches, so attachments before the
            // bracket are still pending when the chord is read.
            parse_chord(true);
        }
        return;
    }
    flush_pending_attachments();
    parse_barline(false);
}

// Reads "(p:q:r", where q and r may be left out: "(3:2:4" gives 3, 2 and 4, and "(3::2" leaves q
// empty. Waiting attachments are not flushed and pass on to the first note of the tuplet.
void MusicLineParser::parse_tuplet() {
    const std::size_t start = pos_;
    bump_char();
    TupletSyntax tuplet;
    // Dereferenced without a test because dispatch() comes here only when a digit follows the "(".
    tuplet.p = *parse_number_token();
    if (current_is(':')) {
        bump_char();
        tuplet.q = parse_number_token();
        if (current_is(':')) {
            bump_char();
            tuplet.r = parse_number_token();
        }
    }
    tuplet.span = span(start, pos_);
    add_token(start, pos_, MusicTokenKind::Tuplet);
    // A p outside 2 to 9 is reported, but the tuplet still becomes an item, so later steps must be
    // ready for such values.
    if (tuplet.p.value < 2 || tuplet.p.value > 9) {
        diagnostics.push_back(invalid_tuplet_warning(tuplet.span));
    }
    items.emplace_back(tuplet);
}

// Joins equal marks into one item: ">>" counts 2, while "><" gives two items.
void MusicLineParser::parse_broken_rhythm(char32_t c) {
    const std::size_t start = pos_;
    std::size_t count = 0;
    while (current_is(c)) {
        bump_char();
        ++count;
    }
    add_token(start, pos_, MusicTokenKind::BrokenRhythm);
    items.emplace_back(
        BrokenRhythmSyntax{span(start, pos_), static_cast<std::uint8_t>(std::min<std::size_t>(count, 255)), c == '>'});
}

void MusicLineParser::parse_overlay() {
    flush_pending_attachments();
    const std::size_t start = pos_;
    bump_char();
    add_token(start, pos_, MusicTokenKind::Overlay);
    items.emplace_back(OverlaySyntax{span(start, pos_)});
}

// Relies on parse_bracket having seen "[", an ASCII letter and ":", which is why the letter is
// dereferenced unchecked and its start is pos_ - 1. For "[K:G]" at 0 the label spans 1 to 3, the
// value 3 to 4 and the whole field 0 to 5.
void MusicLineParser::parse_inline_field() {
    flush_pending_attachments();
    const std::size_t start = pos_;
    bump_char();
    const char32_t letter = *bump_char();
    const std::size_t label_start = pos_ - 1;
    bump_char();
    const std::size_t value_start = pos_;
    // The first "]" closes the field, even inside quotes, so a value cannot contain one.
    const std::size_t close = code_.find(']', pos_);
    if (close == std::string_view::npos) {
        // Without a "]" the rest of the line belongs to the broken field and is not read as music.
        pos_ = code_.size();
        add_token(start, pos_, MusicTokenKind::InlineField);
        push_malformed(span(start, pos_), MalformedKind::UnclosedInlineField, "abc.music.unclosed_inline_field",
                       "Inline field was preserved and skipped");
        return;
    }
    pos_ = close + 1;
    add_token(start, pos_, MusicTokenKind::InlineField);
    InlineFieldSyntax field;
    field.letter = letter;
    field.span = span(start, pos_);
    field.label_span = span(label_start, value_start);
    field.value = field::misc::trim_value_span(code_.substr(value_start, close - value_start), base_ + value_start);
    if (letter == 'V') {
        // A voice field is split into its first word, the id, and the remaining text with the
        // properties.
        auto [id, rest] = field::misc::split_first_word(field.value);
        InlineVoiceSyntax voice;
        // The properties are parsed while "rest" still holds its text; it is moved away two lines
        // further down.
        voice.properties = field::voice::parse_voice_properties(rest);
        voice.id = std::move(id);
        voice.properties_text = std::move(rest);
        field.voice = std::move(voice);
    }
    items.emplace_back(std::move(field));
}

void MusicLineParser::parse_malformed_single(MalformedKind kind, std::string_view code, std::string message) {
    flush_pending_attachments();
    const std::size_t start = pos_;
    bump_char();
    add_token(start, pos_, MusicTokenKind::Malformed);
    push_malformed(span(start, pos_), kind, code, std::move(message));
}

// Takes the whole run of digits as one malformed item, so "123" gives one warning instead of
// three.
void MusicLineParser::parse_malformed_digits() {
    flush_pending_attachments();
    const std::size_t start = pos_;
    while (!at_end() && chars::is_ascii_digit(static_cast<unsigned char>(code_[pos_]))) {
        ++pos_;
    }
    add_token(start, pos_, MusicTokenKind::Malformed);
    // The character before the run, white space skipped, tells a misplaced ending number from a stray length.
    std::size_t back = start;
    std::optional<char32_t> before;
    while (back > 0) {
        std::size_t char_start = back - 1;
        // Steps back to the first byte of a UTF-8 character, since decoding from a continuation
        // byte would give the wrong character.
        while (char_start > 0 && (static_cast<unsigned char>(code_[char_start]) & 0xC0) == 0x80) {
            --char_start;
        }
        const char32_t c = chars::decode_at(code_, char_start).value;
        if (!chars::is_white_space(c)) {
            before = c;
            break;
        }
        back = char_start;
    }
    // In "| 1" the character before the blank is "|", so the digits are reported as a detached
    // ending. After another character, or at the start of the line, where "before" stays empty,
    // they count as a stray length.
    if (before == U':' || before == U'|') {
        push_malformed(span(start, pos_), MalformedKind::InvalidRepeatEnding, "abc.music.invalid_repeat_ending",
                       "Repeat-ending shorthand must be adjacent to the barline");
    } else {
        push_malformed(span(start, pos_), MalformedKind::MalformedLength, "abc.music.malformed_length",
                       "Length suffixes must follow a note or rest");
    }
}

// Unlike other stray characters, these become a ReservedSyntax item with a warning code of their
// own, so later steps can tell them from malformed input.
void MusicLineParser::parse_unsupported_single() {
    flush_pending_attachments();
    const std::size_t start = pos_;
    bump_char();
    add_token(start, pos_, MusicTokenKind::Reserved);
    items.emplace_back(ReservedSyntax{span(start, pos_), reserved_character_construct});
    diagnostics.push_back(
        Diagnostic::warning("abc.music.reserved", "Reserved music character was preserved and skipped",
                            span(start, pos_))
            .with_spec_reference(tune_body_reference())
            .with_constant_note("The construct remains in the syntax tree but does not produce notes yet."));
}

// ---- The line ----

const field::DialectState& default_dialect() {
    // Built on the first call and kept for the rest of the program, so callers may hold on to the
    // reference.
    static const field::DialectState dialect = [] {
        field::DialectState state;
        // Set explicitly because parse_decoration accepts "+" marks whenever this is anything but
        // false.
        state.legacy_2_0 = false;
        return state;
    }();
    return dialect;
}

// Returns none when the line's content or the code range is no valid slice of the source; both are
// checked before a slice is dereferenced. Otherwise a result is returned even for badly broken
// music, with the problems in its diagnostics.
std::optional<MusicLineParse> parse_line_in(const source::SourceText& source, const LineDialect& dialect,
                                            const syntax::tune::ClassifiedLine& line, std::size_t code_start,
                                            std::size_t code_end) {
    if (!source.slice(line.content.start, line.content.end) || !source.slice(code_start, code_end)) {
        return std::nullopt;
    }
    // Passing code_start as the base makes every span the parser produces a position in the whole
    // source.
    MusicLineParser parser(dialect, *source.slice(code_start, code_end), code_start);
    parser.run();
    // The trailing backslash and the comment come from the classified line, so their tokens are
    // added here and not by the parser.
    if (line.trailing_backslash) {
        parser.tokens.push_back({*line.trailing_backslash, MusicTokenKind::LineContinuation});
    }
    if (line.comment) {
        parser.tokens.push_back({*line.comment, MusicTokenKind::Comment});
    }
    // Tokens are not recorded in source order: a grace group's token follows those of its content.
    // The sort is stable, so tokens with the same start keep the order in which they were added.
    std::stable_sort(parser.tokens.begin(), parser.tokens.end(),
                     [](const MusicToken& a, const MusicToken& b) { return a.span.start < b.span.start; });
    MusicLineParse parse;
    parse.line.tokens = std::move(parser.tokens);
    parse.line.items = std::move(parser.items);
    parse.line.line = line.index;
    parse.line.line_span = line.full;
    parse.line.code_span = {code_start, code_end};
    parse.diagnostics = std::move(parser.diagnostics).take();
    return parse;
}

// The temporary LineDialect lives until the call returns, which is long enough. It builds the
// symbol map anew for each line, so a caller with many lines in one dialect can share a
// LineDialect through parse_line_in instead.
std::optional<MusicLineParse> parse_music_code_line_in_dialect(const source::SourceText& source,
                                                               const field::DialectState& dialect,
                                                               const syntax::tune::ClassifiedLine& line,
                                                               std::size_t code_start, std::size_t code_end) {
    return parse_line_in(source, LineDialect(dialect), line, code_start, code_end);
}

// Looks up the dialect by the record's tune_index, not by its place in the list. A tune without a
// record is read with the default dialect, and if several match, the first one counts.
std::optional<MusicLineParse> parse_music_code_line(const source::SourceText& source,
                                                    const std::vector<field::ParsedTuneFields>& tunes, std::size_t tune,
                                                    const syntax::tune::ClassifiedLine& line, std::size_t code_start,
                                                    std::size_t code_end) {
    const field::DialectState* dialect = &default_dialect();
    for (const field::ParsedTuneFields& record : tunes) {
        if (record.tune_index == tune) {
            dialect = &record.body_state.dialect;
            break;
        }
    }
    return parse_music_code_line_in_dialect(source, *dialect, line, code_start, code_end);
}

}  // namespace orvik_core::parse::music
