/*
 * Checks the roff text made by the man page generator. roffEscape and roffParagraphs are tested on
 * literal strings, and renderManPages on a small command tree that the fixture builds. That tree
 * has a root with a version and a persistent --json flag, and a backup command with list, bool and
 * required flags plus an example. It also has a jobs group holding an action-taking show command
 * and a hidden secret, and a hidden __complete command. The page tests match substrings, so they
 * pin the parts that matter without freezing the whole layout.
 */
#include "man_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace stashwick::docgen {
namespace {

using cmdline::ArgRule;
using cmdline::Command;
using ::testing::HasSubstr;
using ::testing::Not;

// Each case covers one rule. A dash becomes \-, and a backslash becomes \e. A dot or quote at the
// start of the text or of a line gets \& in front. The same characters in the middle of a line are
// left alone.
TEST(RoffEscapeTest, Table) {
  struct Case {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"--dry-run", "\\-\\-dry\\-run"},        {"C:\\Temp", "C:\\eTemp"},
      {".hidden file", "\\&.hidden file"},     {"'quoted' word", "\\&'quoted' word"},
      {"first\n.second", "first\n\\&.second"}, {"mid.dle and it's", "mid.dle and it's"},
  };
  for (const Case& c : cases) EXPECT_EQ(roffEscape(c.in), c.want) << c.in;
}

// The first two prose lines stay one paragraph. "To load completions:" is a paragraph of its own
// because the next line is indented. The two indented runs and the blank line between them form
// one no-fill block: the blank becomes .sp and the shared two-space indent is removed, so the
// four-space line keeps two spaces. The trailing dotted line is escaped.
TEST(RoffParagraphsTest, ProseIsFilledAndIndentedLinesStayAsTheyAre) {
  std::string_view help =
      "Back up files.\n"
      "Only changes are sent.\n"
      "\n"
      "To load completions:\n"
      "  $ source <(tool completion bash)\n"
      "\n"
      "  # every session:\n"
      "    tool completion bash > file\n"
      "\n"
      ".dotted line last";
  EXPECT_EQ(roffParagraphs(help),
            ".PP\n"
            "Back up files.\n"
            "Only changes are sent.\n"
            ".PP\n"
            "To load completions:\n"
            ".PP\n.RS 4\n.nf\n"
            "$ source <(tool completion bash)\n"
            ".sp\n"
            "# every session:\n"
            "  tool completion bash > file\n"
            ".fi\n.RE\n"
            ".PP\n"
            "\\&.dotted line last\n");
}

class ManPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<Command>("tool", "Backs things up", "Tool backs things up.");
    root_->setVersion("Tool v1");
    // Persistent, so it appears under GLOBAL OPTIONS on each command page and under OPTIONS on the
    // program page.
    root_->persistentFlags().boolVar(&json_, "json", "", false, "Output in JSON format");

    auto backup = std::make_unique<Command>("backup [paths...]", "Create a backup");
    backup->setExample("  # Back up documents\n  tool backup ~/docs");
    // Its usage text contains "repeat", so the page uses the shorter note about commas.
    backup->flags().stringListVar(&exclude_, "exclude", "e", {}, "Exclude pattern (can repeat)");
    // A default of true adds "(default true)" and the note on how to turn it off.
    backup->flags().boolVar(&caches_, "exclude-caches", "", true, "Skip cache directories");
    // An empty string default counts as zero, so no default is printed; markRequired adds
    // "Required."
    backup->flags().stringVar(&key_, "key-file", "", "", "Key file").markRequired();
    backup->setAction([](Command&, const cmdline::Args&) -> Status { return {}; });
    root_->addCommand(std::move(backup));

    auto jobs = std::make_unique<Command>("jobs", "Manage jobs");
    auto show = std::make_unique<Command>("show <job-id>", "Show a job");
    show->setArgs(ArgRule::exactly(1));
    show->setAction([](Command&, const cmdline::Args&) -> Status { return {}; });
    jobs->addCommand(std::move(show));
    // Hidden, so the jobs page must not mention it.
    auto secret = std::make_unique<Command>("secret", "Not for users");
    secret->setHidden();
    jobs->addCommand(std::move(secret));
    root_->addCommand(std::move(jobs));

    // Hidden at the top level, so it gets no page and no entry on the program page.
    auto hidden = std::make_unique<Command>("__complete", "Completion callback");
    hidden->setHidden();
    root_->addCommand(std::move(hidden));

    info_.date = "2025-06-02";
    info_.source = "tool 1.0";
    info_.manual = "Tool Manual";
    info_.programSections = ".SH FILES\n~/.tool\n";
    info_.programSeeAlso = {"toold(8)"};
    info_.commandSeeAlso = {{"jobs", {"toold(8)"}}};
  }

  // Returns an empty string when no page has that file name, so a missing page fails the substring
  // checks instead of crashing.
  std::string page(const std::vector<ManPage>& pages, std::string_view name) {
    auto it = std::find_if(pages.begin(), pages.end(),
                           [&](const ManPage& p) { return p.fileName == name; });
    return it == pages.end() ? std::string() : it->text;
  }

  std::unique_ptr<Command> root_;
  ManPageInfo info_;
  bool json_ = false;
  bool caches_ = true;
  std::vector<std::string> exclude_;
  std::string key_;
};

// The program page comes first, then one page for each visible child, in the order the children
// were added.
TEST_F(ManPagesTest, OnePagePerVisibleTopLevelCommand) {
  std::vector<ManPage> pages = renderManPages(*root_, info_);
  std::vector<std::string> names;
  for (const ManPage& p : pages) names.push_back(p.fileName);
  EXPECT_EQ(names, (std::vector<std::string>{"tool.1", "tool-backup.1", "tool-jobs.1"}));
}

TEST_F(ManPagesTest, ProgramPage) {
  std::string text = page(renderManPages(*root_, info_), "tool.1");
  for (std::string_view want : {
           ".TH \"TOOL\" 1 \"2025\\-06\\-02\" \"tool 1.0\" \"Tool Manual\"\n",
           ".SH NAME\ntool \\- Backs things up\n",
           ".TP\n\\fBtool\\-backup\\fR(1)\nCreate a backup\n",
           ".TP\n\\fB\\-v\\fR, \\fB\\-\\-version\\fR\n",
           ".TP\n\\fB\\-\\-json\\fR\nOutput in JSON format\n",
           ".SH FILES\n~/.tool\n",
           ".BR tool\\-backup (1),\n.BR tool\\-jobs (1),\n.BR toold (8)\n",
       }) {
    EXPECT_THAT(text, HasSubstr(want));
  }
  // The hidden __complete command must leave no trace on the program page.
  EXPECT_THAT(text, Not(HasSubstr("complete")));
}

TEST_F(ManPagesTest, CommandPages) {
  std::vector<ManPage> pages = renderManPages(*root_, info_);
  std::string backup = page(pages, "tool-backup.1");
  for (std::string_view want : {
           ".SH NAME\ntool\\-backup \\- Create a backup\n",
           ".SH SYNOPSIS\n\\fBtool backup\\fR [\\fIpaths\\fR...] [\\fIoptions\\fR]\n",
           ".TP\n\\fB\\-e\\fR, \\fB\\-\\-exclude\\fR \\fIstrings\\fR\n"
           "Exclude pattern (can repeat). Values may also be separated by commas.\n",
           "Skip cache directories (default true). Turn it off with "
           "\\-\\-exclude\\-caches=false.\n",
           "\\fB\\-\\-key\\-file\\fR \\fIstring\\fR\nKey file. Required.\n",
           ".SH \"GLOBAL OPTIONS\"\n.TP\n\\fB\\-\\-json\\fR\n",
           ".SH EXAMPLES\n.PP\n.RS 4\n.nf\n# Back up documents\ntool backup ~/docs\n.fi\n",
       }) {
    EXPECT_THAT(backup, HasSubstr(want));
  }
  // Command pages skip the help flag; only the program page lists it.
  EXPECT_THAT(backup, Not(HasSubstr("\\-\\-help")));

  std::string jobs = page(pages, "tool-jobs.1");
  // jobs has no action of its own, so its synopsis has only the show line, with <job-id> as an
  // italic placeholder.
  EXPECT_THAT(jobs, HasSubstr(".SH SYNOPSIS\n\\fBtool jobs show\\fR \\fIjob\\-id\\fR"));
  EXPECT_THAT(jobs, HasSubstr(".SS \"tool jobs show\"\n"));
  EXPECT_THAT(jobs, HasSubstr("Run alone, \\fBtool jobs\\fR shows its help.\n"));
  // The commandSeeAlso entry for "jobs" adds toold(8) after the program page; the last reference
  // has no comma.
  EXPECT_THAT(jobs, HasSubstr(".BR tool (1),\n.BR toold (8)\n"));
  EXPECT_THAT(jobs, Not(HasSubstr("secret")));
}

}  // namespace
}  // namespace stashwick::docgen
