// Reference-counted immutable lists and texts: copying one copies a reference, nothing can change it once made,
// and several threads may read one at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

/// An immutable list shared by reference. Two lists are equal when they hold equal elements in the same order; two
/// handles of one storage are equal at once.
template <class T>
class SharedList {
  public:
    SharedList() = default;
    explicit SharedList(std::vector<T> items) : items_(std::make_shared<const std::vector<T>>(std::move(items))) {}

    [[nodiscard]] std::span<const T> view() const {
        return items_ ? std::span<const T>(*items_) : std::span<const T>();
    }
    /// The elements, for callers that take a vector.
    [[nodiscard]] const std::vector<T>& list() const {
        static const std::vector<T> none;
        return items_ ? *items_ : none;
    }
    [[nodiscard]] std::size_t size() const { return items_ ? items_->size() : 0; }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] const T& operator[](std::size_t index) const { return (*items_)[index]; }
    [[nodiscard]] const T& front() const { return items_->front(); }
    [[nodiscard]] const T& back() const { return items_->back(); }
    [[nodiscard]] const T* begin() const { return view().data(); }
    [[nodiscard]] const T* end() const { return view().data() + size(); }
    /// The same storage: equal without comparing elements.
    [[nodiscard]] bool shares_storage_with(const SharedList& other) const { return items_ == other.items_; }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        if (a.items_ == b.items_) {
            return true;
        }
        return std::ranges::equal(a.view(), b.view());
    }

  private:
    std::shared_ptr<const std::vector<T>> items_;
};

/// An immutable text shared by reference; compared by its bytes.
class SharedText {
  public:
    SharedText() : text_(empty_text()) {}
    explicit SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}

    [[nodiscard]] std::string_view view() const { return *text_; }
    [[nodiscard]] const std::string& str() const { return *text_; }

    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.text_ == b.text_ || *a.text_ == *b.text_;
    }
    friend auto operator<=>(const SharedText& a, const SharedText& b) { return *a.text_ <=> *b.text_; }

  private:
    static const std::shared_ptr<const std::string>& empty_text() {
        static const auto empty = std::make_shared<const std::string>();
        return empty;
    }

    std::shared_ptr<const std::string> text_;
};

}  // namespace base
