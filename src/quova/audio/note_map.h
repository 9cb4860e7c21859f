// Which notes sound on a voice: one bit for each of the 128 keys of each of the 16 MIDI channels.
#pragma once

#include <array>
#include <cstdint>

namespace quova_audio::note_map {

// Keeps the 2048 note flags in 32 words of 64 bits, two words per channel, so setting, clearing
// and testing a note each touch one word. Marks are not counted: setting a note twice still takes
// one clear.
class NoteMap {
  public:
    void set(std::uint8_t channel, std::uint8_t key) { words_[index(channel, key)] |= bit(key); }
    void clear(std::uint8_t channel, std::uint8_t key) { words_[index(channel, key)] &= ~bit(key); }
    [[nodiscard]] bool test(std::uint8_t channel, std::uint8_t key) const {
        return (words_[index(channel, key)] & bit(key)) != 0;
    }
    [[nodiscard]] bool any() const {
        for (std::uint64_t word : words_) {
            if (word != 0) {
                return true;
            }
        }
        return false;
    }
    void clear_all() { words_.fill(0); }

    friend bool operator==(const NoteMap&, const NoteMap&) = default;

  private:
    // Channel 2, key 100 lands in word 2 * 2 + 1 = 5, at bit 36. The masks wrap larger arguments
    // into range, so the index stays below 32.
    static std::size_t index(std::uint8_t channel, std::uint8_t key) {
        return static_cast<std::size_t>(channel & 15) * 2 + ((key & 127) >> 6);
    }
    static std::uint64_t bit(std::uint8_t key) { return std::uint64_t{1} << (key & 63); }

    std::array<std::uint64_t, 32> words_{};
};

}  // namespace quova_audio::note_map
