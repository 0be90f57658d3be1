// Questions on an output stream, answers read line by line from an input
// stream. There is no non-interactive mode: exhausted input gives the default.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"

namespace stashwick {

class Prompter {
 public:
  // Longest answer line accepted, without its line end.
  static constexpr size_t kMaxLineBytes = 64 * 1024;

  Prompter(std::istream& reader, std::ostream& writer) : reader_(reader), writer_(writer) {}

  // Writes the question and " [Y/n] " or " [y/N] ", reads one line. Empty or
  // end of input: the default; "y"/"yes" in any case: yes; anything else: no.
  // A read failure or an over-long line is an error.
  Result<bool> Confirm(std::string_view question, bool defaultYes);

  // Writes the message, then asks to type `word`; yes only for that exact
  // word (surrounding white space ignored). End of input: no.
  Result<bool> ConfirmDangerous(std::string_view message, std::string_view word);

  // Writes the prompt as is and returns the trimmed answer ("" at end of input).
  Result<std::string> Input(std::string_view prompt);

 private:
  // One line without its "\n" (and a "\r" before it); nullopt at end of input.
  Result<std::optional<std::string>> readLine();

  std::istream& reader_;
  std::ostream& writer_;
};

}  // namespace stashwick
