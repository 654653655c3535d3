// A small project whose every export can be compared byte for byte: four
// live taxa under one genus (one excluded, one for review), one in the
// trash, three topics (one excluded), names of every type, media on the
// taxon and on a topic, a reference, occurrences with and without
// coordinates, a conservation status and a glossary.
#pragma once

#include "support/test_project.h"

namespace tk::testing {

void export_fixture_fill(TestProject& p);

}  // namespace tk::testing
