// Reads the ES-5 data stream the way the hardware does: each of the two data
// samples is a signed 24-bit word (sample × 2^23) holding three header bytes;
// a gates header's byte is its eight gate bits, and a CV header's bytes form
// three-frame serial words (start marker with the low five bits, the middle
// five bits, then the output address with the top two bits).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "cv/es5.hpp"

namespace lumerand::test {

// The 24-bit word a data sample carries, or none when the sample is not
// exactly a signed 24-bit word / 2^23.
inline std::optional<uint32_t> es5_word(float sample) {
  const double scaled = static_cast<double>(sample) * 8388608.0;
  if (!(scaled >= -8388608.0 && scaled <= 8388607.0) || scaled != std::floor(scaled)) return std::nullopt;
  return static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xFFFFFFu;
}

// The six header bytes of one frame (headers 1 to 6), or none for a frame
// whose data samples are not exact words.
inline std::optional<std::array<uint8_t, 6>> es5_bytes(float a, float b) {
  const auto word_a = es5_word(a);
  const auto word_b = es5_word(b);
  if (!word_a || !word_b) return std::nullopt;
  return std::array<uint8_t, 6>{
      static_cast<uint8_t>(*word_a >> 16), static_cast<uint8_t>(*word_a >> 8), static_cast<uint8_t>(*word_a),
      static_cast<uint8_t>(*word_b >> 16), static_cast<uint8_t>(*word_b >> 8), static_cast<uint8_t>(*word_b)};
}

// One serial word received complete: the output it addresses and its 12-bit
// value (0 to 4095; 2048 is 0 V).
struct Es5CvWord {
  int output;
  uint32_t value;
};

// Reassembles serial CV words of one ESX-8CV header from its bytes, frame by
// frame, resynchronising on the start marker like the expander does.
class Es5SerialReader {
 public:
  // Feeds one frame's byte; returns the word that this byte completes.
  std::optional<Es5CvWord> feed(uint8_t byte) {
    if (byte & 0x80) {  // start marker: low five bits
      low_ = byte & 0x1Fu;
      expect_ = Expect::Middle;
      return std::nullopt;
    }
    switch (expect_) {
      case Expect::Start:
        ++framing_errors_;
        return std::nullopt;
      case Expect::Middle:
        if (byte & 0xE0) ++framing_errors_;
        middle_ = byte & 0x1Fu;
        expect_ = Expect::Address;
        return std::nullopt;
      case Expect::Address: {
        expect_ = Expect::Start;
        const uint8_t bank = byte & 0x60;
        if (bank != 0x20 && bank != 0x40) {
          ++framing_errors_;
          return std::nullopt;
        }
        const int output = ((byte >> 2) & 3) + (bank == 0x40 ? 4 : 0);
        return Es5CvWord{output, ((byte & 3u) << 10) | (middle_ << 5) | low_};
      }
    }
    return std::nullopt;
  }

  int framing_errors() const { return framing_errors_; }

 private:
  enum class Expect { Start, Middle, Address };
  Expect expect_ = Expect::Start;
  uint32_t low_ = 0;
  uint32_t middle_ = 0;
  int framing_errors_ = 0;
};

}  // namespace lumerand::test
