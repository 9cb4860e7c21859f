#include "gui/texture.h"

#include "gui/texture_manager.h"

#include <utility>

namespace gui {

TextureId TextureHandle::id() const {
    return state_ ? state_->id : TextureId{};
}
std::array<std::size_t, 2> TextureHandle::size() const {
    return state_ ? state_->size : std::array<std::size_t, 2>{};
}

void TextureHandle::set(ColorImage image, TextureOptions options) {
    if (!state_) {
        return;
    }
    state_->size = image.size;
    if (auto m = state_->manager.lock()) {
        m->set(state_->id, ImageDelta{std::move(image), options, std::nullopt});
    }
}

TextureHandle::State::~State() {
    if (auto m = manager.lock()) {
        m->free(id);
    }
}

void TexturesDelta::append(TexturesDelta&& other) {
    for (auto& s : other.set) {
        set.push_back(std::move(s));
    }
    for (auto& f : other.free) {
        free.push_back(f);
    }
}

TextureHandle TextureManager::alloc(std::string name, ColorImage image, TextureOptions options) {
    auto state = std::make_shared<TextureHandle::State>();
    {
        std::lock_guard lock(mutex_);
        state->id = TextureId{TextureId::Kind::Managed, next_++};
    }
    state->size = image.size;
    state->name = std::move(name);
    state->manager = weak_from_this();
    set(state->id, ImageDelta{std::move(image), options, std::nullopt});
    return TextureHandle(std::move(state));
}

void TextureManager::set(TextureId id, ImageDelta delta) {
    std::lock_guard lock(mutex_);
    delta_.set.emplace_back(id, std::move(delta));
}

void TextureManager::free(TextureId id) {
    std::lock_guard lock(mutex_);
    delta_.free.push_back(id);
}

TexturesDelta TextureManager::take_delta() {
    std::lock_guard lock(mutex_);
    return std::exchange(delta_, {});
}

}  // namespace gui
