// A small project whose every export can be compared byte for byte: four
// live taxa under one genus (one excluded, one for review), one in the
// trash, three topics (one excluded), names of every type, media on the
// taxon and on a topic, a reference, occurrences with and without
// coordinates, a conservation status and a glossary.
#pragma once

#include "support/test_project.h"

namespace tk::testing {

void export_fixture_fill(TestProject& p);

// Texts every reader of an export must take: a vernacular name in each of
// the local scripts (`kScriptNames`) and, as the description of Rafflesia
// arnoldii (id 2), a topic text mixing them with emoji, empty lists, a list
// nested ten deep and tables without rows or cells. Over `export_fixture_fill`.
void export_fixture_scripts(TestProject& p);

// One vernacular name per script, in the order: Javanese, Balinese,
// Sundanese, Buginese, Arabic (Jawi).
inline constexpr const char* kScriptNames[] = {"\uA9A5\uA99D\uA9C0\uA9A9", "\u1B27\u1B24\u1B44\u1B2B",
                                               "\u1B95\u1B93\u1BAA\u1B99", "\u1A04\u1A09\u1A06",
                                               "\u06A4\u062F\u0645\u0627"};

}  // namespace tk::testing
