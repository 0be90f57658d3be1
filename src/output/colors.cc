#include "output/colors.h"

namespace stashwick {

std::string Colors::wrap(std::string_view code, std::string_view text) const {
  if (!enabled_) return std::string(text);
  std::string out;
  out.reserve(code.size() + text.size() + ansi::kReset.size());
  out.append(code).append(text).append(ansi::kReset);
  return out;
}

}  // namespace stashwick
