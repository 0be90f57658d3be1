#include "term/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace stashwick {

Terminal Terminal::Detect(int fd, const EnvLookup& env) {
  Terminal terminal;
  termios attributes{};
  terminal.IsTTY = tcgetattr(fd, &attributes) == 0;
  if (!terminal.IsTTY) return terminal;

  // Some pseudo-terminals report 0x0 before anyone sets a size; that is no
  // more useful than not knowing.
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    terminal.Width = size.ws_col;
    terminal.Height = size.ws_row;
  }

  auto lookup = [&](std::string_view name) { return env ? env(name) : std::nullopt; };
  auto noColor = lookup("NO_COLOR");
  terminal.HasColors = !(noColor && !noColor->empty()) && lookup("TERM") != "dumb";
  return terminal;
}

Terminal Terminal::Detect() { return Detect(STDOUT_FILENO, processEnvironment()); }

}  // namespace stashwick
