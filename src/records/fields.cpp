/*
 * Fits raw text to another width: 3 bytes into 5 gain two spaces, 5 into 3 lose the last two.
 */
#include "records/fields.h"

#include <algorithm>

namespace quelbra {

void AssignFixedText(std::span<const unsigned char> source, std::span<unsigned char> target) {
  const auto copied = std::min(source.size(), target.size());
  std::copy_n(source.begin(), copied, target.begin());
  // Empty when the source fills the target.
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(copied), target.end(),
            static_cast<unsigned char>(' '));
}

}  // namespace quelbra
