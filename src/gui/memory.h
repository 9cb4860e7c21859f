// Values kept between frames under widget ids: typed, temporary and owned by the context.
#pragma once

#include <any>
#include <map>
#include <optional>
#include <typeindex>
#include <utility>

#include "gui/id.h"

namespace gui {

/// Typed storage by id. Two values of different types may share an id. Values live until removed or until
/// the context is dropped; nothing is persisted.
class IdTypeMap {
  public:
    template <class T>
    [[nodiscard]] std::optional<T> get_temp(Id id) const {
        auto it = map_.find({id, std::type_index(typeid(T))});
        if (it == map_.end()) {
            return std::nullopt;
        }
        return std::any_cast<const T&>(it->second);
    }
    template <class T>
    [[nodiscard]] T* get_mut(Id id) {
        auto it = map_.find({id, std::type_index(typeid(T))});
        return it == map_.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    template <class T>
    void insert_temp(Id id, T value) {
        map_[{id, std::type_index(typeid(T))}] = std::move(value);
    }
    template <class T>
    T& get_temp_mut_or_default(Id id) {
        auto [it, inserted] = map_.try_emplace({id, std::type_index(typeid(T))});
        if (inserted) {
            it->second = T{};
        }
        return *std::any_cast<T>(&it->second);
    }
    template <class T>
    T& get_temp_mut_or_insert(Id id, T value) {
        auto [it, inserted] = map_.try_emplace({id, std::type_index(typeid(T))});
        if (inserted) {
            it->second = std::move(value);
        }
        return *std::any_cast<T>(&it->second);
    }
    template <class T>
    std::optional<T> remove(Id id) {
        auto it = map_.find({id, std::type_index(typeid(T))});
        if (it == map_.end()) {
            return std::nullopt;
        }
        std::optional<T> out = std::any_cast<T&&>(std::move(it->second));
        map_.erase(it);
        return out;
    }
    template <class T>
    void remove_all() {
        std::erase_if(map_, [](const auto& kv) { return kv.first.second == std::type_index(typeid(T)); });
    }
    void clear() { map_.clear(); }
    [[nodiscard]] std::size_t size() const { return map_.size(); }

  private:
    std::map<std::pair<Id, std::type_index>, std::any> map_;
};

}  // namespace gui
