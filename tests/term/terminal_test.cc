/*
 * Tests that run Terminal::Detect on a real pseudo-terminal from openpty and on a pipe, with the
 * environment fixed per case. They check terminal detection, window size with its 80 by 24
 * fallback, the colour rules and when progress can be shown. Pty owns both ends of the pair and
 * closes them when destroyed.
 */
#include "term/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace stashwick {
namespace {

// A pseudo-terminal pair with the given window size; closed on destruction.
class Pty {
 public:
  Pty(unsigned short columns, unsigned short rows) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    // If openpty fails, both descriptors become -1, so the destructor closes nothing and the
    // ASSERT_GE checks stop the test.
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) master_ = slave_ = -1;
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  // Only the slave end is handed out; Detect reads it as the program's own terminal.
  int fd() const { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST(TerminalTest, ColoursOnATerminalFollowNoColorAndTerm) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    bool colors;
  };
  // Colours turn off only for a non-empty NO_COLOR or a TERM of exactly "dumb"; a missing TERM
  // still has colours.
  const Case cases[] = {
      {{{"TERM", "xterm-256color"}}, true}, {{}, true},
      {{{"NO_COLOR", ""}}, true},  // set but empty does not count
      {{{"NO_COLOR", "1"}}, false},         {{{"TERM", "dumb"}}, false},
      {{{"TERM", "dumb-ish"}}, true},
  };
  Pty pty(120, 40);
  ASSERT_GE(pty.fd(), 0);
  for (const auto& c : cases) {
    Terminal t = Terminal::Detect(pty.fd(), fixedEnvironment(c.env));
    EXPECT_TRUE(t.IsTTY);
    EXPECT_EQ(t.Width, 120);
    EXPECT_EQ(t.Height, 40);
    EXPECT_EQ(t.HasColors, c.colors) << (c.env.empty() ? "(empty)" : c.env.begin()->first);
  }
}

TEST(TerminalTest, NotATerminalIs80By24WithoutColours) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The write end of a pipe is no terminal, so colours stay off even with TERM set to "xterm".
  Terminal t = Terminal::Detect(fds[1], fixedEnvironment({{"TERM", "xterm"}}));
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(t.IsTTY);
  EXPECT_EQ(t.Width, 80);
  EXPECT_EQ(t.Height, 24);
  EXPECT_FALSE(t.HasColors);
  EXPECT_FALSE(t.CanShowProgress());
}

TEST(TerminalTest, UnknownSizeFallsBackTo80By24) {
  // A window size of 0 by 0 still counts as a terminal, but Detect substitutes 80 by 24.
  Pty pty(0, 0);
  ASSERT_GE(pty.fd(), 0);
  Terminal t = Terminal::Detect(pty.fd(), fixedEnvironment({}));
  EXPECT_TRUE(t.IsTTY);
  EXPECT_EQ(t.Width, 80);
  EXPECT_EQ(t.Height, 24);
}

TEST(TerminalTest, ProgressNeedsATerminalWiderThan40Columns) {
  // Width 41 passes and width 40 fails whatever the colour flag is, and a non-terminal fails even
  // at 200 columns.
  EXPECT_TRUE((Terminal{true, 41, 24, false}).CanShowProgress());
  EXPECT_FALSE((Terminal{true, 40, 24, true}).CanShowProgress());
  EXPECT_FALSE((Terminal{false, 200, 24, true}).CanShowProgress());
}

TEST(EnvironmentTest, HomeDirectoryNeedsANonEmptyHome) {
  EXPECT_EQ(homeDirectory(fixedEnvironment({{"HOME", "/home/ann"}})), "/home/ann");
  // An empty HOME is treated the same as an unset one.
  EXPECT_EQ(homeDirectory(fixedEnvironment({{"HOME", ""}})), std::nullopt);
  EXPECT_EQ(homeDirectory(fixedEnvironment({})), std::nullopt);
}

}  // namespace
}  // namespace stashwick
