// A response body read as a byte stream, so that a reply is handled while it still arrives.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "base/result.h"

namespace quova_llm::api {

class BodyReader {
  public:
    virtual ~BodyReader() = default;
    /// Fills the front of `buffer`; 0 at the end of the body. The error is the transport's text.
    [[nodiscard]] virtual base::Result<std::size_t, std::string> read(std::span<char> buffer) = 0;
};

}  // namespace quova_llm::api
