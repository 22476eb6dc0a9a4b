// The sysop's tool: kelvor [-c SQUISH.CFG] check|explain|dry-run|staging ...
// The command line is read here; each command lives in a file of its own.
#include <charconv>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "dry_run.h"
#include "exit_status.h"
#include "explain.h"
#include "module_config.h"
#include "staging.h"

namespace {

using namespace kelvor_tool;

constexpr char usage_text[] =
    "usage: kelvor [-c SQUISH.CFG] check [--json]\n"
    "       kelvor [-c SQUISH.CFG] explain [--json] [--message N] PACKET|FOLDER...\n"
    "       kelvor [-c SQUISH.CFG] dry-run [--json] PACKET|FOLDER...\n"
    "       kelvor [-c SQUISH.CFG] staging [list [--json]|deliver]\n";

// The result of parse(); run() relies on the combinations parse() has accepted and does not check
// them again.
struct command_line {
  // Empty when -c is not given, which leaves the choice to locate_squish_cfg.
  std::string config_path;
  std::string command;
  std::vector<std::string> operands;
  bool json = false;
  unsigned message = 0;  // explain --message N; 0 for every message
};

// The whole text must be digits: "12x" stops at the x and is refused, as are "0", a sign and a
// number too large for unsigned. `out` may already be written when the answer is false ("12x"
// leaves 12), so callers must drop it then.
bool positive_number(std::string_view text, unsigned& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out > 0;
}

// Options may stand before or after the command; "--" ends them.
bool parse(int argc, char** argv, command_line& cl) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "-c" || arg == "--message")) {
      // The next argument is taken as the value whatever it looks like, even if it begins with
      // '-'.
      if (i + 1 >= argc) return false;
      const std::string_view value = argv[++i];
      if (arg == "-c") {
        cl.config_path = value;
      } else if (!positive_number(value, cl.message)) {
        return false;
      }
    } else if (!options_done && arg == "--json") {
      // A lone "-" is too short for the test after this one and is taken as a command or operand.
      cl.json = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return false;
    } else if (cl.command.empty()) {
      cl.command = arg;
    } else {
      cl.operands.emplace_back(arg);
    }
  }
  // Checked after the loop because options may follow the command. Message 0 can stand for "not
  // given", since positive_number refuses 0.
  const bool inputs = !cl.operands.empty();
  if (cl.command == "check") return !inputs && cl.message == 0;
  if (cl.command == "explain") return inputs;
  if (cl.command == "dry-run") return inputs && cl.message == 0;
  if (cl.command == "staging") {
    // `inputs` guards operands[0]. Plain "staging" means list; "staging deliver --json" is
    // refused, because only the list has a JSON form.
    const bool deliver = inputs && cl.operands[0] == "deliver";
    return cl.operands.size() <= 1 && cl.message == 0 && !(deliver && cl.json) &&
           (!inputs || cl.operands[0] == "list" || deliver);
  }
  return false;
}

int run(const command_line& cl) {
  const std::string squish_cfg = locate_squish_cfg(cl.config_path);
  if (cl.command == "check") return run_check(squish_cfg, cl.json);
  if (cl.command == "explain") return run_explain(squish_cfg, cl.operands, cl.json, cl.message);
  if (cl.command == "dry-run") return run_dry_run(squish_cfg, cl.operands, cl.json);
  // Only staging is left here, and whatever is not deliver lists.
  if (!cl.operands.empty() && cl.operands[0] == "deliver") return run_staging_deliver(squish_cfg);
  return run_staging_list(squish_cfg, cl.json);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    command_line cl;
    // Help is recognised only as the sole argument; beside others, parse() refuses it as an
    // unknown option.
    if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
      std::fputs(usage_text, stdout);
      return exit_ok;
    }
    if (!parse(argc, argv, cl)) {
      std::fputs(usage_text, stderr);
      return exit_usage;
    }
    const int status = run(cl);
    std::fflush(stdout);
    return status;
  } catch (const std::bad_alloc&) {
    // What the command printed before failing goes out ahead of the error text, which keeps the
    // two in order when both streams share a terminal.
    std::fflush(stdout);
    std::fputs("kelvor: not enough memory\n", stderr);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "kelvor: internal error: %s\n", e.what());
  } catch (...) {
    std::fflush(stdout);
    std::fputs("kelvor: internal error\n", stderr);
  }
  return exit_internal;
}
