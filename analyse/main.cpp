#include <cstdio>

#include "analyse/analyse.h"
#include "core/export.h"
#include "platform/file.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  analyse::Options options;
  std::string error;
  if (!analyse::ParseOptions(args, &options, &error)) {
    // The arguments named in it escaped, as every name on standard error.
    std::fprintf(stderr, "speko-analyse: %s\nTry 'speko-analyse --help'.\n", EscapedName(error).c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(analyse::HelpText(), stdout);
    return 0;
  }
  RemoveTemporariesOnEndingSignals();
  ReportFileSizeLimit();
  return analyse::Run(options);
}
