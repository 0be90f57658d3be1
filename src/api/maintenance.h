// Request members of the maintenance endpoints that both the command line and the daemon
// check: the part of the data a repository check reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace stashwick::api {

// Why `subset` is not a part of the data restic's check can read, or nothing when it is one:
// "n/t" (part n of t, 1 <= n <= t <= 256), "x%" or "x.y%" (above 0, at most 100), or a size
// in bytes with an optional k/K, m/M, g/G or t/T suffix (above 0).
std::optional<std::string> readDataSubsetProblem(std::string_view subset);

}  // namespace stashwick::api
