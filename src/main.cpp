// Thin entry: all behaviour lives in the core library.
#include "lib/app_run.h"

int main(int argc, char** argv) { return tk::app_run(argc, argv); }
