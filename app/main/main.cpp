// The program's entry point: everything happens in `run`, which never returns.
#include "startup/startup.hpp"

int main(int argc, char** argv) { lumerand::run(argc, argv); }
