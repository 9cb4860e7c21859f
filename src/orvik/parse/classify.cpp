/*
 * Turns the line table of an ABC text into a line map, and the map into coarse tokens for
 * colouring. One builder walks the lines in order: it shapes a line by its opening characters,
 * stores it, and lets a state machine give it a scope and open or close tunes and regions. The
 * state left by the line before decides whether plain text is music or free text. Text blocks,
 * continuations and line tokens are tracked after that, and a last step closes what the end of the
 * text leaves open. The token pass then reads the finished map.
 */
#include "orvik/parse/classify.h"

#include "orvik/syntax/chars.h"

namespace orvik_core::parse {

using diagnostic::Span;
using syntax::tune::ClassifiedLine;
using syntax::tune::ContinuationKind;
using syntax::tune::LineKind;
using syntax::tune::LineMap;
using syntax::tune::LineRange;
using syntax::tune::LineScope;
using syntax::tune::LineTokenKind;
using syntax::tune::RegionKind;
using syntax::tune::ScopeKind;
using syntax::tune::SurfaceToken;
using syntax::tune::SurfaceTokenKind;
using syntax::tune::TuneLines;

// Skips leading white space first, so "  %%center Hi" gives "center", while "%% center" gives an
// empty name, which is not the same as an absent one.
std::optional<std::string_view> directive_name(std::string_view line_text) {
    const std::string_view rest = line_text.substr(chars::leading_white_space(line_text));
    if (!rest.starts_with("%%")) {
        return std::nullopt;
    }
    const std::string_view after = rest.substr(2);
    return after.substr(0, chars::find_white_space(after));
}

// Counts the run of backslashes just before a character. In "a\%b%c" the first percent follows one
// backslash and is passed over, so the result is 4; in "\\%" the two backslashes escape each other
// and the result is 2.
std::size_t find_unescaped_percent(std::string_view text) {
    std::size_t backslashes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && backslashes % 2 == 0) {
            return i;
        }
        // A character other than a backslash breaks the run, an escaped percent included, so
        // backslashes further left do not count for a later percent.
        backslashes = text[i] == '\\' ? backslashes + 1 : 0;
    }
    return text.size();
}

namespace {

// What the first characters of a line make of it, before the state of the pass is looked at.
enum class Shape { Blank, ReferenceField, KeyField, TypesetText, TextLine, Other };

// Where the pass stands between two lines. Only in the two tune states do tune_ and tune_start_
// describe an open tune; in the others they may still hold the values of the last one.
enum class State { Start, FileHeader, Outside, FreeText, TuneHeader, TuneBody };

// ASCII case is ignored, so "%%BeginText" counts. begintext and endtext are in the list so that
// the lines that open and close a block belong to its region.
bool is_typeset_directive(std::string_view name) {
    return chars::equals_ignore_ascii_case(name, "text") || chars::equals_ignore_ascii_case(name, "center") ||
           chars::equals_ignore_ascii_case(name, "begintext") || chars::equals_ignore_ascii_case(name, "endtext");
}

// The working state of the classification pass.
class LineMapBuilder {
  public:
    // Keeps a reference, so the source text must outlive the builder.
    explicit LineMapBuilder(const source::SourceText& source) : source_(source) {}

    // Lines go through strictly in order, because state_ and the open starts carry over from one
    // line to the next. The map is moved out at the end, so a builder serves for one run.
    LineMap build() {
        for (std::size_t index = 0; index < source_.lines.size(); ++index) {
            classify(index);
        }
        finish();
        return std::move(map_);
    }

  private:
    const source::SourceText& source_;
    LineMap map_;
    State state_ = State::Start;
    std::size_t tune_ = 0;
    std::size_t tune_counter_ = 0;
    std::size_t tune_start_ = 0;
    // First line after the K: field of the open tune; empty while the header runs, and still empty
    // at the tune's end when no K: came.
    std::optional<std::size_t> body_start_;
    // Set while a file header is open. Its close method resets it, so that a second close does
    // nothing; the free text and text region starts work the same way.
    std::optional<std::size_t> file_header_start_;
    std::optional<std::size_t> free_text_start_;
    std::optional<std::size_t> text_region_start_;
    // The last field or "+:" line, which a following "+:" line would continue.
    std::optional<std::size_t> field_candidate_;
    // The last music line of the open tune, if it ended in a backslash that still waits for the
    // next music line.
    std::optional<std::size_t> pending_backslash_;
    // True from a begintext line until its endtext line has been handled. While it is set, a line
    // that is not blank is typeset text whatever it looks like.
    bool in_text_block_ = false;

    std::string_view text(Span span) const { return source_.view(span); }

    // The index may equal the number of stored lines, which stands for the end of the text.
    std::size_t line_start(std::size_t index) const {
        return index < map_.lines.size() ? map_.lines[index].content.start : source_.text.size();
    }

    // The end is exclusive. An empty range becomes an empty span at the start of its first line,
    // so even a missing body has a position in the text.
    Span lines_span(std::size_t first, std::size_t end) const {
        if (first >= end) {
            const std::size_t at = line_start(first);
            return {at, at};
        }
        return {map_.lines[first].content.start, map_.lines[end - 1].full.end};
    }

    // Regions are appended as they close, not by where they start: a text block that ends inside a
    // tune is recorded before the tune. A range without lines leaves no record.
    void record_region(RegionKind kind, std::optional<std::size_t> tune, std::size_t first, std::size_t end) {
        if (first >= end) {
            return;
        }
        map_.regions.push_back({kind, tune, lines_span(first, end), LineRange{first, end}});
    }

    void close_file_header(std::size_t end) {
        if (file_header_start_) {
            record_region(RegionKind::FileHeader, std::nullopt, *file_header_start_, end);
            file_header_start_.reset();
        }
    }

    void close_free_text(std::size_t end) {
        if (free_text_start_) {
            record_region(RegionKind::FreeText, std::nullopt, *free_text_start_, end);
            free_text_start_.reset();
        }
    }

    void close_text_region(std::size_t end) {
        if (text_region_start_) {
            // The scope of the region's first line decides whether the region belongs to a tune.
            const LineScope scope = map_.lines[*text_region_start_].scope;
            const std::optional<std::size_t> tune =
                scope.carries_tune() ? std::optional<std::size_t>(scope.tune) : std::nullopt;
            record_region(RegionKind::TextBlock, tune, *text_region_start_, end);
            text_region_start_.reset();
        }
    }

    void close_tune(std::size_t end, std::optional<std::size_t> terminator) {
        const std::size_t start = tune_start_;
        // A backslash on the tune's last music line must not join it to the first music line of
        // the next tune.
        pending_backslash_.reset();
        if (start >= end) {
            return;
        }
        // Without a K: field the body is empty and sits at the tune's end, so header and body
        // still cover the tune without a gap.
        const std::size_t body = body_start_.value_or(end);
        TuneLines tune;
        tune.terminator = terminator;
        tune.tune = tune_;
        tune.lines = {start, end};
        tune.header_lines = {start, body};
        tune.body_lines = {body, end};
        tune.span = lines_span(start, end);
        tune.header_span = lines_span(start, body);
        tune.body_span = lines_span(body, end);
        map_.tunes.push_back(tune);
        record_region(RegionKind::Tune, tune_, start, end);
    }

    // Tune numbers are handed out here and nowhere else, in file order from 0. A tune still open
    // must be closed first, since its number, start and body start are overwritten.
    void start_tune(ClassifiedLine& line) {
        tune_ = tune_counter_++;
        tune_start_ = line.index;
        body_start_.reset();
        line.scope = {ScopeKind::TuneHeader, tune_};
        state_ = State::TuneHeader;
    }

    // The blank line that ends a tune, except the empty last line that is only the end of the text.
    void end_tune_at_blank(ClassifiedLine& line) {
        // A last line with no characters is no separator, and the tune ends there without a
        // terminator. A last line that holds spaces does not pass this test and becomes the
        // terminator.
        const bool end_of_text = line.index + 1 == source_.lines.size() && line.content.empty();
        if (end_of_text) {
            line.scope = {ScopeKind::Outside, 0};
            close_tune(line.index, std::nullopt);
        } else {
            line.scope = {ScopeKind::TuneSeparator, tune_};
            close_tune(line.index, line.index);
        }
        state_ = State::Outside;
    }

    // Fills in kind, label and comment but not the scope, which apply_state decides. The tests run
    // from the special to the general: "%abc" and "%%" have to come before the plain "%", and free
    // text or music is what is left.
    Shape shape_line(ClassifiedLine& line) {
        const std::string_view content = text(line.content);
        const std::size_t lead = chars::leading_white_space(content);
        const std::string_view rest = content.substr(lead);
        const std::size_t at = line.content.start + lead;
        line.trimmed = {at, line.content.end};
        // Tested before the text block, so a blank line inside a block ends the current region
        // while in_text_block_ stays set; the typeset line after it opens a new region.
        if (rest.empty()) {
            line.kind = LineKind::Blank;
            return Shape::Blank;
        }
        // An "X:" or "K:" line between begintext and endtext is caught here, and so can neither
        // start a tune nor end a header.
        if (in_text_block_) {
            line.kind = LineKind::TypesetText;
            if (rest.starts_with("%%")) {
                line.label = Span{at, at + 2};
            }
            record_comment(line);
            return Shape::TypesetText;
        }
        // "%abc" and "%abc-2.1" are version lines; "%abcd" falls through to the comment test. The
        // size is tested first, so that rest[4] is read only where it exists.
        if (rest.starts_with("%abc") &&
            (rest.size() == 4 || rest[4] == '-' || chars::is_white_space(chars::decode_at(rest, 4).value))) {
            line.kind = LineKind::Version;
            line.label = Span{at, at + 4};
            return Shape::Other;
        }
        if (rest.starts_with("%%")) {
            line.label = Span{at, at + 2};
            if (is_typeset_directive(directive_name(rest).value_or(""))) {
                line.kind = LineKind::TypesetText;
                return Shape::TypesetText;
            }
            line.kind = LineKind::Directive;
            return Shape::Other;
        }
        if (rest.starts_with("%")) {
            line.kind = LineKind::Comment;
            line.label = Span{at, at + 1};
            return Shape::Other;
        }
        if (rest.starts_with("+:")) {
            line.kind = LineKind::FieldContinuation;
            line.label = Span{at, at + 2};
            record_comment(line);
            return Shape::Other;
        }
        // One ASCII letter and a colon make a field wherever the line stands, in music as in free
        // text.
        if (rest.size() >= 2 && chars::is_ascii_letter(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
            line.kind = LineKind::Field;
            line.field_letter = static_cast<char32_t>(rest[0]);
            line.label = Span{at, at + 2};
            line.field_label = {at, at + 2};
            line.field_value = {at + 2, line.content.end};
            record_comment(line);
            if (rest[0] == 'X') {
                return Shape::ReferenceField;
            }
            if (rest[0] == 'K') {
                return Shape::KeyField;
            }
            return Shape::Other;
        }
        // state_ is still that of the line before, so the line after K: is the first that can be
        // music. A plain line in a tune header gets the kind FreeText, though its scope stays with
        // the tune.
        line.kind = state_ == State::TuneBody ? LineKind::Music : LineKind::FreeText;
        record_comment(line);
        // The backslash is looked for in front of the comment, so the comment has to be recorded
        // first.
        if (line.kind == LineKind::Music) {
            record_trailing_backslash(line);
        }
        return Shape::TextLine;
    }

    void record_comment(ClassifiedLine& line) {
        const std::string_view content = text(line.content);
        const std::size_t percent = find_unescaped_percent(content);
        if (percent < content.size()) {
            line.comment = Span{line.content.start + percent, line.content.end};
        }
    }

    void record_trailing_backslash(ClassifiedLine& line) {
        const std::size_t code_end = line.comment ? line.comment->start : line.content.end;
        const std::string_view code = text({line.content.start, code_end});
        const std::size_t end = chars::end_without_trailing_white_space(code);
        if (end > 0 && code[end - 1] == '\\') {
            const std::size_t at = line.content.start + end - 1;
            line.trailing_backslash = Span{at, at + 1};
        }
    }

    /// A typeset text line stands outside any tune.
    void enter_text_block(ClassifiedLine& line) {
        line.scope = {ScopeKind::TextBlock, 0};
        state_ = State::Outside;
    }

    /// Free text runs from this line to the next blank line or tune.
    void enter_free_text(ClassifiedLine& line) {
        line.scope = {ScopeKind::FreeText, 0};
        free_text_start_ = line.index;
        state_ = State::FreeText;
    }

    // Each handler gives the line its scope. Those that leave a part of the file close it at this
    // line's index, exclusive, before the next part opens.
    void apply_state(ClassifiedLine& line, Shape shape) {
        switch (state_) {
            case State::Start:
                at_start(line, shape);
                return;
            case State::FileHeader:
                in_file_header(line, shape);
                return;
            case State::Outside:
                outside_tunes(line, shape);
                return;
            case State::FreeText:
                in_free_text(line, shape);
                return;
            case State::TuneHeader:
                in_tune_header(line, shape);
                return;
            case State::TuneBody:
                in_tune_body(line, shape);
                return;
        }
    }

    /// Before anything but blank lines, versions and comments has come.
    void at_start(ClassifiedLine& line, Shape shape) {
        const std::size_t index = line.index;
        switch (shape) {
            case Shape::Blank:
                // state_ stays Start, so blank lines, versions and comments in front do not keep a
                // file header from opening later.
                line.scope = {ScopeKind::Preamble, 0};
                return;
            case Shape::ReferenceField:
                start_tune(line);
                return;
            case Shape::TypesetText:
                enter_text_block(line);
                return;
            case Shape::TextLine:
                enter_free_text(line);
                return;
            // Without an open tune a K: field has no special meaning and opens the file header
            // like another field, a "+:" line or a directive.
            case Shape::KeyField:
            case Shape::Other:
                if (line.kind == LineKind::Version || line.kind == LineKind::Comment) {
                    line.scope = {ScopeKind::Preamble, 0};
                    return;
                }
                line.scope = {ScopeKind::FileHeader, 0};
                file_header_start_ = index;
                state_ = State::FileHeader;
                return;
        }
    }

    /// In the fields and directives that open the file, before its first blank line.
    void in_file_header(ClassifiedLine& line, Shape shape) {
        const std::size_t index = line.index;
        switch (shape) {
            case Shape::Blank:
                line.scope = {ScopeKind::Outside, 0};
                close_file_header(index);
                state_ = State::Outside;
                return;
            case Shape::ReferenceField:
                // Closing at this index leaves the X: line out of the header region.
                close_file_header(index);
                start_tune(line);
                return;
            case Shape::TypesetText:
                close_file_header(index);
                enter_text_block(line);
                return;
            case Shape::TextLine:
                close_file_header(index);
                enter_free_text(line);
                return;
            case Shape::KeyField:
            case Shape::Other:
                line.scope = {ScopeKind::FileHeader, 0};
                return;
        }
    }

    /// Between tunes and text blocks.
    void outside_tunes(ClassifiedLine& line, Shape shape) {
        switch (shape) {
            case Shape::ReferenceField:
                start_tune(line);
                return;
            case Shape::TypesetText:
                enter_text_block(line);
                return;
            case Shape::TextLine:
                enter_free_text(line);
                return;
            case Shape::Blank:
            // A field between tunes does not reopen the file header. The field parser records it
            // but applies it to no state.
            case Shape::KeyField:
            case Shape::Other:
                line.scope = {ScopeKind::Outside, 0};
                return;
        }
    }

    /// In free text, which a blank line ends.
    void in_free_text(ClassifiedLine& line, Shape shape) {
        const std::size_t index = line.index;
        switch (shape) {
            case Shape::Blank:
                // The blank line keeps the FreeText scope, but the region ends before it.
                line.scope = {ScopeKind::FreeText, 0};
                close_free_text(index);
                state_ = State::Outside;
                return;
            case Shape::ReferenceField:
                close_free_text(index);
                start_tune(line);
                return;
            case Shape::TypesetText:
                close_free_text(index);
                enter_text_block(line);
                return;
            case Shape::TextLine:
            // Fields do not end free text; only a blank line, an X: field or typeset text does.
            case Shape::KeyField:
            case Shape::Other:
                line.scope = {ScopeKind::FreeText, 0};
                return;
        }
    }

    /// In a tune's header, from its X: field up to its K: field.
    void in_tune_header(ClassifiedLine& line, Shape shape) {
        const std::size_t index = line.index;
        switch (shape) {
            case Shape::Blank:
                end_tune_at_blank(line);
                return;
            case Shape::ReferenceField:
                // The old tune is closed while tune_ and tune_start_ still describe it. It gets no
                // terminator, as no blank line stands between the two.
                close_tune(index, std::nullopt);
                start_tune(line);
                return;
            case Shape::KeyField:
                line.scope = {ScopeKind::TuneHeader, tune_};
                // The K: line belongs to the header. The body begins on the next line, which may
                // already be the end of the text.
                body_start_ = index + 1;
                state_ = State::TuneBody;
                return;
            case Shape::TypesetText:
            case Shape::TextLine:
            case Shape::Other:
                line.scope = {ScopeKind::TuneHeader, tune_};
                return;
        }
    }

    /// In a tune's music, which a blank line ends.
    void in_tune_body(ClassifiedLine& line, Shape shape) {
        if (shape == Shape::Blank) {
            end_tune_at_blank(line);
            return;
        }
        // K: and X: fields stay lines of the body; neither starts a new part here.
        line.scope = {ScopeKind::TuneBody, tune_};
    }

    // Runs after the line has been shaped, so the endtext line itself still counts as typeset text
    // and stays in the region. Adjacent typeset lines share one region, for example a "%%text"
    // line followed by a "%%center" line.
    void track_text_regions(const ClassifiedLine& line) {
        if (line.kind != LineKind::TypesetText) {
            close_text_region(line.index);
            return;
        }
        if (!text_region_start_) {
            text_region_start_ = line.index;
        }
        const std::string_view name = directive_name(text(line.trimmed)).value_or("");
        if (chars::equals_ignore_ascii_case(name, "begintext")) {
            in_text_block_ = true;
        } else if (chars::equals_ignore_ascii_case(name, "endtext")) {
            in_text_block_ = false;
        }
    }

    void track_continuations(const ClassifiedLine& line) {
        switch (line.kind) {
            case LineKind::Field:
                field_candidate_ = line.index;
                break;
            case LineKind::FieldContinuation:
                // A "+:" line with nothing to continue gets no edge, yet it can itself be
                // continued.
                if (field_candidate_) {
                    const ClassifiedLine& from = map_.lines[*field_candidate_];
                    map_.continuations.push_back({from.index, line.index, Span{from.content.end, line.label->end},
                                                  *line.label, ContinuationKind::Field});
                }
                field_candidate_ = line.index;
                break;
            // These may stand between a field and its "+:" line without breaking the link; a
            // version, blank, music or free text line breaks it.
            case LineKind::Comment:
            case LineKind::Directive:
            case LineKind::TypesetText:
                break;
            default:
                field_candidate_.reset();
                break;
        }
        if (line.kind == LineKind::Music) {
            // Fields and comments between two music lines leave the pending backslash as it is, so
            // the marked line is joined to the next music line of the tune.
            if (pending_backslash_) {
                const ClassifiedLine& from = map_.lines[*pending_backslash_];
                const Span marker = *from.trailing_backslash;
                map_.continuations.push_back(
                    {from.index, line.index, Span{marker.start, line.trimmed.start}, marker, ContinuationKind::Music});
            }
            pending_backslash_ = line.trailing_backslash ? std::optional<std::size_t>(line.index) : std::nullopt;
        }
    }

    // A music line gets no token as a whole, just one for its comment; tokenize_surface goes
    // through its characters.
    void add_line_tokens(const ClassifiedLine& line) {
        if (line.kind != LineKind::Music) {
            LineTokenKind kind = LineTokenKind::BlankLine;
            switch (line.kind) {
                case LineKind::Version:
                    kind = LineTokenKind::VersionLine;
                    break;
                case LineKind::Blank:
                    kind = LineTokenKind::BlankLine;
                    break;
                case LineKind::Comment:
                    kind = LineTokenKind::CommentLine;
                    break;
                case LineKind::Directive:
                    kind = LineTokenKind::Directive;
                    break;
                case LineKind::Field:
                    kind = LineTokenKind::Field;
                    break;
                case LineKind::FieldContinuation:
                    kind = LineTokenKind::ContinuationLine;
                    break;
                case LineKind::FreeText:
                    kind = LineTokenKind::FreeText;
                    break;
                case LineKind::TypesetText:
                    kind = LineTokenKind::TypesetText;
                    break;
                case LineKind::Music:
                    break;
            }
            // The trimmed span of a blank line is empty, so its whole content is used instead.
            map_.line_tokens.push_back({line.index, line.kind == LineKind::Blank ? line.content : line.trimmed, kind});
        }
        if (line.comment) {
            map_.line_tokens.push_back({line.index, *line.comment, LineTokenKind::TrailingComment});
        }
    }

    // The order matters: shape before state, and the line stored before its state is applied,
    // because the close methods may look up the start of this very line for an empty body.
    void classify(std::size_t index) {
        const source::SourceLine& source_line = source_.lines[index];
        ClassifiedLine line;
        line.index = index;
        line.full = source_line.full;
        line.content = source_line.content;
        const Shape shape = shape_line(line);
        // A run of typeset text ends before the first line that is not typeset text.
        if (line.kind != LineKind::TypesetText) {
            close_text_region(index);
        }
        map_.lines.push_back(line);
        ClassifiedLine& stored = map_.lines.back();
        apply_state(stored, shape);
        if (stored.kind == LineKind::TypesetText) {
            track_text_regions(stored);
        }
        track_continuations(stored);
        add_line_tokens(stored);
    }

    // At most one of tune, file header and free text is open here; a text region can be open along
    // with a tune. The count stands for the end of the text, so the last line is included.
    void finish() {
        const std::size_t count = map_.lines.size();
        if (state_ == State::TuneHeader || state_ == State::TuneBody) {
            close_tune(count, std::nullopt);
        }
        close_file_header(count);
        close_free_text(count);
        close_text_region(count);
    }
};

}  // namespace

LineMap classify_lines(const source::SourceText& source) {
    return LineMapBuilder(source).build();
}

std::vector<SurfaceToken> tokenize_surface(const source::SourceText& source, const LineMap& line_map) {
    std::vector<SurfaceToken> tokens;
    for (const ClassifiedLine& line : line_map.lines) {
        switch (line.kind) {
            case LineKind::Field:
                tokens.push_back({line.field_label, SurfaceTokenKind::FieldLabel});
                break;
            case LineKind::FieldContinuation:
                tokens.push_back({*line.label, SurfaceTokenKind::ContinuationLabel});
                break;
            case LineKind::Comment:
                tokens.push_back({line.trimmed, SurfaceTokenKind::Comment});
                break;
            case LineKind::Directive:
            case LineKind::TypesetText:
                tokens.push_back({line.trimmed, SurfaceTokenKind::Directive});
                break;
            case LineKind::FreeText:
                tokens.push_back({line.trimmed, SurfaceTokenKind::FreeText});
                break;
            case LineKind::Version:
            case LineKind::Blank:
                break;
            case LineKind::Music: {
                const std::string_view content = source.view(line.content);
                const std::size_t comment = find_unescaped_percent(content);
                // Steps by decoded characters, so a multi-byte character is passed over whole.
                // "C2|z%x" gives a note, a bar line, a rest and a comment; the digit gives
                // nothing.
                for (std::size_t pos = 0; pos < content.size();) {
                    if (pos == comment) {
                        tokens.push_back({Span{line.content.start + pos, line.content.end}, SurfaceTokenKind::Comment});
                        break;
                    }
                    const chars::Decoded c = chars::decode_at(content, pos);
                    const Span span{line.content.start + pos, line.content.start + pos + c.length};
                    if ((c.value >= 'A' && c.value <= 'G') || (c.value >= 'a' && c.value <= 'g')) {
                        tokens.push_back({span, SurfaceTokenKind::Note});
                    } else if (c.value == 'x' || c.value == 'z') {
                        tokens.push_back({span, SurfaceTokenKind::Rest});
                    } else if (c.value == '|') {
                        tokens.push_back({span, SurfaceTokenKind::BarLine});
                    }
                    pos += c.length;
                }
                // The loop has emitted the comment already; the shared step below would add it a
                // second time.
                continue;
            }
        }
        // For a field this follows the label token, and the value between the two gets no token.
        if (line.comment) {
            tokens.push_back({*line.comment, SurfaceTokenKind::Comment});
        }
    }
    return tokens;
}

}  // namespace orvik_core::parse
