// The list of temporary files that RemoveTemporariesOnEndingSignals removes.
#pragma once
#include <string>

// Enters a temporary file being written; returns its slot, or -1 when the
// list is full or the path too long (the file is then not removed by a
// signal). Call with the ending signals blocked in this thread.
int RegisterTemporary(const std::string& path);
// Takes it out again, once it is renamed or removed.
void ForgetTemporary(int slot);
