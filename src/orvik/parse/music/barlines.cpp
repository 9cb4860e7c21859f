// Barline spellings, the colons that stand for repeats, and variant endings.
#include <array>

#include "orvik/parse/barline.h"
#include "orvik/parse/music/line_parser.h"
#include "orvik/parse/music/music_line.h"
#include "orvik/syntax/chars.h"

namespace orvik_core::parse::barline {

using diagnostic::Diagnostic;
using diagnostic::Span;
using syntax::music::BarlineKind;

namespace {

diagnostic::SpecReference bar_symbols_reference() {
    return diagnostic::abc_reference("ABC 2.1 section 4.8 repeat/bar symbols");
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

// Names the kind of a spelling given without its leading dot. The table is asked first, and only
// spellings it lacks reach the rules below, whose order matters because several can match one
// spelling. "|||" matches no rule and ends as Liberal.
BarlineKind barline_kind(std::string_view s, bool dotted) {
    if (dotted) {
        return BarlineKind::Dotted;
    }
    struct Exact {
        std::string_view spelling;
        BarlineKind kind;
    };
    static constexpr std::array<Exact, 16> exact = {{
        {"|", BarlineKind::Regular},
        {"||", BarlineKind::Double},
        {"|]", BarlineKind::Final},
        {"[|", BarlineKind::ThickThin},
        {"|:", BarlineKind::RepeatStart},
        {":|", BarlineKind::RepeatEnd},
        {"::", BarlineKind::DoubleRepeat},
        {"|::", BarlineKind::RepeatStart},
        {"||:", BarlineKind::RepeatStart},
        {"[|:", BarlineKind::RepeatStart},
        {"::|", BarlineKind::RepeatEnd},
        {":||", BarlineKind::RepeatEnd},
        {":|]", BarlineKind::RepeatEnd},
        {":|:", BarlineKind::DoubleRepeat},
        {"[|]", BarlineKind::Invisible},
        {":||:", BarlineKind::DoubleRepeat},
    }};
    // The table must come before the rules, which would judge some of its rows otherwise: "[|]"
    // would come out as Final instead of Invisible, and "::" as Liberal.
    for (const Exact& row : exact) {
        if (row.spelling == s) {
            return row.kind;
        }
    }
    // Spellings with a closing bracket go from the most to the least specific: ":|]:" repeats both
    // ways, "|]:" starts a repeat, "::|]" ends one, and "|]|" is Final. A bracket spelling that
    // fits none of these, such as ":]", falls through to the rules below.
    if (contains(s, "]")) {
        if (contains(s, ":|") && s.ends_with(':')) {
            return BarlineKind::DoubleRepeat;
        }
        if (s.ends_with(':') && contains(s, "|")) {
            return BarlineKind::RepeatStart;
        }
        if (contains(s, ":|")) {
            return BarlineKind::RepeatEnd;
        }
        if (s.starts_with("|]")) {
            return BarlineKind::Final;
        }
    }
    // A leading colon closes a repeat, and a later "|:" opens another: ":|||" is RepeatEnd,
    // "::||:" is DoubleRepeat.
    if (s.starts_with(':') && (contains(s, "|") || contains(s, "]"))) {
        return contains(s, "|:") ? BarlineKind::DoubleRepeat : BarlineKind::RepeatEnd;
    }
    // Without a leading colon the order of the parts decides. In "[:||:" the ":|" at 1 comes
    // before the "|:" at 3, giving DoubleRepeat. In "|:|" the "|:" comes first, giving
    // RepeatStart.
    if (contains(s, "|:")) {
        const std::size_t end_repeat = s.find(":|");
        return end_repeat != std::string_view::npos && end_repeat < s.find("|:") ? BarlineKind::DoubleRepeat
                                                                                 : BarlineKind::RepeatStart;
    }
    if (contains(s, ":|")) {
        return BarlineKind::RepeatEnd;
    }
    // Brackets without a repeat part end here: "]" is Final, while "[:]" holds a colon and is
    // Liberal.
    if (contains(s, "]")) {
        return contains(s, ":") ? BarlineKind::Liberal : BarlineKind::Final;
    }
    return BarlineKind::Liberal;
}

Diagnostic liberal_barline_warning(Span span, std::string_view spelling) {
    return Diagnostic::warning(
               "abc.music.barline.liberal",
               "Liberal barline spelling `" + std::string(spelling) + "` was normalized as a measure boundary", span)
        .with_spec_reference(bar_symbols_reference())
        .with_constant_note("The exact spelling is preserved in syntax; lowering uses a regular barline.");
}

Diagnostic barline_syntax_policy_info(Span span, BarlineKind kind) {
    std::string message = "Barline was preserved for MusicXML export policy";
    // Kinds without a branch keep the general message.
    if (kind == BarlineKind::Dotted) {
        message = "Dotted barline was preserved for MusicXML export policy";
    } else if (kind == BarlineKind::Dashed) {
        message = "Dashed barline was preserved for MusicXML export policy";
    } else if (kind == BarlineKind::Invisible) {
        message = "Invisible barline was preserved for MusicXML export policy";
    }
    return Diagnostic::info("abc.music.barline.policy", std::move(message), span)
        .with_spec_reference(bar_symbols_reference());
}

Diagnostic invalid_repeat_ending_warning(Span span) {
    return Diagnostic::warning("abc.music.invalid_repeat_ending", "Repeat ending range is malformed", span)
        .with_spec_reference(bar_symbols_reference())
        .with_constant_note("The repeat ending syntax was preserved and skipped.");
}

Diagnostic line_leading_colon_repeat_warning(Span span) {
    return Diagnostic::warning("abc.music.barline.recovered_repeat",
                               "A line-leading `:` was recovered as a repeat start (write `|:`)", span)
        .with_spec_reference(bar_symbols_reference())
        .with_constant_note("A repeat start is spelled `|:`; the bare `:` was treated as one.");
}

}  // namespace orvik_core::parse::barline

namespace orvik_core::parse::music {

// Takes the longest run of bar characters from pos_ as one spelling, then reads an ending number
// that touches it. Callers must be on a bar character, or on a dot followed by one, since
// otherwise nothing would be consumed.
void MusicLineParser::parse_barline(bool dotted) {
    flush_pending_attachments();
    const std::size_t start = pos_;
    if (dotted) {
        ++pos_;
    }
    const std::size_t spelling_start = pos_;
    while (const auto c = current()) {
        if (*c == '[') {
            // A "[" belongs to the spelling when it is the first character or when "|" follows it.
            // In "|[1" and "|[ceg]" the spelling therefore stops after "|", leaving the bracket
            // for an ending or a chord.
            if (pos_ != spelling_start && !is(pos_ + 1, '|')) {
                break;
            }
            ++pos_;
        } else if (*c == ']') {
            ++pos_;
            // A "]" ends the spelling unless "|" follows directly. For "|]:" the loop stops after
            // "|]", and parse_colon later joins the colon to that barline.
            if (!current_is('|')) {
                break;
            }
        } else if (*c == '|' || *c == ':') {
            ++pos_;
        } else {
            break;
        }
    }
    BarlineSyntax barline;
    // The text keeps the leading dot, while the kind is judged without it. parse_colon relies on
    // this when it cuts the first character off a dotted text.
    barline.text = std::string(code_.substr(start, pos_ - start));
    barline.span = span(start, pos_);
    barline.dotted = dotted;
    barline.kind = barline::barline_kind(code_.substr(spelling_start, pos_ - spelling_start), dotted);
    // A barline taken into the run before it gets neither a token nor an item of its own, but it
    // is still reported below like any other.
    const bool in_run = extend_barline_run(barline);
    if (!in_run) {
        add_token(start, pos_, MusicTokenKind::Barline);
    }
    // The diagnostics have to be made before the barline is moved into items, because they read
    // its span and text.
    if (barline.kind == BarlineKind::Dotted || barline.kind == BarlineKind::Invisible) {
        diagnostics.push_back(barline::barline_syntax_policy_info(barline.span, barline.kind));
    } else if (barline.kind == BarlineKind::Liberal) {
        diagnostics.push_back(barline::liberal_barline_warning(barline.span, barline.text));
    }
    if (!in_run) {
        items.emplace_back(std::move(barline));
    }
    // Only a digit touching the barline starts an ending, as in "|1". For "| 1" the digit is met
    // later by parse_malformed_digits.
    const auto next = current();
    if (next && chars::is_ascii_digit(*next)) {
        parse_variant_ending(true);
    }
}

// Folds a barline into the previous item when both have the same spelling and touch, so a long row
// of equal barlines costs one item and one token. "[:][:]" becomes a single item with the text
// "[:]" and a count of 2. It returns false, changing nothing, when the barline needs an item of
// its own.
bool MusicLineParser::extend_barline_run(const BarlineSyntax& barline) {
    if (barline.kind != BarlineKind::Regular && barline.kind != BarlineKind::Liberal) {
        return false;
    }
    if (items.empty() || tokens.empty()) {
        return false;
    }
    auto* run = std::get_if<BarlineSyntax>(&items.back());
    MusicToken& token = tokens.back();
    // The last item and the last token must describe the same stretch, since both are lengthened
    // together below. Only the span and the count grow; the text stays one spelling, which keeps
    // this comparison valid for the next barline.
    if (run == nullptr || run->kind != barline.kind || run->text != barline.text ||
        run->span.end != barline.span.start || token.kind != MusicTokenKind::Barline || token.span != run->span) {
        return false;
    }
    run->span.end = barline.span.end;
    ++run->count;
    token.span.end = barline.span.end;
    return true;
}

// Decides what a colon means from its neighbours. In order, it can begin a longer spelling, close
// a repeat before "[1", extend the barline it touches, open a repeat at the start of the line, be
// a stray mark between blanks, or stand as a barline alone. Moving a test changes the meaning of
// spellings that match more than one.
void MusicLineParser::parse_colon() {
    const auto next = peek_next_char();
    if (next == U':' || next == U']' || next == U'|') {
        parse_barline(false);
        return;
    }
    if (next == U'[' && chars::is_ascii_digit(char_at(pos_ + 2).value_or(0))) {
        parse_bare_colon_repeat_end();
        return;
    }
    if (!items.empty()) {
        // Spans hold offsets in the whole source and pos_ an offset in this line, hence base_ in
        // the comparison. Equality means that nothing lies between the barline and the colon.
        if (auto* barline = std::get_if<BarlineSyntax>(&items.back()); barline && barline->span.end == base_ + pos_) {
            if (barline->count > 1) {
                // The colon joins the last spelling of a run ("[:][:]:"), not the run.
                BarlineSyntax last = take_last_of_run(*barline);
                // Adding to items may move its storage, so the pointer has to be taken again from
                // the new element.
                barline = &std::get<BarlineSyntax>(items.emplace_back(std::move(last)));
            }
            ++pos_;
            barline->text.push_back(':');
            barline->span.end = base_ + pos_;
            const std::string_view spelling =
                barline->dotted ? std::string_view(barline->text).substr(1) : std::string_view(barline->text);
            // The colon can change the kind, so it is worked out again: "|]" was Final, and "|]:"
            // is RepeatStart.
            barline->kind = barline::barline_kind(spelling, barline->dotted);
            // The colon gets its own token although it joined an existing item. Token and item
            // spans then differ, so extend_barline_run will not extend this barline.
            add_token(pos_ - 1, pos_, MusicTokenKind::Barline);
            return;
        }
    }
    bool before_blank = true;
    if (pos_ > 0) {
        std::size_t previous = pos_ - 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping back over them finds its
        // first byte, so that white space of several bytes is recognised too.
        while (previous > 0 && (static_cast<unsigned char>(code_[previous]) & 0xC0) == 0x80) {
            --previous;
        }
        before_blank = is_white_space_at(previous);
    }
    const bool after_blank = !next || chars::is_white_space(*next);
    // In ":abc" the first colon of the line is taken for a repeat start, with a warning. A blank
    // or the line's end after it leads to the malformed branch below instead.
    if (pos_ == first_non_space_ && !after_blank) {
        flush_pending_attachments();
        ++pos_;
        add_token(pos_ - 1, pos_, MusicTokenKind::Barline);
        diagnostics.push_back(barline::line_leading_colon_repeat_warning(span(pos_ - 1, pos_)));
        items.emplace_back(BarlineSyntax{":", span(pos_ - 1, pos_), false, BarlineKind::RepeatStart});
        return;
    }
    if (before_blank && after_blank) {
        flush_pending_attachments();
        ++pos_;
        add_token(pos_ - 1, pos_, MusicTokenKind::Malformed);
        push_malformed(span(pos_ - 1, pos_), MalformedKind::InvalidBarline, "abc.music.invalid_barline",
                       "A repeat dot must be part of a barline spelling");
        return;
    }
    // The colon touches something on at least one side, as in "a:b". Alone it matches no rule of
    // barline_kind, so it becomes a Liberal barline with a warning.
    parse_barline(false);
}

// The kind is set directly because barline_kind would call a lone ":" Liberal. Only the colon is
// consumed; the "[1" behind it is left for parse_bracket.
void MusicLineParser::parse_bare_colon_repeat_end() {
    flush_pending_attachments();
    ++pos_;
    add_token(pos_ - 1, pos_, MusicTokenKind::Barline);
    items.emplace_back(BarlineSyntax{":", span(pos_ - 1, pos_), false, BarlineKind::RepeatEnd});
}

// Tells whether the "[" at pos_ meets its "]" before a barline, another "[" or the end of the
// line, ignoring those characters inside quotes. parse_bracket uses it for a bracket followed by a
// quote: ["Am"ceg] is a chord, while ["last" ab| is a labelled ending.
bool MusicLineParser::left_bracket_closes_before_barline() {
    // The answer from any position depends only on that position and on whether the scan is inside quotes, so it is
    // kept per position: many "[" tests on one line cost one pass over it.
    for (auto& answers : bracket_answers_) {
        if (answers.empty()) {
            // The extra slot stands for the end of the line, which a scan can reach. -1 means not
            // yet known, 0 no and 1 yes.
            answers.assign(code_.size() + 1, -1);
        }
    }
    std::vector<std::pair<std::size_t, int>> visited;
    std::size_t at = pos_ + 1;
    int quoted = 0;
    std::size_t backslashes = 0;
    bool answer = false;
    while (true) {
        const std::int8_t known = bracket_answers_[quoted][at];
        if (known >= 0) {
            answer = known == 1;
            break;
        }
        if (at >= code_.size()) {
            answer = false;
            visited.emplace_back(at, quoted);
            break;
        }
        visited.emplace_back(at, quoted);
        const char c = code_[at];
        if (c == '"' && backslashes % 2 == 0) {
            quoted = 1 - quoted;
        } else if (!quoted && c == ']') {
            answer = true;
            break;
        } else if (!quoted && (c == '|' || c == '[')) {
            // Chords do not nest: a "]" after another "[" closes that one (a chord or an inline field of the
            // ending's own music), not this bracket.
            answer = false;
            break;
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
        ++at;
    }
    // Each position passed leads to the same stop, so they all get this answer, filed under the
    // quote state the scan had there.
    for (const auto& [position, state] : visited) {
        bracket_answers_[state][position] = answer ? 1 : 0;
    }
    return answer;
}

// Reads an ending from its "[" or, after a barline, straight from its first digit. The flag also
// decides whether a quoted label or a closing "]" is accepted.
void MusicLineParser::parse_variant_ending(bool after_barline) {
    const std::size_t start = pos_;
    VariantEndingSyntax ending;
    ending.after_barline = after_barline;
    if (!after_barline) {
        ++pos_;
    }
    if (!after_barline && current_is('"')) {
        const std::size_t quote = pos_;
        ++pos_;
        std::size_t backslashes = 0;
        while (!at_end() && !(code_[pos_] == '"' && backslashes % 2 == 0)) {
            backslashes = code_[pos_] == '\\' ? backslashes + 1 : 0;
            ++pos_;
        }
        if (!at_end()) {
            ++pos_;
            // pos_ is past the closing quote here, so 2 is taken off for both quotes. With the
            // opening quote at 1 and a one-letter label, pos_ is 4 and the length is 4 - 1 - 2 =
            // 1.
            ending.parts.emplace_back(
                EndingLabel{span(quote, pos_), std::string(code_.substr(quote + 1, pos_ - quote - 2))});
        }
    } else {
        // Collects numbers and ranges separated by commas: "1,3-5" gives the number 1 and the
        // range 3 to 5. A trailing comma is consumed and ends the list, as no number follows it.
        while (const auto first = parse_number_token()) {
            if (current_is('-')) {
                ++pos_;
                if (const auto second = parse_number_token()) {
                    ending.parts.emplace_back(EndingRange{*first, *second, Span{first->span.start, second->span.end}});
                } else {
                    // For "1-" the first number is kept as a part and the missing second one only
                    // causes a warning, so the ending still becomes an item.
                    ending.parts.emplace_back(EndingNumber{*first});
                    diagnostics.push_back(barline::invalid_repeat_ending_warning(span(start, pos_)));
                    break;
                }
            } else {
                ending.parts.emplace_back(EndingNumber{*first});
            }
            if (!current_is(',')) {
                break;
            }
            ++pos_;
        }
    }
    if (!after_barline && current_is(']')) {
        ++pos_;
    }
    add_token(start, pos_, MusicTokenKind::VariantEnding);
    ending.span = span(start, pos_);
    // An unclosed label leaves the parts empty as well, so it ends here as a malformed item
    // covering everything read.
    if (ending.parts.empty()) {
        push_malformed(ending.span, MalformedKind::InvalidRepeatEnding, "abc.music.invalid_repeat_ending",
                       "Repeat ending did not contain an ending number");
        return;
    }
    items.emplace_back(std::move(ending));
}

}  // namespace orvik_core::parse::music
