// karnmap: reads the Karns that systems of a network have kept or posted,
// merges them into one distribution tree per conference, draws each tree and
// names what is wrong with it.
#pragma once

namespace karnmap {

// Exit codes.
constexpr int kNoProblem = 0;  // every tree drawn, nothing wrong found
constexpr int kProblems = 1;   // every tree drawn, problems listed on standard output
constexpr int kUnusable = 2;   // a usage error, no readable Karn, or a picture that could not be written

// The command line: karnmap [-o DIR] [--html] [--max-delay N] INPUT..., or
// --help or --version alone.
int Main(int argc, const char* const* argv);

}  // namespace karnmap
