/*
 * Turns errno values into the lower-case messages and Error kinds used by the sys code. Both
 * osError forms share errnoText and map ENOENT, and only ENOENT, to kNotFound.
 */
#include "sys/os_error.h"

#include <cerrno>
#include <cstring>

namespace stashwick::sys {

std::string errnoText(int err) {
  // strerrordesc_np returns an untranslated description, or null for an unknown number, which
  // reads "errno N".
  std::string text =
      strerrordesc_np(err) != nullptr ? strerrordesc_np(err) : "errno " + std::to_string(err);
  // "Permission denied" -> "permission denied", but "RPC struct is bad" stays.
  const bool acronym = text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z';
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !acronym) {
    // Adding 32 turns an ASCII capital into its small letter.
    text[0] = static_cast<char>(text[0] + 32);
  }
  return text;
}

Error osError(std::string_view op, std::string_view path, int err) {
  std::string message(op);
  message += ' ';
  message += path;
  message += ": ";
  message += errnoText(err);
  return Error(std::move(message), err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kGeneric);
}

Error osError(std::string_view op, int err) {
  return Error(std::string(op) + ": " + errnoText(err),
               err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kGeneric);
}

}  // namespace stashwick::sys
