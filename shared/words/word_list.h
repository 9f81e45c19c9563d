// The words of a run held in memory, a byte or two each: positions and old and new values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "shared/format/word_write.h"

namespace gau {

// What the writing and the reading of a list's words keep between words: the pairs of old and
// new value seen, each in the one slot its value picks (the newest of those that pick it), and
// the distance from the word before to the one before that. The same words leave the same
// state whether written or read.
class WordCoder {
 public:
  // Adds w, which comes after `before`, to `out`.
  void Encode(const WordWrite& w, const WordWrite& before, std::vector<std::uint8_t>& out) {
    const std::uint32_t pair = PairOf(w);
    const std::size_t slot = SlotOf(pair);
    const bool known = slots_[slot] == pair;
    // The distance modulo 2^32: a word before the one before it takes five bytes.
    std::uint32_t distance =
        static_cast<std::uint32_t>(w.position) - static_cast<std::uint32_t>(before.position);
    const bool sameDistance = distance == distance_;
    out.push_back(
        static_cast<std::uint8_t>((known ? slot : kNewPair) | (sameDistance ? kSameDistance : 0)));
    if (!known) {
      slots_[slot] = pair;
      for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(pair >> (8 * i)));
      }
    }
    distance_ = distance;
    if (!sameDistance) {
      while (distance >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(distance | 0x80));
        distance >>= 7;
      }
      out.push_back(static_cast<std::uint8_t>(distance));
    }
  }
  // Turns w, the word before, into the word whose bytes start at `at`; returns where the word
  // after it starts.
  const std::uint8_t* Decode(const std::uint8_t* at, WordWrite& w) {
    const std::uint8_t head = *at++;
    std::uint32_t pair = 0;
    if (const std::uint8_t slot = head & kSlotBits; slot != kNewPair) {
      pair = slots_[slot];
    } else {
      pair = static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16) |
             static_cast<std::uint32_t>(at[3]) << 24;
      slots_[SlotOf(pair)] = pair;
      at += 4;
    }
    w.oldWord = static_cast<std::uint16_t>(pair);
    w.newWord = static_cast<std::uint16_t>(pair >> 16);
    if ((head & kSameDistance) == 0) {
      distance_ = 0;
      for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *at++;
        distance_ |= static_cast<std::uint32_t>(b & 0x7F) << shift;
        if (b < 0x80) {
          break;
        }
      }
    }
    w.position = static_cast<Position>(static_cast<std::uint32_t>(w.position) + distance_);
    return at;
  }
  bool operator==(const WordCoder&) const = default;

 private:
  // A word's first byte: the slot of its pair, or kNewPair before the pair in full, and
  // whether its distance is the one before it's (else the distance follows, 7 bits a byte).
  static constexpr std::uint8_t kSlotBits = 0x3F;
  static constexpr std::uint8_t kNewPair = kSlotBits;
  static constexpr std::uint8_t kSameDistance = 0x40;
  static constexpr std::size_t kSlots = kNewPair;
  static std::uint32_t PairOf(const WordWrite& w) {
    return static_cast<std::uint32_t>(w.oldWord) | static_cast<std::uint32_t>(w.newWord) << 16;
  }
  // The top 6 bits of a multiplicative hash; the 64th value shares the first slot.
  static std::size_t SlotOf(std::uint32_t pair) {
    const std::uint32_t top = pair * 0x9E3779B1u >> 26;
    return top == kNewPair ? 0 : top;
  }

  std::array<std::uint32_t, kSlots> slots_{};  // pair 0 (0 to 0) is known from the start
  std::uint32_t distance_ = 0;
};

// Words in the order given, held in one byte a word where each lies as far after the one
// before it as that one after its own, and in a few more where each lies a little after the
// one before it, as a run's words in file order do: a byte that names the word's old and new
// value among the pairs seen before (a run's words take a few dozen pairs), followed by the
// pair where it is new and by the word's distance from the one before it where that changes.
// A file that changes a word every few dozen bytes would otherwise hold eight bytes a word
// beside its own.
class WordList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = WordWrite;
    using difference_type = std::ptrdiff_t;
    using pointer = const WordWrite*;
    using reference = const WordWrite&;

    const_iterator() = default;
    const WordWrite& operator*() const { return word_; }
    const WordWrite* operator->() const { return &word_; }
    const_iterator& operator++() {
      at_ = next_;
      if (at_ != end_) {
        next_ = coder_.Decode(at_, word_);
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    friend class WordList;
    const_iterator(const std::uint8_t* at, const std::uint8_t* end)
        : at_(at), next_(at), end_(end) {
      if (at_ != end_) {
        next_ = coder_.Decode(at_, word_);
      }
    }
    const std::uint8_t* at_ = nullptr;    // the current word's first byte; end_ past the last
    const std::uint8_t* next_ = nullptr;  // the next word's first byte
    const std::uint8_t* end_ = nullptr;
    WordWrite word_;  // the current word, decoded
    WordCoder coder_;
  };
  using value_type = WordWrite;
  using iterator = const_iterator;

  WordList() = default;
  WordList(std::initializer_list<WordWrite> words) {
    for (const WordWrite& w : words) {
      push_back(w);
    }
  }

  void push_back(const WordWrite& w) {
    coder_.Encode(w, last_, bytes_);
    last_ = w;
    ++size_;
    changing_ += w.Changes() ? 1 : 0;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t changing() const { return changing_; }  // the words that change
  // The last word; a list without words gives a word at position 0 that holds 0 and gets 0.
  const WordWrite& back() const { return last_; }
  const_iterator begin() const { return {bytes_.data(), bytes_.data() + bytes_.size()}; }
  const_iterator end() const {
    const std::uint8_t* end = bytes_.data() + bytes_.size();
    return {end, end};
  }

  // The same words hold the same bytes, so equal lists compare equal member by member.
  bool operator==(const WordList&) const = default;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t size_ = 0;
  std::size_t changing_ = 0;
  WordWrite last_;
  WordCoder coder_;
};

}  // namespace gau
