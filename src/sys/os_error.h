// Operating-system failures as Errors, worded "op path: reason" with the
// reason in lower case ("open /x: no such file or directory").
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace stashwick::sys {

// strerror with its first letter in lower case: "permission denied".
std::string errnoText(int err);

// "op path: reason"; a missing file gets ErrorKind::kNotFound.
Error osError(std::string_view op, std::string_view path, int err);
// "op: reason", for calls that name no file.
Error osError(std::string_view op, int err);

}  // namespace stashwick::sys
