// The working state of the music line parser, shared by the readers of notes and chords, of attachments, slurs and
// ties, and of barlines and endings. Private to the parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvik/parse/music/music_line.h"
#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/fields.h"
#include "orvik/syntax/music.h"
#include "orvik/syntax/source_text.h"
#include "orvik/syntax/tune.h"

namespace orvik_core::parse::music {

using diagnostic::Span;
using namespace syntax::music;

/// The parts of a tune's dialect a music line reads, with the last definition of each user symbol found once.
struct LineDialect {
    const field::DialectState& state;
    std::map<char32_t, const field::UserSymbolDefinition*> user_symbols;

    explicit LineDialect(const field::DialectState& dialect);
    [[nodiscard]] const field::UserSymbolDefinition* user_symbol(char32_t c) const;
};

class MusicLineParser {
  public:
    MusicLineParser(const LineDialect& dialect, std::string_view code, std::size_t base);

    /// Reads the whole code part and flushes what is still pending.
    void run();

    std::vector<MusicToken> tokens;
    std::vector<MusicItem> items;
    diagnostic::BoundedDiagnostics diagnostics;

  private:
    const LineDialect& dialect_;
    std::string_view code_;
    std::size_t base_;
    std::size_t pos_ = 0;
    AttachmentBundle pending_;
    std::size_t nesting_depth_ = 0;
    std::size_t first_non_space_ = 0;
    // Answers of the "[" bracket test by position and quote state, so that repeated tests stay linear in the line.
    std::vector<std::int8_t> bracket_answers_[2];

    // ---- Reading characters ----
    [[nodiscard]] bool at_end() const { return pos_ >= code_.size(); }
    [[nodiscard]] std::optional<char32_t> char_at(std::size_t at) const;
    [[nodiscard]] std::optional<char32_t> current() const { return char_at(pos_); }
    [[nodiscard]] std::optional<char32_t> peek_next_char() const;
    std::optional<char32_t> bump_char();
    [[nodiscard]] bool is(std::size_t at, char32_t c) const { return char_at(at) == c; }
    [[nodiscard]] bool current_is(char32_t c) const { return is(pos_, c); }
    [[nodiscard]] bool is_white_space_at(std::size_t at) const;
    [[nodiscard]] Span span(std::size_t start, std::size_t end) const { return {base_ + start, base_ + end}; }
    [[nodiscard]] std::size_t char_length(std::size_t at) const;
    [[nodiscard]] bool is_user_symbol(std::optional<char32_t> c) const;

    // ---- Records and diagnostics ----
    void add_token(std::size_t start, std::size_t end, MusicTokenKind kind);
    void add_token(Span absolute, MusicTokenKind kind);
    void push_malformed(Span absolute, MalformedKind kind, std::string_view code, std::string message);
    AttachmentBundle take_pending();

    // ---- Dispatch and the small constructs ----
    void dispatch();
    void fallback(char32_t c);
    void parse_whitespace();
    void parse_dot();
    void parse_bracket();
    void parse_tuplet();
    void parse_broken_rhythm(char32_t c);
    void parse_overlay();
    void parse_inline_field();
    void parse_malformed_single(MalformedKind kind, std::string_view code, std::string message);
    void parse_malformed_digits();
    void parse_unsupported_single();

    // ---- Notes, rests, chords and lengths ----
    std::optional<NumberSyntax> parse_number_token();
    AccidentalSyntax parse_accidental_token();
    std::vector<OctaveMarkSyntax> parse_octave_marks();
    std::optional<LengthSyntax> parse_length_suffix();
    void parse_accidental_and_note();
    void parse_note(std::optional<AccidentalSyntax> accidental);
    NoteSyntax parse_note_syntax(std::optional<AccidentalSyntax> accidental);
    RestSyntax parse_rest_syntax(bool invisible);
    void parse_rest(bool invisible);
    void parse_multi_measure_rest(bool invisible);
    void parse_spacer();
    /// Reads a chord at "[" and appends its items; returns the index of the `Chord` item when it was closed.
    std::optional<std::size_t> parse_chord(bool recover_members);
    std::optional<TieSyntax> parse_chord_member_tie();
    /// A chord being read: its syntax so far, where its item starts, and the slur marks no member holds yet.
    struct OpenChord {
        ChordSyntax chord;
        std::size_t start = 0;
        std::vector<SlurSyntax> open_marks;    ///< slur starts waiting for the next member
        std::vector<SlurSyntax> early_closes;  ///< slur ends before the first member
    };
    void skip_unknown_chord_token();
    void add_chord_member(OpenChord& open, std::optional<AccidentalSyntax> accidental);
    /// An accidental starts a member only when a note letter follows it at once.
    void read_chord_accidental(OpenChord& open);
    /// A tie that follows no member's note goes to the last member when that has none, else it is dropped.
    void read_stray_chord_tie(OpenChord& open);
    void read_chord_slur_end(OpenChord& open);
    /// At "]": the chord's item, then the slur marks no member took; the chord's index.
    std::size_t close_chord(OpenChord& open);
    /// A chord cut off before its "]" is reported; cut by a bar, its members may stand as notes of their own.
    void recover_unclosed_chord(OpenChord& open, bool recover_members);

    // ---- Attachments, slurs and ties ----
    void flush_pending_attachments();
    void parse_decoration(char32_t delimiter);
    void parse_shorthand_decoration();
    void parse_quoted_text();
    void parse_grace_group();
    void parse_slur(bool close, bool dotted);
    void parse_tie(bool dotted);

    // ---- Barlines and endings ----
    void parse_barline(bool dotted);
    /// Adds a plain barline written straight after the same spelling to that one's item and token; false when it
    /// starts an item of its own.
    bool extend_barline_run(const BarlineSyntax& barline);
    void parse_colon();
    void parse_bare_colon_repeat_end();
    void parse_variant_ending(bool after_barline);
    /// Whether the "[" at the current position is closed by a "]" of its own before the next barline.
    bool left_bracket_closes_before_barline();
};

/// The dialect of a line whose tune has no field record.
[[nodiscard]] const field::DialectState& default_dialect();

/// Parses one line in a dialect prepared for its tune.
[[nodiscard]] std::optional<MusicLineParse> parse_line_in(const source::SourceText& source, const LineDialect& dialect,
                                                          const syntax::tune::ClassifiedLine& line,
                                                          std::size_t code_start, std::size_t code_end);

/// The smallest span start among the elements of a bundle, or none when it is empty.
[[nodiscard]] std::optional<std::size_t> bundle_start(const AttachmentBundle& bundle);

[[nodiscard]] constexpr bool is_note_letter(char32_t c) {
    return (c >= 'A' && c <= 'G') || (c >= 'a' && c <= 'g');
}

[[nodiscard]] constexpr bool is_shorthand_character(char32_t c) {
    switch (c) {
        case 'H':
        case 'L':
        case 'M':
        case 'O':
        case 'P':
        case 'S':
        case 'T':
        case 'u':
        case 'v':
        case '~':
            return true;
        default:
            return false;
    }
}

}  // namespace orvik_core::parse::music
