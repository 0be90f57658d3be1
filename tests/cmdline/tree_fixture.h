// A small command tree shaped like a real program's, recording what ran.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmdline/command.h"

namespace stashwick::cmdline::testing {

struct TreeOptions {
  bool json = false;
  bool quiet = false;
  Nanos timeout{};
  std::string url;

  // Every flag type, on the "types" command.
  bool flag = false;
  std::string text;
  int64_t number = 0;
  int small = 0;
  double ratio = 0;
  Nanos wait{};
  std::vector<std::string> list;
  std::vector<std::string> tags;
  std::vector<int64_t> ids;

  std::string target;
  std::vector<std::string> exclude;
  bool verify = false;
  bool foreground = false;
  double credits = 0;
  std::string account;
};

class Tree {
 public:
  Tree();

  // Runs one command line on a tree built for it; `out` and `err` hold what was printed.
  ExecuteResult run(std::vector<std::string> args);
  // "status a b": the last action that ran with its arguments.
  const std::string& ran() const { return ran_; }
  const std::vector<std::string>& events() const { return events_; }
  // "name=value" for every flag the command line gave, sorted by name.
  std::string changedFlags(const Command& cmd) const;

  Command& root() { return *root_; }

  TreeOptions opts;
  std::ostringstream out;
  std::ostringstream err;
  Status setupResult;
  Status actionResult;

 private:
  Action recorder(std::string name);

  std::unique_ptr<Command> root_;
  std::string ran_;
  std::vector<std::string> events_;
};

}  // namespace stashwick::cmdline::testing
