// The inputs: files and directories of Karns and message files, split into
// reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "karnmap/karn.h"

namespace karnmap {

// The lines of a text: split at LF, a CR before the LF dropped, the text cut
// at its first Ctrl-Z (a DOS end-of-file mark).
std::vector<std::string> SplitLines(std::string_view bytes);

// Whether a name found in a directory is one karnmap reads: K*.E* or *.MES,
// case-blind.
bool IsInputName(const std::string& name);

// The files the arguments name: a file as it is, a directory searched through
// all its sub-directories for input names.  Sorted, each once.  An argument
// that does not exist is put into `missing`.
std::vector<std::string> InputFiles(const std::vector<std::string>& arguments, std::vector<std::string>& missing);

// Every Karn in one file: a message file (its first line a marker) split at
// its markers and only the messages that are Karns taken, any other file read
// as one Karn.  Each text passed over gets one line on standard error.
void ReadKarns(const std::string& path, std::vector<Karn>& karns);

}  // namespace karnmap
