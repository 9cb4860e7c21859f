/*
 * Translates spans counted in a joined field value back to places in the source lines it came
 * from. `map_spans` visits the parsed field, and its helpers walk down to each nested span, all
 * passing through the map's call operator and from there to `map_offset`. Mapping is done in place
 * and must happen once per span, because a mapped position would be taken for a joined offset the
 * second time. The map only views its pieces, so their storage must outlive it.
 */
#include "orvik/parse/field/value_pieces.h"

#include <algorithm>
#include <type_traits>

namespace orvik_core::parse::field {

using diagnostic::Span;

// Walks the pieces, taking each one's length plus one newline off the offset. With pieces 10 to 15
// and 20 to 25 and a value start of 10, position 17 is offset 7; the first piece takes 6, leaving
// 1, which maps to 21.
std::size_t ValuePieceMap::map_offset(std::size_t absolute, bool as_start) const {
    if (pieces_.empty() || absolute < value_start_) {
        return absolute;
    }
    std::size_t offset = absolute - value_start_;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        const std::size_t length = pieces_[i].length();
        // The last piece accepts whatever is left, and `std::min` holds an offset past the end of
        // the value at that piece's end.
        if (offset < length || (offset == length && !as_start) || i + 1 == pieces_.size()) {
            return pieces_[i].start + std::min(offset, length);
        }
        // Reached only for a start lying exactly on the newline. The last piece has already
        // returned above, so piece `i + 1` exists.
        if (offset == length) {
            return pieces_[i + 1].start;
        }
        offset -= length + 1;  // the piece and the newline after it
    }
    return pieces_.back().end;
}

Span ValuePieceMap::operator()(Span span) const {
    if (!joined()) {
        return span;
    }
    // A non-empty span starts on text, so a start on the newline moves to the next piece. An empty
    // span is mapped once, as an end, and used for both sides, so it stays empty. With the pieces
    // above, 13 to 18 becomes 13 to 22, which also covers the source bytes between the two pieces.
    const std::size_t start = map_offset(span.start, !span.empty());
    const std::size_t end = span.empty() ? start : map_offset(span.end, false);
    return {start, std::max(start, end)};
}

namespace {

void map_text(SpannedText& text, const ValuePieceMap& map) {
    text.span = map(text.span);
}

void map_optional(std::optional<SpannedText>& text, const ValuePieceMap& map) {
    if (text) {
        map_text(*text, map);
    }
}

void map_directive(ScoreDirective& directive, const ValuePieceMap& map) {
    map_text(directive.text, map);
    for (ScoreDirectiveToken& token : directive.tokens) {
        token.span = map(token.span);
    }
}

void map_voice(VoiceDefinition& voice, const ValuePieceMap& map) {
    map_text(voice.id, map);
    map_text(voice.properties_text, map);
    map_spans(voice.properties, map);
}

void map_key(KeySignature& key, const ValuePieceMap& map) {
    for (KeyAccidental& accidental : key.accidentals) {
        accidental.span = map(accidental.span);
        accidental.letter_span = map(accidental.letter_span);
    }
    map_spans(key.properties, map);
}

void map_instruction(InterpretationField& instruction, const ValuePieceMap& map) {
    // The branches are `if constexpr` because the payload types have different members. A type
    // that matches no branch is left as it is, so a new instruction that holds a span needs a
    // branch here.
    std::visit(
        [&](auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, instruction::AbcVersion>) {
                payload.version.span = map(payload.version.span);
            } else if constexpr (std::is_same_v<Payload, instruction::AbcCharset>) {
                map_text(payload.charset, map);
            } else if constexpr (std::is_same_v<Payload, instruction::LineBreak> ||
                                 std::is_same_v<Payload, instruction::Decoration>) {
                payload.span = map(payload.span);
            } else if constexpr (std::is_same_v<Payload, instruction::Score>) {
                map_directive(payload.directive, map);
            } else if constexpr (std::is_same_v<Payload, instruction::TimeSymbol>) {
                map_text(payload.value, map);
            } else if constexpr (std::is_same_v<Payload, instruction::Other>) {
                map_text(payload.name, map);
                map_text(payload.value, map);
            }
        },
        instruction);
}

}  // namespace

void map_spans(VoiceProperties& properties, const ValuePieceMap& map) {
    for (VoiceProperty& property : properties.unrecognized) {
        map_text(property.key, map);
        map_text(property.value, map);
        property.span = map(property.span);
    }
    // The list holds pointers so that the loop changes the fields themselves; absent ones are
    // skipped. A new text property must be added here, or its span stays in joined offsets.
    for (auto* field : {&properties.name, &properties.nm, &properties.subname, &properties.snm, &properties.clef,
                        &properties.octave, &properties.transpose, &properties.middle}) {
        map_optional(*field, map);
    }
    properties.stem_span = map(properties.stem_span);
}

void map_spans(ParsedFieldKind& kind, const ValuePieceMap& map) {
    // With one piece, joined offsets already are source offsets, so the visit can be skipped.
    if (!map.joined()) {
        return;
    }
    std::visit(
        [&](auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            namespace fk = field_kind;
            if constexpr (std::is_same_v<Payload, fk::VersionLine>) {
                if (payload.version) {
                    payload.version->span = map(payload.version->span);
                }
            } else if constexpr (std::is_same_v<Payload, fk::Meter>) {
                payload.meter.span = map(payload.meter.span);
            } else if constexpr (std::is_same_v<Payload, fk::UnitNoteLength>) {
                payload.unit.span = map(payload.unit.span);
            } else if constexpr (std::is_same_v<Payload, fk::Key>) {
                payload.key.span = map(payload.key.span);
                map_key(payload.key.value, map);
            } else if constexpr (std::is_same_v<Payload, fk::Voice>) {
                payload.voice.span = map(payload.voice.span);
                map_voice(payload.voice.value, map);
            } else if constexpr (std::is_same_v<Payload, fk::Instruction>) {
                map_instruction(payload.instruction, map);
            } else if constexpr (std::is_same_v<Payload, fk::UserSymbol>) {
                map_text(payload.symbol.replacement, map);
                payload.symbol.symbol_span = map(payload.symbol.symbol_span);
            } else if constexpr (std::is_same_v<Payload, fk::Macro>) {
                map_text(payload.name, map);
                map_text(payload.value, map);
            } else {
                // Every kind not named above must have a spanned `text` member, or this fails to
                // compile. A kind with further spans needs its own branch, since only `text` is
                // mapped here.
                map_text(payload.text, map);
            }
        },
        kind);
}

}  // namespace orvik_core::parse::field
