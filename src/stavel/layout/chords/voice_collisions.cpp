/*
 * Clears touching ink by moving noteheads sideways, one move at a time. Each stage hands
 * `run_passes` a pass that searches pairs in order, makes the first move it finds and returns
 * true, so the next pass starts over from the changed positions. The heads are the shared state,
 * changed in place; stems and flags are solved from them again whenever they are needed. Chords
 * have to be settled before voices, because the later stages shift a whole voice and so keep the
 * spacing inside it. Alignment comes before all this and works on the inputs, not on the heads.
 */
#include "stavel/layout/chords/voice_collisions.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/invariant.h"
#include "stavel/layout/chords/stems.h"

namespace stavel_layout::chords {

namespace {

namespace arpeggiation = stavel_model::notation::arpeggiation;

// Heads whose `y` differs by no more than this count as standing on one line, so rounding in the
// placement does not make two lines of one.
constexpr double kSameHeight = 1e-9;
// Plain heads at least this far apart vertically (a third) never touch.
constexpr double kThirdApart = 0.999999999;
// A smaller move is not made and not counted. Otherwise a pair already in place could use up the
// stage's moves with steps of zero.
constexpr double kSmallestMove = 1e-9;
// The upper of two aligned voices lies at least a third above the lower.
constexpr std::int32_t kAlignedVoicesApart = 2;

constexpr auto kPolicy = shape::DisplacementQueryPolicy::WithApproximationError;

// A glyph without a name is not plain, so its head gets the full shape test at every distance and
// its voice is never aligned.
bool is_plain_glyph(const PreparedGlyph& glyph) {
    if (!glyph.name) {
        return false;
    }
    const std::string& name = *glyph.name;
    return name == "noteheadBlack" || name == "noteheadHalf" || name == "noteheadWhole";
}

// Parentheses make a head not plain, since their ink may reach where the bare head does not; the
// shortcut for thirds then does not apply.
bool is_plain(const ResolvedNotehead& head) {
    return is_plain_glyph(head.glyph) && !head.left_parenthesis && !head.right_parenthesis;
}

// The room a head takes across: its advance or its ink, whichever is wider, at its scale.
double head_width(const ResolvedNotehead& head) {
    const shape::Bounds box = head.glyph.metrics.bounds();
    return head.scale * std::max(head.glyph.metrics.advance_width, box.max_x - box.min_x);
}

// Each parenthesis holds an origin of its own, so it has to shift by the same `dx` or it would
// stay behind.
void move_head(ResolvedNotehead& head, double dx) {
    head.x += dx;
    for (auto* parenthesis : {&head.left_parenthesis, &head.right_parenthesis}) {
        if (*parenthesis) {
            (*parenthesis)->origin.x += dx;
        }
    }
}

// All heads of the voice get the same `dx`, which keeps the seconds and unisons already set apart
// within its chords.
void move_voice(std::vector<ResolvedNotehead>& heads, std::uint8_t staff, std::uint8_t voice, double dx) {
    for (ResolvedNotehead& head : heads) {
        if (head.staff == staff && head.voice == voice) {
            move_head(head, dx);
        }
    }
}

// The signed move that clears `moving` from `fixed` in the direction, if one is needed.
std::optional<double> clearing_move(const shape::EngravingShape& moving, const shape::EngravingShape& fixed,
                                    bool rightward, double clearance) {
    // The query gives a distance along the chosen direction, so the sign is put on here: 0.3 to
    // the left comes back as -0.3. No displacement means that nothing has to move.
    const auto displacement = moving.minimum_displacement_with_query_policy(
        fixed, rightward ? shape::MoveDirection::Right : shape::MoveDirection::Left, kPolicy, clearance);
    if (!displacement) {
        return std::nullopt;
    }
    return rightward ? displacement->distance : -displacement->distance;
}

// Runs passes until one moves nothing or the stage has made its moves.
template <class Pass>
void run_passes(Pass&& pass) {
    // The count is tested before the pass runs, so after the eighth move there is no ninth look
    // and the heads stay where they are. A pass must return true only when it has moved something.
    for (int moves = 0; moves < kMovesPerCollisionStage && pass(); ++moves) {
    }
}

// A stem mark that gives only a direction does not count. One with a position does, because
// `force_stem` changes the direction alone and would leave that position standing.
bool has_positioned_stem(const stavel_model::score::Note& note) {
    if (!note.stem) {
        return false;
    }
    const auto& p = note.stem->position;
    return p.default_x || p.default_y || p.relative_x || p.relative_y;
}

// The direction passed to `stem_values` does not matter here, only the number of stems: a double
// stem gives two and an unmarked whole note none, and both rule the note out.
bool may_align(const SimultaneousNoteInput& input) {
    const auto& note = input.note;
    return note.beams.empty() && !stavel_model::score::is_grace(note.kind) && is_plain_glyph(input.notehead) &&
           !input.left_parenthesis && !input.right_parenthesis && stem_values(note, StemDirection::Up).size() == 1 &&
           !has_positioned_stem(note);
}

// Marks that forbid arpeggiating are left out, so two voices sharing only such a mark do not count
// as arpeggiated together.
std::set<std::uint8_t> arpeggio_numbers(const NoteGroup& group) {
    std::set<std::uint8_t> numbers;
    for (const SimultaneousNoteInput* input : group.notes) {
        for (const auto& mark : input->note.arpeggiations) {
            if (!std::holds_alternative<arpeggiation::NonArpeggiate>(mark.kind)) {
                numbers.insert(mark.number);
            }
        }
    }
    return numbers;
}

// The lowest and highest staff position, in that order: notes at 3, 5 and 1 give {1, 5}. The group
// must hold at least one note, as the first one seeds both ends.
std::pair<std::int32_t, std::int32_t> position_range(const NoteGroup& group) {
    std::int32_t low = group.notes.front()->staff_position;
    std::int32_t high = low;
    for (const SimultaneousNoteInput* input : group.notes) {
        low = std::min(low, input->staff_position);
        high = std::max(high, input->staff_position);
    }
    return {low, high};
}

// `stem_values` follows the stem mark before the direction, so an existing mark has to be
// rewritten too, or it would undo the forced direction. A note without a mark gets none.
void force_stem(SimultaneousNoteInput& input, StemDirection direction) {
    input.stem_direction = direction;
    if (input.note.stem) {
        input.note.stem->value = direction == StemDirection::Up ? stavel_model::notation::StemValue::Up
                                                                : stavel_model::notation::StemValue::Down;
    }
}

// The pairs (a, b), a before b, of groups that hold one shared unison head: their ink meets by design. Found
// through the heads' identities, so that a chord of many voices is not compared voice by voice, head by head.
std::set<std::pair<std::size_t, std::size_t>> groups_sharing_a_head(std::span<const NoteGroup> groups,
                                                                    std::span<const ResolvedNotehead> heads) {
    // The binary search relies on the groups being sorted by staff, then voice. A head that
    // belongs to no group is passed over.
    const auto group_of = [&](const ResolvedNotehead& head) -> std::optional<std::size_t> {
        const auto found =
            std::ranges::lower_bound(groups, std::pair{head.staff, head.voice}, {}, [](const NoteGroup& g) {
                return std::pair{g.staff, g.voice};
            });
        if (found == groups.end() || found->staff != head.staff || found->voice != head.voice) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(found - groups.begin());
    };
    std::map<stavel_model::identity::SourceId, std::set<std::size_t>> holders;
    for (const ResolvedNotehead& head : heads) {
        if (const auto group = group_of(head)) {
            holders[head.identity()].insert(*group);
        }
    }
    std::set<std::pair<std::size_t, std::size_t>> sharing;
    // Owners are in ascending order, so each pair comes out smaller index first, as the lookup in
    // `resolve_voice_furniture_overlaps` expects: owners 0, 2 and 3 give (0, 2), (0, 3) and (2,
    // 3).
    for (const auto& [identity, owners] : holders) {
        for (auto a = owners.begin(); a != owners.end(); ++a) {
            for (auto b = std::next(a); b != owners.end(); ++b) {
                sharing.insert({*a, *b});
            }
        }
    }
    return sharing;
}

}  // namespace

// Every check comes before the first change, so a false result leaves the inputs untouched. The
// groups point into `inputs`, which is edited in place and must not be resized while they are in
// use.
bool align_arpeggiated_voices(std::vector<SimultaneousNoteInput>& inputs) {
    const auto groups = grouped_notes(inputs);
    if (groups.size() != 2 || groups[0].staff != groups[1].staff) {
        return false;
    }
    if (!std::ranges::all_of(inputs, may_align)) {
        return false;
    }
    const auto [low_0, high_0] = position_range(groups[0]);
    const auto [low_1, high_1] = position_range(groups[1]);
    std::uint8_t upper_voice = 0;
    // The lowest note of one voice is measured against the highest of the other: 4 over 2 leaves 2
    // and passes, 4 over 3 leaves 1 and does not. Voices that cross or interlock fail both tests.
    if (low_0 - high_1 >= kAlignedVoicesApart) {
        upper_voice = groups[0].voice;
    } else if (low_1 - high_0 >= kAlignedVoicesApart) {
        upper_voice = groups[1].voice;
    } else {
        return false;
    }
    const auto upper_numbers = arpeggio_numbers(groups[0].voice == upper_voice ? groups[0] : groups[1]);
    const auto lower_numbers = arpeggio_numbers(groups[0].voice == upper_voice ? groups[1] : groups[0]);
    const bool shared = std::ranges::any_of(upper_numbers, [&](std::uint8_t n) { return lower_numbers.contains(n); });
    if (!shared) {
        return false;
    }
    // Both groups stand on one staff, so the voice number alone tells them apart.
    for (SimultaneousNoteInput& input : inputs) {
        force_stem(input, input.voice == upper_voice ? StemDirection::Up : StemDirection::Down);
    }
    return true;
}

void resolve_chord_overlaps(std::vector<ResolvedNotehead>& heads) {
    run_passes([&] {
        for (std::size_t i = 0; i < heads.size(); ++i) {
            for (std::size_t j = i + 1; j < heads.size(); ++j) {
                const ResolvedNotehead& a = heads[i];
                ResolvedNotehead& b = heads[j];
                if (a.staff != b.staff || a.voice != b.voice || a.source.event != b.source.event) {
                    continue;
                }
                // Only the same pitch written twice is one head: two pitches on one line, as C and C sharp, stand
                // side by side.
                const double apart = std::abs(a.y - b.y);
                // Heads on one line with the same displayed pitch are skipped below, so a pitch
                // written twice stays a single head.
                const bool one_line = apart <= kSameHeight;
                if ((one_line && a.display_pitch == b.display_pitch) ||
                    (is_plain(a) && is_plain(b) && apart >= kThirdApart)) {
                    continue;
                }
                const auto moving = b.shape();
                const auto fixed = a.shape();
                if (!moving.overlaps(fixed)) {
                    continue;
                }
                if (one_line) {
                    // As a second does: one head a head's width across the stem, which leaves the other head (the
                    // later one for a stem up, the earlier for a stem down): right of an up stem, left of a down.
                    ResolvedNotehead& across = b.stem_down ? b : heads[i];
                    const ResolvedNotehead& carrier = b.stem_down ? a : b;
                    // With two heads at x = 0, each 1.2 wide, a stem up sends the earlier head to
                    // 1.2 and a stem down sends the later one to -1.2.
                    const double beside =
                        carrier.x + (b.stem_down ? -head_width(carrier) : head_width(carrier)) - across.x;
                    // When the head is already across and the pair still touches, as wide ink may,
                    // control falls through to the measured move below. The shapes taken above
                    // still hold then, since nothing has moved.
                    if (std::abs(beside) > kSmallestMove) {
                        move_head(across, beside);
                        return true;
                    }
                }
                const auto move = clearing_move(moving, fixed, !b.stem_down, 0.0);
                if (move && std::abs(*move) > kSmallestMove) {
                    move_head(b, *move);
                    return true;
                }
            }
        }
        return false;
    });
}

// Voices of equal parity need a rule too: of two odd voices the earlier head's moves, of two even
// ones the later head's.
void resolve_voice_overlaps(std::vector<ResolvedNotehead>& heads) {
    run_passes([&] {
        for (std::size_t i = 0; i < heads.size(); ++i) {
            for (std::size_t j = i + 1; j < heads.size(); ++j) {
                if (heads[i].staff != heads[j].staff || heads[i].voice == heads[j].voice ||
                    heads[i].identity() == heads[j].identity()) {
                    continue;
                }
                const bool first_moves = heads[i].voice % 2 == 1;
                const ResolvedNotehead& mover = first_moves ? heads[i] : heads[j];
                const ResolvedNotehead& fixed = first_moves ? heads[j] : heads[i];
                // The mover keeps to the side it already stands on, and goes left when both heads
                // have the same `x`.
                if (const auto move = clearing_move(mover.shape(), fixed.shape(), mover.x > fixed.x, 0.0)) {
                    move_voice(heads, mover.staff, mover.voice, *move);
                    return true;
                }
            }
        }
        return false;
    });
}

// The voice must have a notehead; a union that yields no shape breaks the invariant and is not
// passed on as empty ink.
shape::EngravingShape voice_ink(std::uint8_t staff, std::uint8_t voice, std::span<const ResolvedNotehead> heads,
                                std::span<const ResolvedStem> stems, std::span<const ResolvedFlag> flags) {
    std::vector<shape::EngravingShape> parts;
    for (const ResolvedNotehead& head : heads) {
        if (head.staff == staff && head.voice == voice) {
            parts.push_back(head.shape());
        }
    }
    for (shape::EngravingShape& furniture : voice_furniture_shapes(staff, voice, stems, flags)) {
        parts.push_back(std::move(furniture));
    }
    auto united = shape::EngravingShape::union_of(parts);
    base::invariant(united.has_value(), "voice has at least one notehead");
    return *united;
}

// The pieces stay separate and may be none at all, as for a whole note. A stem that yields no line
// shape is left out, while a flag must yield one.
std::vector<shape::EngravingShape> voice_furniture_shapes(std::uint8_t staff, std::uint8_t voice,
                                                          std::span<const ResolvedStem> stems,
                                                          std::span<const ResolvedFlag> flags) {
    std::vector<shape::EngravingShape> shapes;
    for (const ResolvedStem& stem : stems) {
        if (stem.staff == staff && stem.voice == voice) {
            if (auto line = line_engraving_shape(stem.start, stem.end, stem.thickness)) {
                shapes.push_back(std::move(*line));
            }
        }
    }
    for (const ResolvedFlag& flag : flags) {
        if (flag.staff == staff && flag.voice == voice) {
            auto shape = prepare::placed_glyph_shape(flag.glyph, flag.scale, flag.origin);
            base::invariant(shape.has_value(), "prepared voice flag");
            shapes.push_back(std::move(*shape));
        }
    }
    return shapes;
}

void resolve_voice_furniture_overlaps(std::span<const SimultaneousNoteInput> inputs,
                                      std::vector<ResolvedNotehead>& heads, bool aligned, double stem_length,
                                      double stem_thickness) {
    const auto groups = grouped_notes(inputs);
    bool shared_staff = false;
    // Groups are sorted by staff, so comparing neighbours finds any shared staff.
    for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
        shared_staff = shared_staff || groups[g].staff == groups[g + 1].staff;
    }
    if (!shared_staff) {
        return;
    }
    // Taken once, before the passes: it depends on the heads' identities, which sideways moves do
    // not change.
    const auto sharing = groups_sharing_a_head(groups, heads);
    run_passes([&] {
        // Stems and flags follow the heads, so those from before the last move would be in the
        // wrong place.
        const auto stems = solve_stems(inputs, heads, stem_length, stem_thickness);
        const auto flags = solve_flags(inputs, stems);
        std::vector<shape::EngravingShape> inks;
        inks.reserve(groups.size());
        for (const NoteGroup& group : groups) {
            inks.push_back(voice_ink(group.staff, group.voice, heads, stems, flags));
        }
        for (std::size_t a = 0; a < groups.size(); ++a) {
            for (std::size_t b = a + 1; b < groups.size(); ++b) {
                if (groups[a].staff != groups[b].staff || sharing.contains({a, b})) {
                    continue;
                }
                bool collides = false;
                if (!aligned) {
                    collides = inks[a].overlaps(inks[b]);
                } else {
                    // In an aligned chord heads may meet heads. Only a stem or flag of either
                    // voice touching the other's ink counts, hence the test in both directions.
                    const auto touches = [&](std::size_t own, std::size_t other) {
                        const auto furniture =
                            voice_furniture_shapes(groups[own].staff, groups[own].voice, stems, flags);
                        return std::ranges::any_of(
                            furniture, [&](const shape::EngravingShape& piece) { return piece.overlaps(inks[other]); });
                    };
                    collides = touches(a, b) || touches(b, a);
                }
                if (!collides) {
                    continue;
                }
                const std::size_t mover = groups[a].voice % 2 == 1 ? a : b;
                const std::size_t other = mover == a ? b : a;
                const bool rightward = inks[mover].bounds().min_x > inks[other].bounds().min_x;
                // Only a real overlap brings us here, so voices closer than the stem thickness
                // that do not touch stay put; once moved, they are set that far apart. The move
                // clears the whole ink, heads included, even for aligned voices.
                if (const auto move = clearing_move(inks[mover], inks[other], rightward, stem_thickness)) {
                    move_voice(heads, groups[mover].staff, groups[mover].voice, *move);
                    return true;
                }
            }
        }
        return false;
    });
}

}  // namespace stavel_layout::chords
