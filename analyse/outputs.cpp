/*
 * Finds outputs of a run that would overwrite an input or one another, and words the message for
 * the first clash. Files are compared by identity rather than by spelling, so two names for one
 * file are caught.
 */
#include "analyse/outputs.h"

#include "core/export.h"
#include "platform/file.h"

namespace analyse {
namespace {

std::string NameOf(const Output& o) {
  if (o.name == "-") return "standard output";
  return o.what.empty() ? Quoted(o.name) : o.what + " " + Quoted(o.name);
}

}  // namespace

std::string Quoted(const std::string& name) { return "'" + EscapedName(name) + "'"; }

std::string OutputClash(const std::vector<std::string>& inputs, const std::vector<Output>& outputs) {
  std::vector<FileIdentity> in, out;
  for (const std::string& i : inputs) in.push_back(IdentityOf(i));
  for (const Output& o : outputs) out.push_back(IdentityOf(o.name));
  for (size_t k = 0; k < outputs.size(); ++k) {
    // An output that does not exist yet cannot be one of the inputs.
    if (!out[k].exists) continue;
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (in[i].exists && !in[i].characterDevice && out[k] == in[i])
        return (outputs[k].name == "-" ? std::string("standard output") : Quoted(outputs[k].name)) +
               " is the input file " + Quoted(inputs[i]) + ": it is not written over";
    }
  }
  for (size_t k = 0; k < outputs.size(); ++k) {
    if (out[k].characterDevice) continue;
    // Looking back at earlier outputs alone meets each pair once.
    for (size_t j = 0; j < k; ++j) {
      if (!(out[j] == out[k])) continue;
      const Output &a = outputs[j], &b = outputs[k];
      // Inputs "a/x.wav" and "b/x.flac" both lead to DIR/x.csv, so the message names the inputs,
      // which the user typed.
      if (a.what.empty() && b.what.empty())
        return Quoted(a.of) + " and " + Quoted(b.of) + " would both be written to " + Quoted(b.name);
      return NameOf(a) + " and " + NameOf(b) + " are the same file: one would be lost";
    }
  }
  return {};
}

}  // namespace analyse
