// Objects that a clearance question cannot tell apart: the same class, and clearance shapes whose geometries hold the
// same components and whose placements are equal, all to the bit. A pile of identical marks on one note is a crowd of
// such twins; placement and the audit measure a question against one twin and give that answer to the rest, so that
// the shape sweeps they run grow with the number of distinct objects near a mover, not with the size of the pile.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <tuple>
#include <vector>

#include "stavel/layout/scene/scene.h"

namespace stavel_layout::autoplace {

/// What a clearance question reads of an object. Equal keys give equal answers, contact points included.
struct TwinKey {
    std::uintptr_t geometry = 0;  ///< the first geometry of the scene with the same components
    std::array<std::uint64_t, 6> transform{};
    collision::ObjectClass object_class{};
    friend auto operator<=>(const TwinKey&, const TwinKey&) = default;
};

/// The twins of a scene as it stands when made. Objects keep their geometries as they move, so keys read later
/// still tell apart what has moved.
class Twins {
  public:
    explicit Twins(std::span<const scene::PlacedObject> objects);

    /// Whether another object had the same key when the twins were found.
    [[nodiscard]] bool has_twin(collision::ObjectId id) const { return id < twins_.size() && twins_[id]; }
    /// The object's key as it stands now; an object given another geometry since is keyed by that one.
    [[nodiscard]] TwinKey key(const scene::PlacedObject& object) const;

  private:
    std::vector<std::uintptr_t> own_;       ///< each object's geometry when the twins were found
    std::vector<std::uintptr_t> geometry_;  ///< the first geometry with the same components
    std::vector<bool> twins_;
};

/// The answers one asker has had, kept for the obstacles that have twins. `Question` tells apart what the asker may
/// ask of one obstacle (the directions it may move in, say); the answer for a twin and the same question is reused.
template <class Question, class Answer>
class TwinAnswers {
  public:
    explicit TwinAnswers(const Twins& twins) : twins_(twins) {}

    /// The answer for the obstacle: remembered, or `ask()` when it has no twin or was not asked yet.
    template <class Ask>
    Answer answer(const scene::PlacedObject& obstacle, const Question& question, Ask&& ask) {
        if (!twins_.has_twin(obstacle.id)) {
            return ask();
        }
        auto key = std::tuple(twins_.key(obstacle), question);
        if (const auto found = answers_.find(key); found != answers_.end()) {
            return found->second;
        }
        return answers_.emplace(std::move(key), ask()).first->second;
    }

  private:
    const Twins& twins_;
    std::map<std::tuple<TwinKey, Question>, Answer> answers_;
};

}  // namespace stavel_layout::autoplace
