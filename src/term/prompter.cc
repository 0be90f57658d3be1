/*
 * Each question writes its text and reads one line through readLine. End of input becomes the
 * question's default, and read failures become errors.
 */
#include "term/prompter.h"

#include "base/text.h"

namespace stashwick {

Result<std::optional<std::string>> Prompter::readLine() {
  // Flushed first so the question is visible before the read blocks.
  writer_.flush();
  std::streambuf* in = reader_.rdbuf();
  if (in == nullptr || reader_.bad()) return fail("failed to read input");
  std::string line;
  bool sawAny = false;
  while (true) {
    int c;
    try {
      // Bytes come straight from the stream buffer. An exception from it marks the stream bad, so
      // later reads fail at the check above.
      c = in->sbumpc();
    } catch (...) {
      reader_.setstate(std::ios::badbit);
      return fail("failed to read input");
    }
    if (c == std::char_traits<char>::eof()) {
      // Only end of input before any byte yields nullopt; a bare newline gives an empty line.
      if (!sawAny) return std::optional<std::string>();
      break;
    }
    sawAny = true;
    if (c == '\n') break;
    // One byte of slack for a "\r" that the line end will drop.
    if (line.size() > kMaxLineBytes) return fail("input line too long (more than 64 KiB)");
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Checked again once the carriage return is gone, so 65537 bytes ending in "\r" pass as 65536.
  if (line.size() > kMaxLineBytes) return fail("input line too long (more than 64 KiB)");
  return std::optional<std::string>(std::move(line));
}

Result<bool> Prompter::Confirm(std::string_view question, bool defaultYes) {
  writer_ << question << (defaultYes ? " [Y/n] " : " [y/N] ");
  auto line = readLine();
  if (!line) return fail(line.error());
  if (!*line) return defaultYes;
  std::string answer = toLower(trimSpace(**line));
  if (answer.empty()) return defaultYes;
  return answer == "y" || answer == "yes";
}

Result<bool> Prompter::ConfirmDangerous(std::string_view message, std::string_view word) {
  writer_ << message << "\n"
          << "To confirm, type '" << word << "' (all caps): ";
  auto line = readLine();
  if (!line) return fail(line.error());
  if (!*line) return false;
  return trimSpace(**line) == word;
}

Result<std::string> Prompter::Input(std::string_view prompt) {
  writer_ << prompt;
  auto line = readLine();
  if (!line) return fail(line.error());
  if (!*line) return std::string();
  return std::string(trimSpace(**line));
}

}  // namespace stashwick
