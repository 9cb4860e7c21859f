// What relating the ink to the lines of its staff found in one pass, kept for the next pass over the same score. A
// later pass draws most of its ink where the pass before drew it, under the same numbers. A candidate whose ink,
// class and voice, the pieces of its staff it is measured against and their ink are the same to the bit as the
// object of the same number in the pass before, under the same stem clearance, touches those pieces as it did
// there; anything else is measured afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/geometry/shape_value.h"
#include "stavel/layout/scene/scene.h"

namespace stavel_layout::notation {

/// A staff piece that a candidate touches, and how.
struct StaffContact {
    collision::ObjectId piece = 0;
    scene::RelationshipKind kind{};
    scene::ContactReason reason{};
};

class StaffContactMemory {
  public:
    /// Opens a pass's staff contacts; what the pass before found is what it recalls.
    void open(double stem_clearance);
    /// What the pass before found for the candidate, when it and the pieces it is measured against stood as they
    /// stand in `objects`; absent otherwise.
    [[nodiscard]] std::optional<std::span<const StaffContact>> recall(const scene::PlacedObject& candidate,
                                                                      std::span<const collision::ObjectId> pieces,
                                                                      std::span<const scene::PlacedObject> objects);
    /// Keeps what this pass found for the candidate, for the next pass.
    void remember(const scene::PlacedObject& candidate, std::span<const collision::ObjectId> pieces,
                  std::span<const StaffContact> found, std::span<const scene::PlacedObject> objects);
    /// Ends the pass's staff contacts.
    void close();

  private:
    /// A candidate as the contacts read it, and what it was found to touch.
    struct Candidate {
        shape::ShapeValue ink;
        collision::ObjectClass object_class{};
        bool voiced = false;
        std::uint32_t first_piece = 0;  ///< into `pieces`
        std::uint32_t piece_count = 0;
        std::uint32_t first_contact = 0;  ///< into `contacts`
        std::uint32_t contact_count = 0;
    };
    struct Found {
        double stem_clearance = 0.0;
        std::vector<std::optional<Candidate>> candidates;  ///< by object number
        std::vector<collision::ObjectId> pieces;
        std::vector<StaffContact> contacts;
        std::vector<std::optional<shape::ShapeValue>> piece_ink;  ///< by object number
    };
    enum class PieceState : std::uint8_t { Unread, Same, Differs };

    [[nodiscard]] bool same_piece(collision::ObjectId id, const scene::PlacedObject& piece);

    std::optional<Found> before_;
    std::optional<Found> now_;
    std::vector<PieceState> pieces_read_;  ///< by object number: this pass's piece against the pass before's
};

}  // namespace stavel_layout::notation
