/*
 * Maps a weight index to its Weights field in kWeightKeys order, so the seven weights can be read
 * and set by number.
 */
#include "config/config.h"

namespace veltrane {

float& weight_slot(Weights& w, std::size_t index) {
  switch (index) {
    case 0: return w.checksum_passed;
    case 1: return w.checksum_failed;
    case 2: return w.context;
    case 3: return w.absorbed_whitespace;
    case 4: return w.absorbed_separator;
    case 5: return w.expanded_syllable;
    // Index 6 and every larger index land on replaced_char.
    default: return w.replaced_char;
  }
}

float weight_slot(const Weights& w, std::size_t index) {
  return weight_slot(const_cast<Weights&>(w), index);
}

}  // namespace veltrane
