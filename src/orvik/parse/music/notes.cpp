// Notes, accidentals, octave marks, length suffixes, rests, multi-measure rests, spacers and chords.
#include <numeric>

#include "orvik/parse/music/line_parser.h"
#include "orvik/parse/music/music_line.h"
#include "orvik/syntax/chars.h"

namespace orvik_core::parse::music {

using diagnostic::Diagnostic;

namespace {

// Counts one open chord or grace group for as long as it is being read.
class NestingGuard {
  public:
    explicit NestingGuard(std::size_t& depth) : depth_(depth) { ++depth_; }
    // Runs on each way out of parse_chord, so the depth is right again both after a closed chord
    // and after one that was cut off.
    ~NestingGuard() { --depth_; }
    // A copy would lower the count a second time, and the unsigned counter could then wrap below
    // zero.
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

  private:
    std::size_t& depth_;
};

// A note or rest starts at its first attachment when that comes before its own first character.
std::size_t item_start(std::size_t own_start, const AttachmentBundle& bundle) {
    // Both offsets count from the start of the source text, as spans do, so a caller holding an
    // index into code_ must add base_ first.
    const auto start = bundle_start(bundle);
    return start ? std::min(*start, own_start) : own_start;
}

}  // namespace

// Reads a run of ASCII digits. Without a digit it returns none and leaves pos_ alone, so callers
// can try it freely. It adds no colouring token; the caller does that.
std::optional<NumberSyntax> MusicLineParser::parse_number_token() {
    const std::size_t start = pos_;
    while (!at_end() && chars::is_ascii_digit(static_cast<unsigned char>(code_[pos_]))) {
        ++pos_;
    }
    if (pos_ == start) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    // The limit is tested after each digit, so value is at most 4294967295 before the next
    // multiplication and cannot wrap in 64 bits. 4294967295 is kept, while 4294967296 sets
    // overflow. The early break loses nothing, because pos_ already stands past the whole run.
    for (std::size_t i = start; i < pos_; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(code_[i] - '0');
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            break;
        }
    }
    if (overflow) {
        diagnostics.push_back(invalid_length_warning(span(start, pos_), "Number is too large; recovered as 1"));
        value = 1;
    }
    return NumberSyntax{span(start, pos_), static_cast<std::uint32_t>(value)};
}

// The caller must stand on '^', '_' or '=': rest[0] needs at least one character, and a character
// other than '_' or '^' is taken as a natural.
AccidentalSyntax MusicLineParser::parse_accidental_token() {
    const std::size_t start = pos_;
    AccidentalKind kind = AccidentalKind::Natural;
    const std::string_view rest = code_.substr(pos_);
    // The doubled signs are tested before the single ones; otherwise "__B" would give a flat
    // followed by a stray '_'. There is no doubled natural, so "==" yields one natural and leaves
    // the second '=' unread.
    if (rest.starts_with("__")) {
        kind = AccidentalKind::DoubleFlat;
        pos_ += 2;
    } else if (rest.starts_with("^^")) {
        kind = AccidentalKind::DoubleSharp;
        pos_ += 2;
    } else {
        kind = rest[0] == '_' ? AccidentalKind::Flat : rest[0] == '^' ? AccidentalKind::Sharp : AccidentalKind::Natural;
        pos_ += 1;
    }
    add_token(start, pos_, MusicTokenKind::Accidental);
    return AccidentalSyntax{span(start, pos_), kind};
}

// Keeps the marks one by one in written order, without adding them up, so "'," gives an up mark
// and then a down mark.
std::vector<OctaveMarkSyntax> MusicLineParser::parse_octave_marks() {
    std::vector<OctaveMarkSyntax> marks;
    while (current_is('\'') || current_is(',')) {
        const bool up = current_is('\'');
        add_token(pos_, pos_ + 1, MusicTokenKind::OctaveMark);
        marks.push_back({span(pos_, pos_ + 1), up});
        ++pos_;
    }
    return marks;
}

// Reads an optional number, any run of slashes and, only after a slash, a second number. "3/2"
// gives 3/2, "/" gives 1/2 and "//" gives 1/4. With neither digit nor slash it returns none, and
// nothing has been consumed.
std::optional<LengthSyntax> MusicLineParser::parse_length_suffix() {
    const std::size_t start = pos_;
    LengthSyntax length;
    length.numerator = parse_number_token();
    std::size_t slashes = 0;
    while (current_is('/')) {
        ++pos_;
        ++slashes;
    }
    if (slashes > 0) {
        length.denominator = parse_number_token();
    }
    if (!length.numerator && slashes == 0) {
        return std::nullopt;
    }
    add_token(start, pos_, MusicTokenKind::Length);
    length.text = std::string(code_.substr(start, pos_ - start));
    length.span = span(start, pos_);
    // Only the stored count is capped at 255; the value below is worked out from the full count.
    length.slashes = static_cast<std::uint8_t>(std::min<std::size_t>(slashes, 255));

    std::uint64_t denominator = 1;
    if (slashes > 0) {
        if (length.denominator) {
            // A written denominator decides the value alone, however many slashes stand before it:
            // "3//4" is 3/4.
            denominator = length.denominator->value;
            if (denominator == 0) {
                diagnostics.push_back(invalid_length_warning(
                    length.denominator->span, "Length denominator cannot be zero; recovered as denominator 1"));
                denominator = 1;
            }
        } else if (slashes < 32) {
            // Each slash halves the length. 31 slashes give 2147483648, which still fits the
            // 32-bit result; 32 would give 4294967296, which the cast below would turn into 0.
            denominator = std::uint64_t{1} << slashes;
        } else {
            diagnostics.push_back(
                invalid_length_warning(length.span, "Length slash shorthand is too long; recovered as denominator 1"));
        }
    }
    std::uint64_t numerator = 1;
    if (length.numerator) {
        numerator = length.numerator->value;
        if (numerator == 0) {
            diagnostics.push_back(invalid_length_warning(length.numerator->span,
                                                         "Length numerator cannot be zero; recovered as numerator 1"));
            numerator = 1;
        }
    }
    // Neither number can be zero here, so the divisor is at least 1. "4/8" has divisor 4 and
    // becomes 1/2, while the numbers as written stay in numerator and denominator.
    const std::uint64_t divisor = std::gcd(numerator, denominator);
    length.value = {static_cast<std::uint32_t>(numerator / divisor), static_cast<std::uint32_t>(denominator / divisor)};
    return length;
}

void MusicLineParser::parse_accidental_and_note() {
    const AccidentalSyntax accidental = parse_accidental_token();
    const auto c = current();
    if (c && is_note_letter(*c)) {
        parse_note(accidental);
        return;
    }
    // Looks ahead over digits and slashes without moving pos_. In "^2C" the run is "2" and a note
    // letter follows, so "2" is reported as malformed and the accidental still goes to C.
    std::size_t run_end = pos_;
    while (run_end < code_.size() &&
           (code_[run_end] == '/' || chars::is_ascii_digit(static_cast<unsigned char>(code_[run_end])))) {
        ++run_end;
    }
    const auto after = char_at(run_end);
    if (run_end > pos_ && after && is_note_letter(*after)) {
        add_token(pos_, run_end, MusicTokenKind::Malformed);
        push_malformed(span(pos_, run_end), MalformedKind::MalformedLength, "abc.music.malformed_length",
                       "Length suffixes must follow a note or rest");
        pos_ = run_end;
        parse_note(accidental);
        return;
    }
    // No note follows to take the pending attachments, so they are flushed before the accidental
    // is reported. Any digits or slashes after it are still unread.
    flush_pending_attachments();
    push_malformed(accidental.span, MalformedKind::MalformedAccidental, "abc.music.malformed_accidental",
                   "Accidentals must appear immediately before a note");
}

// The caller must stand on a note letter, since the result of bump_char is used unchecked. Octave
// marks are read before the length, so "C,2" is one note, whereas in "C2," the comma is left over.
NoteSyntax MusicLineParser::parse_note_syntax(std::optional<AccidentalSyntax> accidental) {
    NoteSyntax note;
    note.attachments = take_pending();
    const std::size_t letter_start = pos_;
    note.letter = *bump_char();
    note.letter_span = span(letter_start, pos_);
    add_token(letter_start, pos_, MusicTokenKind::NoteLetter);
    note.octave_marks = parse_octave_marks();
    note.length = parse_length_suffix();
    note.accidental = accidental;
    const std::size_t own_start = accidental ? accidental->span.start : note.letter_span.start;
    // The note ends with the last part that is present: its length, else its last octave mark,
    // else its letter.
    const std::size_t end = note.length                  ? note.length->span.end
                            : !note.octave_marks.empty() ? note.octave_marks.back().span.end
                                                         : note.letter_span.end;
    // The start may lie before the accidental: with an attachment starting at 0 and the accidental
    // at 4, the note's span starts at 0.
    note.span = {item_start(own_start, note.attachments), end};
    return note;
}

void MusicLineParser::parse_note(std::optional<AccidentalSyntax> accidental) {
    items.emplace_back(parse_note_syntax(accidental));
}

// Works like parse_note_syntax but looks for neither accidental nor octave marks. The letter
// itself is not examined; the caller tells whether the rest is invisible.
RestSyntax MusicLineParser::parse_rest_syntax(bool invisible) {
    RestSyntax rest;
    rest.attachments = take_pending();
    const std::size_t letter_start = pos_;
    bump_char();
    rest.letter_span = span(letter_start, pos_);
    add_token(letter_start, pos_, MusicTokenKind::RestLetter);
    rest.length = parse_length_suffix();
    rest.invisible = invisible;
    const std::size_t end = rest.length ? rest.length->span.end : rest.letter_span.end;
    rest.span = {item_start(rest.letter_span.start, rest.attachments), end};
    return rest;
}

void MusicLineParser::parse_rest(bool invisible) {
    items.emplace_back(parse_rest_syntax(invisible));
}

void MusicLineParser::parse_multi_measure_rest(bool invisible) {
    // This item carries no attachments, unlike a plain rest, so those pending are flushed before
    // it.
    flush_pending_attachments();
    const std::size_t start = pos_;
    bump_char();
    add_token(start, pos_, MusicTokenKind::MultiMeasureRestLetter);
    MultiMeasureRestSyntax rest;
    rest.letter_span = span(start, pos_);
    // The count stays empty when no digit follows, and a zero is kept as written. A number too
    // large for 32 bits becomes 1, with the warning that lengths get.
    rest.count = parse_number_token();
    if (rest.count) {
        add_token(rest.count->span, MusicTokenKind::Length);
    }
    rest.span = span(start, pos_);
    rest.invisible = invisible;
    items.emplace_back(rest);
}

void MusicLineParser::parse_spacer() {
    flush_pending_attachments();
    const std::size_t start = pos_;
    bump_char();
    add_token(start, pos_, MusicTokenKind::Spacer);
    items.emplace_back(SpacerSyntax{span(start, pos_)});
}

// Takes a single '-'. In "[C--E]" the first goes to C here, and the second comes back through
// read_stray_chord_tie.
std::optional<TieSyntax> MusicLineParser::parse_chord_member_tie() {
    if (!current_is('-')) {
        return std::nullopt;
    }
    add_token(pos_, pos_ + 1, MusicTokenKind::Tie);
    const TieSyntax tie{span(pos_, pos_ + 1), false};
    ++pos_;
    return tie;
}

std::optional<std::size_t> MusicLineParser::parse_chord(bool recover_members) {
    const NestingGuard guard(nesting_depth_);
    OpenChord open;
    // Taken before any member is read, so attachments written ahead of "[" belong to the chord;
    // otherwise its first note would take them.
    open.chord.attachments = take_pending();
    const std::size_t bracket = pos_;
    // item_start works in source offsets while open.start is an index into code_, hence base_ is
    // added and then taken off again.
    open.start = item_start(base_ + bracket, open.chord.attachments) - base_;
    bump_char();
    open.chord.open_bracket = span(bracket, pos_);
    while (true) {
        const auto c = current();
        // The bar is left unread, so the caller can still read it as a barline.
        if (!c || *c == '|') {
            break;
        }
        if (chars::is_white_space(*c)) {
            parse_whitespace();
        } else if (*c == ']') {
            return close_chord(open);
        } else if (*c == '!' || *c == '+') {
            parse_decoration(*c);
        } else if (*c == '"') {
            parse_quoted_text();
        } else if (*c == '{' && nesting_depth_ >= max_nesting_depth) {
            // The depth already includes this chord. At the limit only the '{' is skipped, and
            // what follows it is read as ordinary chord content.
            skip_unknown_chord_token();
        } else if (*c == '{') {
            parse_grace_group();
        } else if (is_shorthand_character(*c)) {
            parse_shorthand_decoration();
        } else if (*c == '.') {
            parse_dot();
        } else if (*c == '-') {
            read_stray_chord_tie(open);
        } else if (*c == '=' || *c == '^' || *c == '_') {
            read_chord_accidental(open);
        } else if (is_note_letter(*c)) {
            // Tested before the user symbols, so a letter from A to G, in either case, remains a
            // note inside a chord even if the tune defines it as a symbol.
            add_chord_member(open, std::nullopt);
        } else if (is_user_symbol(c)) {
            parse_shorthand_decoration();
        } else if (*c == '(' && !(peek_next_char() && chars::is_ascii_digit(*peek_next_char()))) {
            // A "(" before a digit, as in "(3", is not a slur and falls through to the
            // unknown-token branch.
            add_token(pos_, pos_ + 1, MusicTokenKind::Slur);
            open.open_marks.push_back({span(pos_, pos_ + 1), false, false});
            ++pos_;
        } else if (*c == ')') {
            read_chord_slur_end(open);
        } else {
            skip_unknown_chord_token();
        }
    }
    recover_unclosed_chord(open, recover_members);
    return std::nullopt;
}

void MusicLineParser::skip_unknown_chord_token() {
    flush_pending_attachments();
    const std::size_t at = pos_;
    // Steps over a whole character, which may take several bytes, so the span never splits one.
    bump_char();
    add_token(at, pos_, MusicTokenKind::Malformed);
    push_malformed(span(at, pos_), MalformedKind::UnknownToken, "abc.music.unknown_chord_token",
                   "Unknown chord-member token was preserved and skipped");
}

void MusicLineParser::add_chord_member(OpenChord& open, std::optional<AccidentalSyntax> accidental) {
    ChordMemberSyntax member;
    // Must come before the tie, which is looked for straight after the note's octave marks and
    // length.
    member.note = parse_note_syntax(accidental);
    member.tie = parse_chord_member_tie();
    // The member takes every slur start since the previous one: in "[(CE]" the mark goes to C and
    // E gets none. The clear afterwards is needed because a moved-from vector has no guaranteed
    // content.
    member.slur_starts = std::move(open.open_marks);
    open.open_marks.clear();
    // The member's span is that of its note, so a tie after it lies outside.
    member.span = member.note.span;
    open.chord.members.push_back(std::move(member));
}

void MusicLineParser::read_chord_accidental(OpenChord& open) {
    const AccidentalSyntax accidental = parse_accidental_token();
    const auto next = current();
    if (next && is_note_letter(*next)) {
        add_chord_member(open, accidental);
    } else {
        // Unlike outside a chord, there is no search past digits: in "[^2C]" the accidental is
        // reported, "2" goes back to the chord loop and C is read without an accidental.
        push_malformed(accidental.span, MalformedKind::MalformedAccidental, "abc.music.malformed_accidental",
                       "Accidentals must appear immediately before a chord member note");
    }
}

void MusicLineParser::read_stray_chord_tie(OpenChord& open) {
    const TieSyntax tie = *parse_chord_member_tie();
    diagnostics.push_back(Diagnostic::warning("abc.music.redundant_tie",
                                              "A tie marker inside a chord was not directly after a member note",
                                              tie.span)
                              .with_spec_reference(tune_body_reference())
                              .with_constant_note("The tie was attached to the preceding member if any, otherwise "
                                                  "discarded."));
    // In "[C -E]" the space keeps the tie from C's note, so it is attached to C here. A tie the
    // member already has is not replaced.
    if (!open.chord.members.empty() && !open.chord.members.back().tie) {
        open.chord.members.back().tie = tie;
    }
}

void MusicLineParser::read_chord_slur_end(OpenChord& open) {
    add_token(pos_, pos_ + 1, MusicTokenKind::Slur);
    const SlurSyntax mark{span(pos_, pos_ + 1), false, true};
    ++pos_;
    if (open.chord.members.empty()) {
        open.early_closes.push_back(mark);
    } else {
        open.chord.members.back().slur_ends.push_back(mark);
    }
}

std::size_t MusicLineParser::close_chord(OpenChord& open) {
    bump_char();
    open.chord.close_bracket = span(pos_ - 1, pos_);
    // This length belongs to the whole chord, as in "[CE]2"; the members keep their own.
    open.chord.length = parse_length_suffix();
    open.chord.span = span(open.start, pos_);
    // Added after the tokens of the members and spanning them, so tokens do not come in order of
    // their start.
    add_token(open.start, pos_, MusicTokenKind::Chord);
    // Taken before the append, because slur marks may follow the chord and it need not be the last
    // item.
    const std::size_t index = items.size();
    items.emplace_back(std::move(open.chord));
    for (const SlurSyntax& mark : open.early_closes) {
        items.emplace_back(mark);
    }
    for (const SlurSyntax& mark : open.open_marks) {
        items.emplace_back(mark);
    }
    return index;
}

void MusicLineParser::recover_unclosed_chord(OpenChord& open, bool recover_members) {
    // Unclosed: cut by a bar character or by the end of the code part.
    const bool cut_by_bar = !at_end();
    add_token(open.start, pos_, MusicTokenKind::Malformed);
    push_malformed(span(open.start, pos_), MalformedKind::UnclosedChord, "abc.music.unclosed_chord",
                   "Chord group was preserved and skipped");
    // At the end of the code part, or when the caller does not ask for recovery, the members are
    // dropped and only the report remains.
    if (!recover_members || !cut_by_bar) {
        return;
    }
    // Each member is laid out as in a plain line: slur starts, note, tie, slur ends. "[(CE-)|"
    // gives the slur start, C, E, the tie and the slur end.
    for (ChordMemberSyntax& member : open.chord.members) {
        for (const SlurSyntax& mark : member.slur_starts) {
            items.emplace_back(mark);
        }
        items.emplace_back(std::move(member.note));
        if (member.tie) {
            items.emplace_back(*member.tie);
        }
        for (const SlurSyntax& mark : member.slur_ends) {
            items.emplace_back(mark);
        }
    }
    for (const SlurSyntax& mark : open.early_closes) {
        items.emplace_back(mark);
    }
}

}  // namespace orvik_core::parse::music
