// karnmap: the distribution trees of a network's conferences as pictures.
#include "karnmap/karnmap.h"

int main(int argc, char** argv) { return karnmap::Main(argc, argv); }
