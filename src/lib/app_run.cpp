#include "lib/app_run.h"

#include <cstdio>

namespace tk {

int app_run(int, char**) {
    std::fputs("Tanakora: jendela desktop belum tersedia pada build ini.\n", stderr);
    return 1;
}

}  // namespace tk
