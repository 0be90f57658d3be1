/*
 * Checks how flags given to the types command are parsed, which values reach the variables bound
 * in the Tree fixture, and which inputs are rejected. The table tests build a fresh Tree for each
 * case and run "types" followed by the case's words. They then compare the sorted name=value list
 * from changedFlags and the action line the fixture recorded. The error cases require status 1, an
 * exact message, and that neither the root's persistent pre-run nor any action ran, so parsing
 * must finish before either hook is called.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "tree_fixture.h"

namespace stashwick::cmdline {
namespace {

using testing::Tree;

// One row of the table; ran only needs setting when positionals are expected to reach the action.
struct ParseCase {
  std::vector<std::string> args;  // after "types"
  std::string changed;            // flags given, "name=value" sorted by name
  std::string ran = "types";      // the action with its arguments
};

// "-n-5" shows that the rest of a short group after a value-taking letter is its value, and
// "-fsvalue" shows the same after a boolean letter. "--list a,b -l c" splits on commas and
// appends, giving [a,b,c]. "--json --timeout 5s" and "-fq" show the root's persistent flags
// accepted after the command name. After "--", words such as "--flag" are positionals; a lone "-"
// is a positional too.
TEST(FlagParsing, EveryTypeAndForm) {
  const ParseCase cases[] = {
      {{}, ""},
      {{"--flag"}, "flag=true"},
      {{"-f"}, "flag=true"},
      {{"--flag=false"}, "flag=false"},
      {{"--flag=true"}, "flag=true"},
      {{"-f=false"}, "flag=false"},
      {{"--flag", "false"}, "flag=true", "types false"},  // a bool never takes the next word
      {{"--text", "a b"}, "text=a b"},
      {{"--text=x=y"}, "text=x=y"},
      {{"--text="}, "text="},
      {{"-s", "v"}, "text=v"},
      {{"-sv"}, "text=v"},
      {{"-s=v"}, "text=v"},
      {{"--text", "-dash"}, "text=-dash"},
      {{"--text", "a", "--text", "b"}, "text=b"},
      {{"--number", "0x10"}, "number=16"},
      {{"-n-5"}, "number=-5"},
      {{"--small=7"}, "small=7"},
      {{"--ratio", "2.5"}, "ratio=2.5"},
      {{"--ratio=1e3"}, "ratio=1000"},
      {{"--wait", "1m30s"}, "wait=1m30s"},
      {{"--wait=250ms"}, "wait=250ms"},
      {{"--list", "a,b", "-l", "c"}, "list=[a,b,c]"},
      {{"--list", ""}, "list=[]"},
      {{"--tags", "z"}, "tags=[z]"},  // the first occurrence replaces the default
      {{"--ids", "1,2", "--ids=3"}, "ids=[1,2,3]"},
      {{"-fq"}, "flag=true quiet=true"},       // grouped short booleans, one inherited
      {{"-fsvalue"}, "flag=true text=value"},  // a value-taking flag ends the group
      {{"-fs", "value"}, "flag=true text=value"},
      {{"--json", "--timeout", "5s"}, "json=true timeout=5s"},
      {{"a", "--flag", "b"}, "flag=true", "types a b"},
      {{"--", "--flag", "-x"}, "", "types --flag -x"},
      {{"-"}, "", "types -"},
  };
  // Each case needs its own Tree, because opts, the changed marks and the recorded action line
  // would otherwise carry over between cases.
  for (const ParseCase& c : cases) {
    Tree tree;
    std::vector<std::string> args = {"types"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ExecuteResult result = tree.run(args);
    std::string where = "types " + join(c.args, " ");
    // ASSERT stops the case before result.command is dereferenced; the streamed error text is
    // built only when the status is nonzero.
    ASSERT_EQ(result.status, 0) << where << ": " << result.error->message();
    EXPECT_EQ(tree.changedFlags(*result.command), c.changed) << where;
    EXPECT_EQ(tree.ran(), c.ran) << where;
  }
}

TEST(FlagParsing, BoundVariablesHoldDefaultsAndValues) {
  Tree tree;
  EXPECT_EQ(tree.opts.url, "http://localhost:1");
  EXPECT_EQ(tree.opts.tags, (std::vector<std::string>{"x", "y"}));
  // "--small -3" shows a value-taking flag taking the next word even when it starts with a dash;
  // "1.5s" becomes 1500 ms.
  ASSERT_EQ(tree.run({"types", "-n", "42", "--wait", "1.5s", "--ratio", "0.25", "-l", "a,b",
                      "--small", "-3", "--ids", "4"})
                .status,
            0);
  EXPECT_EQ(tree.opts.number, 42);
  EXPECT_EQ(tree.opts.wait, std::chrono::milliseconds(1500));
  EXPECT_DOUBLE_EQ(tree.opts.ratio, 0.25);
  EXPECT_EQ(tree.opts.list, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tree.opts.small, -3);
  // The one given value fills the list, which had an empty default.
  EXPECT_EQ(tree.opts.ids, (std::vector<int64_t>{4}));
  EXPECT_TRUE(tree.root().findCommand("types")->flagChanged("wait"));
  EXPECT_FALSE(tree.root().findCommand("types")->flagChanged("flag"));
}

// "-fz" names only the unknown letter, reported as -z, and "-fs" with nothing after it reports s.
// "--small 3000000000" fits in int64 but is out of range for small. "--ids 1,x" quotes just the
// bad element. "--timeout 5 status" shows root flags parsed before the command name. The last two
// cases show that a child does not see the root's local --version or a sibling's --target.
TEST(FlagParsing, Errors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"types", "--nope"}, "unknown flag: --nope"},
      {{"types", "--nope=1"}, "unknown flag: --nope"},
      {{"types", "-z"}, R"(unknown shorthand flag: "z" in -z)"},
      {{"types", "-fz"}, R"(unknown shorthand flag: "z" in -z)"},
      {{"types", "--text"}, "flag needs an argument: --text"},
      {{"types", "-s"}, R"(flag needs an argument: "s" in -s)"},
      {{"types", "-fs"}, R"(flag needs an argument: "s" in -s)"},
      {{"types", "---x"}, "bad flag syntax: ---x"},
      {{"types", "--flag=maybe"},
       R"(invalid argument "maybe" for "-f, --flag" flag: strconv.ParseBool: parsing "maybe": invalid syntax)"},
      {{"types", "--number", "abc"},
       R"(invalid argument "abc" for "-n, --number" flag: strconv.ParseInt: parsing "abc": invalid syntax)"},
      {{"types", "-n", "1.5"},
       R"(invalid argument "1.5" for "-n, --number" flag: strconv.ParseInt: parsing "1.5": invalid syntax)"},
      {{"types", "--small", "3000000000"},
       R"(invalid argument "3000000000" for "--small" flag: strconv.ParseInt: parsing "3000000000": value out of range)"},
      {{"types", "--ratio", "x"},
       R"(invalid argument "x" for "--ratio" flag: strconv.ParseFloat: parsing "x": invalid syntax)"},
      {{"types", "--wait", "soon"},
       R"(invalid argument "soon" for "--wait" flag: time: invalid duration "soon")"},
      {{"types", "--wait", "10"},
       R"(invalid argument "10" for "--wait" flag: time: missing unit in duration "10")"},
      {{"types", "--ids", "1,x"},
       R"(invalid argument "1,x" for "--ids" flag: strconv.Atoi: parsing "x": invalid syntax)"},
      {{"--timeout", "5", "status"},
       R"(invalid argument "5" for "--timeout" flag: time: missing unit in duration "5")"},
      {{"status", "--version"}, "unknown flag: --version"},     // the root's own flag
      {{"status", "--target", "x"}, "unknown flag: --target"},  // another command's flag
  };
  for (const Case& c : cases) {
    Tree tree;
    ExecuteResult result = tree.run(c.args);
    std::string where = join(c.args, " ");
    ASSERT_EQ(result.status, 1) << where;
    EXPECT_EQ(result.error->message(), c.message) << where;
    // Both checks together show that a rejected command line stops before the persistent pre-run
    // and before any action.
    EXPECT_FALSE(result.setupRan) << where;
    EXPECT_TRUE(tree.events().empty()) << where;
  }
}

// The second --number fails to parse, so the 5 set by the first one must survive.
TEST(FlagParsing, BadValueLeavesVariableUnchanged) {
  Tree tree;
  tree.run({"types", "--number", "5", "--number", "x"});
  EXPECT_EQ(tree.opts.number, 5);
}

}  // namespace
}  // namespace stashwick::cmdline
