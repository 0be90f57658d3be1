#include "output/format.h"

#include <cstdio>

namespace stashwick {

std::string formatSize(int64_t bytes) {
  static constexpr struct {
    int64_t size;
    const char* unit;
  } kUnits[] = {{int64_t{1} << 40, "TB"},
                {int64_t{1} << 30, "GB"},
                {int64_t{1} << 20, "MB"},
                {int64_t{1} << 10, "KB"}};
  char buffer[64];
  for (const auto& unit : kUnits) {
    if (bytes >= unit.size) {
      std::snprintf(buffer, sizeof buffer, "%.1f %s",
                    static_cast<double>(bytes) / static_cast<double>(unit.size), unit.unit);
      return buffer;
    }
  }
  return std::to_string(bytes) + " B";
}

}  // namespace stashwick
