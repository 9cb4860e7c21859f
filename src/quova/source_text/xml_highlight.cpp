/*
 * Colours XML by running a state machine over its bytes. lex_byte picks a rule by the current
 * state, and that rule returns the class of one byte together with the state for the next.
 * xml_layout_segments_from_state feeds each returned state into the next call and joins
 * neighbouring bytes of one class into a segment. Nothing is remembered outside LexerState, so
 * lexing can resume at any byte whose preceding state was saved, provided the text is the same.
 */
#include "quova/source_text/xml_highlight.h"

#include <algorithm>

namespace quova_source_text::xml_highlight {

namespace {

bool is_xml_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Requires pos <= text.size(), because the unsigned subtraction would wrap round otherwise. A
// pattern cut off by the end of the text does not match.
bool starts_with_at(std::string_view text, std::size_t pos, std::string_view pattern) {
    return text.size() - pos >= pattern.size() && text.compare(pos, pattern.size(), pattern) == 0;
}

Lexed to(ByteClass c, LexState s, std::uint8_t sub = 0) {
    return {c, {s, sub}};
}

Lexed lex_text(std::string_view text, std::size_t pos) {
    if (text[pos] != '<') {
        return to(ByteClass::Text, LexState::Text);
    }
    // The longer openers must be tested before "<!", which is a prefix of both "<!--" and
    // "<![CDATA[". Only the "<" is consumed here; the remaining bytes of the opener are lexed in
    // the new state.
    if (starts_with_at(text, pos, "<!--")) {
        return to(ByteClass::Comment, LexState::Comment);
    }
    if (starts_with_at(text, pos, "<![CDATA[")) {
        return to(ByteClass::Declaration, LexState::CData);
    }
    if (starts_with_at(text, pos, "<?")) {
        return to(ByteClass::Declaration, LexState::ProcessingInstruction);
    }
    if (starts_with_at(text, pos, "<!")) {
        return to(ByteClass::Declaration, LexState::Declaration);
    }
    return to(ByteClass::Punctuation, LexState::AfterOpen);
}

// Right after "<" and inside a tag name the rules differ only in what "/" leads to.
Lexed lex_name(char c, LexState after_slash) {
    if (is_xml_space(c)) {
        return to(ByteClass::Text, LexState::InsideTag);
    }
    // In "</note>" the slash leads to TagName, so "note" is coloured as a name. In "<rest/>" it
    // leads to InsideTag, where the ">" still ends the tag.
    if (c == '/') {
        return to(ByteClass::Punctuation, after_slash);
    }
    if (c == '>') {
        return to(ByteClass::Punctuation, LexState::Text);
    }
    return to(ByteClass::TagName, LexState::TagName);
}

Lexed lex_inside_tag(char c) {
    if (is_xml_space(c)) {
        return to(ByteClass::Text, LexState::InsideTag);
    }
    // The opening quote is kept in sub so that only the same character ends the value: in "it's"
    // the apostrophe does not match the stored double quote.
    if (c == '"' || c == '\'') {
        return to(ByteClass::AttributeValue, LexState::QuotedValue, static_cast<std::uint8_t>(c));
    }
    if (c == '/' || c == '=') {
        return to(ByteClass::Punctuation, LexState::InsideTag);
    }
    if (c == '>') {
        return to(ByteClass::Punctuation, LexState::Text);
    }
    return to(ByteClass::AttributeName, LexState::InsideTag);
}

// Comments and CDATA sections end at ">" after two of their closing characters.
Lexed lex_closing_run(char c, std::uint8_t sub, char closer, ByteClass cls, LexState self) {
    // Needs two closers directly before the ">", so "->" inside a comment does not end it.
    if (c == '>' && sub == 2) {
        return to(cls, LexState::Text);
    }
    // The count stops at 2, so a longer run still closes: for "--->" sub goes 1, 2, 2 and then ">"
    // ends the comment. Any other byte sets it back to 0.
    if (c == closer) {
        return to(cls, self, static_cast<std::uint8_t>(std::min(sub + 1, 2)));
    }
    return to(cls, self, 0);
}

}  // namespace

// Requires pos < text.size(). Only the Text state reads past pos, up to nine bytes from a "<"; the
// other states decide from the byte and sub alone.
Lexed lex_byte(std::string_view text, std::size_t pos, LexerState state) {
    char c = text[pos];
    switch (state.state) {
        case LexState::Text:
            return lex_text(text, pos);
        case LexState::AfterOpen:
            return lex_name(c, LexState::TagName);
        case LexState::TagName:
            return lex_name(c, LexState::InsideTag);
        case LexState::InsideTag:
            return lex_inside_tag(c);
        case LexState::QuotedValue:
            // The closing quote still belongs to the value and gets its colour; the state after it
            // is InsideTag, ready for another attribute.
            if (static_cast<std::uint8_t>(c) == state.sub) {
                return to(ByteClass::AttributeValue, LexState::InsideTag);
            }
            return to(ByteClass::AttributeValue, LexState::QuotedValue, state.sub);
        case LexState::Comment:
            return lex_closing_run(c, state.sub, '-', ByteClass::Comment, LexState::Comment);
        case LexState::CData:
            return lex_closing_run(c, state.sub, ']', ByteClass::Declaration, LexState::CData);
        case LexState::ProcessingInstruction:
            // Here sub is 1 only when the byte before was "?", so a lone ">" inside the
            // instruction does not end it.
            if (c == '>' && state.sub == 1) {
                return to(ByteClass::Declaration, LexState::Text);
            }
            return to(ByteClass::Declaration, LexState::ProcessingInstruction, c == '?' ? 1 : 0);
        case LexState::Declaration:
            return to(ByteClass::Declaration, c == '>' ? LexState::Text : LexState::Declaration);
    }
    // Reached only with a state outside the enumerators, since every case returns.
    return to(ByteClass::Text, LexState::Text);
}

std::uint32_t class_colour(ByteClass c, const HighlightColours& colours) {
    switch (c) {
        case ByteClass::TagName:
            return colours.accent_violet;
        case ByteClass::AttributeName:
            return colours.accent_blue;
        case ByteClass::AttributeValue:
            return colours.ok;
        case ByteClass::Punctuation:
        case ByteClass::Comment:
            return colours.muted_text;
        case ByteClass::Declaration:
            return colours.warning;
        case ByteClass::Text:
            break;
    }
    return colours.primary_text;
}

std::pair<std::vector<HighlightSegment>, LexerState> xml_layout_segments_from_state(std::string_view text,
                                                                                    std::size_t start, std::size_t end,
                                                                                    LexerState state,
                                                                                    const HighlightColours& colours) {
    std::vector<HighlightSegment> out;
    // Only end is clamped. With start at or past the clamped end the result is no segments and the
    // state as it was given.
    end = std::min(end, text.size());
    std::size_t run_start = start;
    ByteClass run_class = ByteClass::Text;
    for (std::size_t i = start; i < end; ++i) {
        // Passes the whole text rather than the range, so an opener such as "<!--" is recognised
        // even when end falls in the middle of it.
        Lexed lexed = lex_byte(text, i, state);
        state = lexed.next;
        // The first byte only sets the class of the run; without the i > start test a range
        // beginning with "<" would open with an empty Text segment. For "<a>" the runs are 0-1,
        // 1-2 and 2-3.
        if (i > start && lexed.byte_class != run_class) {
            out.push_back({SegmentKind::Plain, 0, run_start - start, i - start, class_colour(run_class, colours)});
            run_start = i;
        }
        run_class = lexed.byte_class;
    }
    // The last run is still open when the loop ends, so it is closed here. The segments therefore
    // cover the range without gaps.
    if (end > start) {
        out.push_back({SegmentKind::Plain, 0, run_start - start, end - start, class_colour(run_class, colours)});
    }
    return {std::move(out), state};
}

std::vector<HighlightSegment> xml_layout_segments(std::string_view text, const HighlightColours& colours) {
    return xml_layout_segments_from_state(text, 0, text.size(), {}, colours).first;
}

}  // namespace quova_source_text::xml_highlight
