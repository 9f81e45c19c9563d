// The values of an option as one table: each value's name on the command line and in the
// reports, its enumerator, its label in the windows and its words in the help.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace gau {

template <class E>
struct OptionValue {
  std::string_view name;   // on the command line and in the reports: "pink"
  E value;                 //
  std::string_view label;  // in the windows: "Pink"
  std::string_view help;   // what it does, for the option's help; empty where the help has none
};

template <class E, std::size_t N>
using OptionValues = std::array<OptionValue<E>, N>;

// The row of `value`, or null where no row has it (a word read from a file).
template <class E, std::size_t N>
constexpr const OptionValue<E>* RowOfValue(const OptionValues<E, N>& rows, E value) {
  for (const OptionValue<E>& row : rows) {
    if (row.value == value) {
      return &row;
    }
  }
  return nullptr;
}

// The row named `name`, or null.
template <class E, std::size_t N>
constexpr const OptionValue<E>* RowNamed(const OptionValues<E, N>& rows, std::string_view name) {
  for (const OptionValue<E>& row : rows) {
    if (row.name == name) {
      return &row;
    }
  }
  return nullptr;
}

// The value after `value` in the table, the first after the last: a window button's cycle.
template <class E, std::size_t N>
constexpr E NextValue(const OptionValues<E, N>& rows, E value) {
  for (std::size_t i = 0; i < N; ++i) {
    if (rows[i].value == value) {
      return rows[(i + 1) % N].value;
    }
  }
  return rows[0].value;
}

}  // namespace gau
