/*
 * Tests that drive Prompter through string streams in place of a terminal. Each question writes
 * its prompt to the output stream and reads one line from the input stream, returning an answer or
 * an error. The tests expect Confirm, ConfirmDangerous and Input to handle end of input, an
 * overlong line and a failed stream the same way.
 */
#include "term/prompter.h"

#include <gtest/gtest.h>

#include <sstream>

namespace stashwick {
namespace {

// A reply is trimmed and read without regard to case, and a "\r" before "\n" is dropped. Only "y"
// or "yes" counts as yes; an empty line or end of input gives the default, which the prompt shows
// in capitals.
TEST(PrompterTest, ConfirmAnswers) {
  struct Case {
    std::string input;
    bool defaultYes;
    bool want;
  };
  const Case cases[] = {
      {"y\n", false, true},   {"yes\n", false, true}, {"  YES  \n", false, true},
      {"Y\r\n", false, true}, {"ye\n", false, false}, {"yep\n", false, false},
      {"1\n", false, false},  {"\n", false, false},   {"\n", true, true},
      {"n\n", true, false},   {"", false, false},    // end of input gives the default
      {"", true, true},       {"yes", false, true},  // a last line without "\n" still counts
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    // A fresh Prompter and fresh streams for each case keep leftover input from reaching the next
    // case.
    auto answer = Prompter(in, out).Confirm("Proceed?", c.defaultYes);
    ASSERT_TRUE(answer.has_value()) << c.input;
    EXPECT_EQ(*answer, c.want) << c.input;
    EXPECT_EQ(out.str(), c.defaultYes ? "Proceed? [Y/n] " : "Proceed? [y/N] ");
  }
}

// The word must match exactly after trimming, case included. Unlike Confirm there is no default:
// an empty line or end of input counts as a refusal.
TEST(PrompterTest, ConfirmDangerousNeedsTheExactWord) {
  struct Case {
    std::string input;
    bool want;
  };
  const Case cases[] = {
      {"REPLACE\n", true},   {"  REPLACE  \n", true}, {"replace\n", false},
      {"REPLACE!\n", false}, {"\n", false},           {"", false},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    auto answer = Prompter(in, out).ConfirmDangerous("This replaces your account.", "REPLACE");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, c.want) << c.input;
    EXPECT_EQ(out.str(), "This replaces your account.\nTo confirm, type 'REPLACE' (all caps): ");
  }
}

TEST(PrompterTest, InputTrimsAndWritesThePromptAsIs) {
  std::istringstream in("  /home/ann/docs \t\n");
  std::ostringstream out;
  Prompter prompter(in, out);
  EXPECT_EQ(prompter.Input("Path: ").value(), "/home/ann/docs");
  EXPECT_EQ(out.str(), "Path: ");
  // At end of input Input returns an empty string, and the empty prompt leaves the output
  // unchanged.
  EXPECT_EQ(prompter.Input("").value(), "");  // end of input
  EXPECT_EQ(out.str(), "Path: ");
}

TEST(PrompterTest, EachQuestionReadsOneLine) {
  std::istringstream in("y\nREPLACE\nanswer\n");
  std::ostringstream out;
  Prompter prompter(in, out);
  EXPECT_TRUE(prompter.Confirm("a?", false).value());
  EXPECT_TRUE(prompter.ConfirmDangerous("b", "REPLACE").value());
  EXPECT_EQ(prompter.Input("c: ").value(), "answer");
  // Three lines feed four questions, so this one reaches end of input and takes its default of
  // false, which shows that each question uses exactly one line.
  EXPECT_FALSE(prompter.Confirm("d?", false).value());
}

TEST(PrompterTest, LineLengthLimit) {
  std::string longest(Prompter::kMaxLineBytes, 'y');
  {
    // A line of exactly kMaxLineBytes bytes is accepted and returned without its "\r\n".
    std::istringstream in(longest + "\r\n");
    std::ostringstream out;
    EXPECT_EQ(Prompter(in, out).Input("").value(), longest);
  }
  // One byte over, with or without a line end: every kind of question fails.
  for (std::string input : {longest + "y\n", longest + "y"}) {
    std::ostringstream out;
    // Each question gets its own stream because the first read would use up the shared input.
    std::istringstream in1(input), in2(input), in3(input);
    auto confirmed = Prompter(in1, out).Confirm("Proceed?", true);
    ASSERT_FALSE(confirmed.has_value());
    EXPECT_EQ(confirmed.error().message(), "input line too long (more than 64 KiB)");
    EXPECT_FALSE(Prompter(in2, out).ConfirmDangerous("m", "X").has_value());
    EXPECT_FALSE(Prompter(in3, out).Input("").has_value());
  }
}

TEST(PrompterTest, ReadFailureIsAnError) {
  std::istringstream in("y\n");
  // The stream is marked failed before any read, so even with "y\n" waiting the answer is an error
  // rather than the default.
  in.setstate(std::ios::badbit);
  std::ostringstream out;
  auto answer = Prompter(in, out).Confirm("Proceed?", true);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message(), "failed to read input");
}

}  // namespace
}  // namespace stashwick
