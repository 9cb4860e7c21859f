// A value together with the span of source text it was read from.
#pragma once

#include <string>

#include "orvik/syntax/diagnostic.h"

namespace orvik_core::parse::field {

template <class T>
struct Spanned {
    T value{};
    diagnostic::Span span;
    bool operator==(const Spanned&) const = default;
};

using SpannedText = Spanned<std::string>;

}  // namespace orvik_core::parse::field
