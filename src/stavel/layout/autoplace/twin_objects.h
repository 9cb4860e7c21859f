// Objects that a clearance question cannot tell apart: the same class and the same clearance shape, its geometry and
// its placement equal to the bit. A pile of identical marks on one note is a crowd of such twins; placement and the
// audit measure a question against one twin and give that answer to the rest, so that the shape sweeps they run grow
// with the number of distinct objects near a mover, not with the size of the pile.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "stavel/layout/scene/scene.h"

namespace stavel_layout::autoplace {

/// What a clearance question reads of an object. Equal keys give equal answers, contact points included.
struct TwinKey {
    std::uintptr_t geometry = 0;
    std::array<std::uint64_t, 6> transform{};
    collision::ObjectClass object_class{};
    friend auto operator<=>(const TwinKey&, const TwinKey&) = default;
};

[[nodiscard]] TwinKey twin_key(const scene::PlacedObject& object);

/// For each object, whether another object of the list has the same key.
[[nodiscard]] std::vector<bool> objects_with_twins(std::span<const scene::PlacedObject> objects);

/// The answers one asker has had, kept for the obstacles that have twins. `Question` tells apart what the asker may
/// ask of one obstacle (the directions it may move in, say); the answer for a twin and the same question is reused.
template <class Question, class Answer>
class TwinAnswers {
  public:
    /// The answer for the obstacle: remembered, or `ask()` when it has no twin or was not asked yet.
    template <class Ask>
    Answer answer(const scene::PlacedObject& obstacle, bool has_twins, const Question& question, Ask&& ask) {
        if (!has_twins) {
            return ask();
        }
        auto key = std::tuple(twin_key(obstacle), question);
        if (const auto found = answers_.find(key); found != answers_.end()) {
            return found->second;
        }
        return answers_.emplace(std::move(key), ask()).first->second;
    }

    /// Forgets every answer: the asker has moved or changed.
    void clear() { answers_.clear(); }

  private:
    std::map<std::tuple<TwinKey, Question>, Answer> answers_;
};

}  // namespace stavel_layout::autoplace
