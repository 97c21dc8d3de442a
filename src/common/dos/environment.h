// The environment and the command line, as DOS hands them to a program.
#pragma once

#include <string>
#include <vector>

namespace dos {

// The value of an environment variable; empty when it is not set.
std::string LookupEnvironment(const std::string& name);
// The names of the environment variables that begin with `prefix`, in the
// environment's order.
std::vector<std::string> EnvironmentNames(const std::string& prefix);

// Takes the program's argv; the parameters are split again at blanks, as
// DOS hands them over.
void SetCommandLine(int argc, const char* const* argv);
// The number of parameters after the split.
int ParameterCount();
// Parameter `number` (1-based); empty when missing.
std::string CommandLineParameter(int number);

// The non-empty pieces of `text` between `separator`s, appended to `pieces`.
void SplitInto(const std::string& text, char separator, std::vector<std::string>& pieces);

}  // namespace dos
