/*
 * Passes the process arguments unchanged to karncmd::Main, whose result becomes the exit code.
 */
#include "karncmd/karncmd.h"

int main(int argc, char** argv) { return karncmd::Main(argc, argv); }
