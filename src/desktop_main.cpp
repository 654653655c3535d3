// `tanakora-desktop`: the window, started by `tanakora` when it is given no
// verb. It is the only program that loads GTK and WebKit.
#include "start/app_run.h"

int main(int argc, char** argv) { return tk::app_run(argc, argv); }
