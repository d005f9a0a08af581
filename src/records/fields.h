// Field encodings of the game's record files.
//
// Every field is a value type over a byte array of its exact width, with alignment 1, so a struct
// of fields is the packed little-endian layout on any host and compiler, with no pragma or
// attribute. Copying a field copies its bytes; only the accessors look inside.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace quelbra {

// 16-bit signed integer, two's complement, low byte first.
struct Int16 {
  std::array<unsigned char, 2> buffer;

  [[nodiscard]] constexpr std::int16_t value() const {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(buffer[0] | (buffer[1] << 8)));
  }
  constexpr void set(std::int16_t v) {
    const auto bits = static_cast<std::uint16_t>(v);
    buffer = {static_cast<unsigned char>(bits & 0xFF), static_cast<unsigned char>(bits >> 8)};
  }
};

// IEEE 754 single-precision real, little-endian. It stays bytes: value() and set() convert with
// std::bit_cast, so a copy of the field never passes through a floating-point register.
struct Real4 {
  std::array<unsigned char, 4> buffer;

  [[nodiscard]] float value() const {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | buffer[static_cast<std::size_t>(i)];
    return std::bit_cast<float>(bits);
  }
  void set(float v) {
    auto bits = std::bit_cast<std::uint32_t>(v);
    for (auto& byte : buffer) {
      byte = static_cast<unsigned char>(bits & 0xFF);
      bits >>= 8;
    }
  }
};

// Quantities that the converters move bit for bit without looking inside.
struct Value4 {
  std::array<unsigned char, 4> buffer;
};
struct Value8 {
  std::array<unsigned char, 8> buffer;
};

// Fixed-length text: N raw bytes, no length byte, no terminator.
template <std::size_t N>
struct FixedText {
  std::array<unsigned char, N> buffer;
};

// A byte range whose inner structure no converter uses.
template <std::size_t N>
struct Block {
  std::array<unsigned char, N> buffer;
};

template <class Field, std::size_t N>
using FieldArray = std::array<Field, N>;

// Copies min(source, target) bytes unchanged and fills the rest of the target with spaces.
void AssignFixedText(std::span<const unsigned char> source, std::span<unsigned char> target);

template <std::size_t From, std::size_t To>
void AssignFixedText(const FixedText<From>& source, FixedText<To>& target) {
  if constexpr (From == To) {
    target.buffer = source.buffer;
  } else {
    AssignFixedText(std::span<const unsigned char>(source.buffer), std::span<unsigned char>(target.buffer));
  }
}

static_assert(sizeof(Int16) == 2 && alignof(Int16) == 1 && std::is_trivially_copyable_v<Int16>);
static_assert(sizeof(Real4) == 4 && alignof(Real4) == 1 && std::is_trivially_copyable_v<Real4>);
static_assert(sizeof(Value4) == 4 && alignof(Value4) == 1 && std::is_trivially_copyable_v<Value4>);
static_assert(sizeof(Value8) == 8 && alignof(Value8) == 1 && std::is_trivially_copyable_v<Value8>);
static_assert(sizeof(FixedText<30>) == 30 && alignof(FixedText<30>) == 1);
static_assert(sizeof(FieldArray<Int16, 5>) == 10 && alignof(FieldArray<Int16, 5>) == 1);
static_assert(sizeof(FieldArray<FixedText<30>, 5>) == 150);

}  // namespace quelbra
