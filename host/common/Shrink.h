#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace host {

// How a shrinking candidate did: it failed the way the original did, it did not (it passed,
// failed another way or is no longer valid), or no more candidates may be tried.
enum class Candidate { FailsTheSameWay, Differs, Stop };

template <typename Item>
struct Shrunk {
  std::vector<Item> items;
  int candidates = 0;  // tried
};

// The failing items made fewer: chunks removed, halving their size down to single items, in
// rounds until a round removes nothing (a removal can make others possible: an unload and its
// load go together, or neither can); each removal kept when try_ says the candidate still fails
// the same way. try_(std::vector<Item>& candidate) is called once a candidate, in order, on the
// calling thread, until it says Stop or nothing more can be removed; a candidate that fails the
// same way may be cut there by try_ to the part that fails (what follows a failing step).
template <typename Item, typename Try>
[[nodiscard]] Shrunk<Item> shrink(std::vector<Item> items, Try try_) {
  Shrunk<Item> shrunk{std::move(items), 0};
  for (bool removed = true; removed;) {
    removed = false;
    // Halved rounding up, so that every size down to 1 is tried: 6, 3, 2, 1.
    for (std::size_t chunk = std::max<std::size_t>((shrunk.items.size() + 1) / 2, 1);;
         chunk = (chunk + 1) / 2) {
      for (std::size_t at = 0; at < shrunk.items.size();) {
        std::vector<Item> candidate = shrunk.items;
        const auto from = candidate.begin() + static_cast<std::ptrdiff_t>(at);
        candidate.erase(
            from, from + static_cast<std::ptrdiff_t>(std::min(chunk, shrunk.items.size() - at)));
        const Candidate verdict = try_(candidate);
        if (verdict == Candidate::Stop) {
          return shrunk;
        }
        ++shrunk.candidates;
        if (verdict == Candidate::FailsTheSameWay) {
          shrunk.items = std::move(candidate);
          removed = true;
        } else {
          at += chunk;
        }
      }
      if (chunk == 1) {
        break;
      }
    }
  }
  return shrunk;
}

}  // namespace host
