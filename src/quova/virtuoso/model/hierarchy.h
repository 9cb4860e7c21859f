// How the notes of a score group into beats and the beats into measures, as row boundaries for attention pooling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quova/virtuoso/model/gru.h"
#include "quova/virtuoso/model/tensor.h"

namespace quova_virtuoso::net::hierarchy {

/// Row boundaries of consecutive groups: a group starts where the number rises by exactly one, and the groups end
/// after the last non-zero number. An empty list gives [0].
[[nodiscard]] std::vector<std::size_t> group_boundaries(std::span<const std::uint32_t> groups);

/// The measure groups in beat rows, the last boundary being `beat_rows`; nothing when a measure starts on a beat
/// before the first one.
[[nodiscard]] std::optional<std::vector<std::size_t>> measure_boundaries_in_beats(
    std::span<const std::uint32_t> beats, std::span<const std::uint32_t> measures, std::size_t beat_rows);

/// The number of rows whose elements are all 0.0.
[[nodiscard]] std::size_t zero_rows(const tensor::Matrix& x);

/// A bidirectional run over the rows that are not empty: as many rows as the matrix has all-zero rows are dropped
/// from its end first.
[[nodiscard]] tensor::Matrix run_packed(const gru::BidirectionalGru& rnn, const tensor::Matrix& x);

}  // namespace quova_virtuoso::net::hierarchy
