/*
 * Answers shaping requests from two separate caches, asking the font only on a miss and keeping
 * its result. Full requests are copied into owned values, narrowed to a bucket by digest and then
 * compared whole, so a digest collision costs a comparison and cannot return another request's
 * run. Plain text with a size is looked up directly by its exact key.
 */
#include "stavel/layout/driver/shaped_text_memory.h"

#include <bit>
#include <span>

#include "base/fnv1a.h"

namespace stavel_layout::pipeline {

namespace {

template <class T>
std::optional<std::vector<T>> listed(const metrics::SharedList<T>& list) {
    return list ? std::optional(std::vector<T>(list->begin(), list->end())) : std::nullopt;
}

std::optional<std::string> text_of(const std::shared_ptr<const std::string>& text) {
    return text ? std::optional(*text) : std::nullopt;
}

std::uint64_t digest_of(std::string_view text, std::uint64_t style_id, std::uint64_t face_id, std::uint64_t size_bits) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return base::Fnv1a64()
        .update(std::span(bytes, text.size()))
        .update_u64(style_id)
        .update_u64(face_id)
        .update_u64(size_bits)
        .value();
}

}  // namespace

ShapedTextMemory::Request ShapedTextMemory::Request::of(const metrics::ShapeTextRequest& request) {
    // Comparing the size by its bits lets a NaN size match itself, while 0.0 and -0.0 become
    // separate entries.
    return {.text = text_of(request.text),
            .features = listed(request.features),
            .fallbacks = listed(request.fallbacks),
            .style_id = request.style_id,
            .face_id = request.face_id,
            .script = text_of(request.script),
            .language = text_of(request.language),
            .size_bits = std::bit_cast<std::uint64_t>(request.size),
            .direction = request.direction,
            .look = request.look};
}

metrics::ShapedTextRun ShapedTextMemory::shape_text_request(const metrics::ShapeTextRequest& request) const {
    Request asked = Request::of(request);
    auto& kept = requests_[digest_of(asked.text ? std::string_view(*asked.text) : std::string_view(), asked.style_id,
                                     asked.face_id, asked.size_bits)];
    // Features, fallbacks, script, language, direction and look are outside the digest, so
    // requests differing only in these share a bucket and are told apart here.
    for (const auto& [question, run] : kept) {
        if (question == asked) {
            return run;
        }
    }
    metrics::ShapedTextRun run = font_.shape_text_request(request);
    kept.emplace_back(std::move(asked), run);
    return run;
}

metrics::ShapedTextRun ShapedTextMemory::shape_text(std::string_view text, double size) const {
    auto key = std::pair(std::string(text), std::bit_cast<std::uint64_t>(size));
    if (const auto found = plain_.find(key); found != plain_.end()) {
        return found->second;
    }
    // Moving the key leaves the shaping call unaffected, as it reads the caller's text.
    return plain_.emplace(std::move(key), font_.shape_text(text, size)).first->second;
}

}  // namespace stavel_layout::pipeline
