// The process entry: offers the command line first, then starts the desktop.
#pragma once

namespace tk {

int app_run(int argc, char** argv);

}  // namespace tk
