// One pass of a performance through a written measure. The performance being humanised plays the measures of its
// score in an order of its own, repeats, endings and jumps unrolled, each as long as what is written in it; the
// humaniser reads the score in that order, so that what a performer reads in a bar falls where the bar sounds.
#pragma once

#include <cstddef>

namespace quova_performer {

struct PlayedMeasure {
    std::size_t measure = 0;  // the written measure, counted from 0 in every part
    double start = 0.0;       // quarter notes from the start of the performance
    double length = 0.0;      // quarter notes
    friend bool operator==(const PlayedMeasure&, const PlayedMeasure&) = default;
};

}  // namespace quova_performer
