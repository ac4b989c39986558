// The files a run writes, checked against what it reads and against each
// other before anything is written.
#pragma once
#include <string>
#include <vector>

namespace analyse {

struct Output {
  std::string name;  // as given; "-" standard output
  std::string what;  // the option that asks for it ("--csv"), or "" for an --out-dir file
  std::string of;    // the input an --out-dir file is written for
};

// The message for the first output that is an input of the run, or the same
// file as another output, each compared by the file it leads to (through
// links, standard output as the file open on it, a file still to be made by
// its directory and name); "" when none is. Terminals and other devices
// (/dev/null) may take several outputs.
std::string OutputClash(const std::vector<std::string>& inputs, const std::vector<Output>& outputs);

// A name for a message: quoted, its control characters escaped as in the
// CSV's header, so that no name can reach the terminal as a command.
std::string Quoted(const std::string& name);

}  // namespace analyse
