// Tables that give an enumeration's values their words, one row a value with the value in it:
//   struct Row { Enum value; std::string_view keyword; };
//   constexpr std::array<Row, 3> kRows = {{...}};
//   static_assert(RowPerValue(kRows, Enum::Last));
// A row short, or two rows or two of the enumeration's values swapped, fail to compile.
#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>

namespace quelbra {

// The value that a row is of; a table whose rows name it otherwise passes its own.
struct RowValue {
  template <class Row>
  constexpr auto operator()(const Row& row) const {
    return row.value;
  }
};

template <class Enum>
constexpr auto Underlying(Enum value) {
  return static_cast<std::underlying_type_t<Enum>>(value);
}

// Whether row i is of the value `first` + i, from `first` to `last`, each once.
template <class Rows, class Enum, class ValueOf = RowValue>
consteval bool RowPerValue(const Rows& rows, Enum first, Enum last, ValueOf valueOf = {}) {
  if (Underlying(last) < Underlying(first)) return false;
  const auto count = static_cast<std::size_t>(Underlying(last) - Underlying(first)) + 1;
  if (std::size(rows) != count) return false;
  for (std::size_t row = 0; row < count; ++row) {
    if (Underlying(valueOf(rows[row])) != Underlying(first) + static_cast<std::underlying_type_t<Enum>>(row))
      return false;
  }
  return true;
}

// The same for an enumeration that starts at 0.
template <class Rows, class Enum, class ValueOf = RowValue>
consteval bool RowPerValue(const Rows& rows, Enum last, ValueOf valueOf = {}) {
  return RowPerValue(rows, Enum{}, last, valueOf);
}

// For an enumeration whose values are numbers with gaps: the rows in the order of their values,
// each value once.
template <class Rows, class ValueOf = RowValue>
consteval bool RowsInOrderOfValue(const Rows& rows, ValueOf valueOf = {}) {
  for (std::size_t row = 1; row < std::size(rows); ++row) {
    if (!(Underlying(valueOf(rows[row - 1])) < Underlying(valueOf(rows[row])))) return false;
  }
  return true;
}

// The row of a value, in a table that RowPerValue checks.
template <class Rows, class Enum, class ValueOf = RowValue>
constexpr const auto& RowWithValue(const Rows& rows, Enum value, ValueOf valueOf = {}) {
  return rows[static_cast<std::size_t>(Underlying(value) - Underlying(valueOf(rows[0])))];
}

}  // namespace quelbra
