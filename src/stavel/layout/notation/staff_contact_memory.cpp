/*
 * Keeps two generations of results: `before_`, which is only read, and `now_`, which the running
 * pass fills. A pass calls `open`, then `recall` and `remember` for its candidates, then `close`,
 * which turns the new generation into the one to read. Each generation stores pieces and contacts
 * in flat lists, and a candidate points to its stretch of them by start and count.
 */
#include "stavel/layout/notation/staff_contact_memory.h"

#include <algorithm>

#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::notation {

using collision::ObjectId;

void StaffContactMemory::open(double stem_clearance) {
    // Contacts measured under another clearance may not hold, so a difference in a single bit
    // drops the whole earlier generation.
    if (before_ && !shape::same_bits(before_->stem_clearance, stem_clearance)) {
        before_.reset();
    }
    // Assigned whole rather than emplaced: clang does not take a nested struct with member initialisers as default
    // constructible within its class, and the fuzzing build is clang's.
    now_ = Found{.stem_clearance = stem_clearance};
    // One state for each object number of the pass before. Without an earlier generation the table
    // is empty, and `same_piece` then answers no before it could read `before_`.
    pieces_read_.assign(before_ ? before_->piece_ink.size() : 0, PieceState::Unread);
}

bool StaffContactMemory::same_piece(ObjectId id, const scene::PlacedObject& piece) {
    if (id >= pieces_read_.size()) {
        return false;
    }
    // Many candidates share a piece, so its ink is compared once per pass and the answer kept. The
    // pieces must therefore not change between `open` and `close`.
    if (pieces_read_[id] == PieceState::Unread) {
        const auto& was = before_->piece_ink[id];
        pieces_read_[id] = was && was->same_as(piece.shapes.shape) ? PieceState::Same : PieceState::Differs;
    }
    return pieces_read_[id] == PieceState::Same;
}

std::optional<std::span<const StaffContact>> StaffContactMemory::recall(const scene::PlacedObject& candidate,
                                                                        std::span<const ObjectId> pieces,
                                                                        std::span<const scene::PlacedObject> objects) {
    if (!before_ || candidate.id >= before_->candidates.size() || !before_->candidates[candidate.id]) {
        return std::nullopt;
    }
    const Candidate& was = *before_->candidates[candidate.id];
    const auto tested = std::span<const ObjectId>(before_->pieces).subspan(was.first_piece, was.piece_count);
    // The piece lists must agree in order as well as content. The ink comparison comes last, after
    // the cheaper tests.
    if (was.object_class != candidate.object_class || was.voiced != candidate.owner.voice.has_value() ||
        !std::ranges::equal(tested, pieces) || !was.ink.same_as(candidate.shapes.shape)) {
        return std::nullopt;
    }
    for (const ObjectId piece : pieces) {
        if (piece >= objects.size() || !same_piece(piece, objects[piece])) {
            return std::nullopt;
        }
    }
    // The span points into `before_` and holds until `open` or `close` replaces that generation;
    // `remember` writes only to `now_`.
    return std::span<const StaffContact>(before_->contacts).subspan(was.first_contact, was.contact_count);
}

void StaffContactMemory::remember(const scene::PlacedObject& candidate, std::span<const ObjectId> pieces,
                                  std::span<const StaffContact> found, std::span<const scene::PlacedObject> objects) {
    if (!now_) {
        return;
    }
    Found& now = *now_;
    // Both tables grow to the full object count at once, so the candidate's number must lie below
    // it.
    if (now.candidates.size() <= candidate.id) {
        now.candidates.resize(objects.size());
        now.piece_ink.resize(objects.size());
    }
    // The starts are the list sizes before the appends below: with 10 pieces stored, a candidate
    // tested against 3 gets start 10 and count 3. Finding no contact is stored too, with count 0,
    // and is recalled as an empty span rather than as absent.
    now.candidates[candidate.id] = Candidate{shape::ShapeValue::of(candidate.shapes.shape),
                                             candidate.object_class,
                                             candidate.owner.voice.has_value(),
                                             static_cast<std::uint32_t>(now.pieces.size()),
                                             static_cast<std::uint32_t>(pieces.size()),
                                             static_cast<std::uint32_t>(now.contacts.size()),
                                             static_cast<std::uint32_t>(found.size())};
    now.pieces.insert(now.pieces.end(), pieces.begin(), pieces.end());
    now.contacts.insert(now.contacts.end(), found.begin(), found.end());
    for (const ObjectId piece : pieces) {
        if (piece < objects.size() && !now.piece_ink[piece]) {
            now.piece_ink[piece] = shape::ShapeValue::of(objects[piece].shapes.shape);
        }
    }
}

void StaffContactMemory::close() {
    before_ = std::move(now_);
    // A moved-from optional still holds a value, so without the reset a later `remember` would
    // write into the emptied generation.
    now_.reset();
    pieces_read_.clear();
}

}  // namespace stavel_layout::notation
