// The user guide built into the program and the small keyword search the
// assistant's `panduan_aplikasi` runs over it. The search is tuned for
// Indonesian questions: stop words go, and at most one prefix and one
// suffix are cut from each word, so "menghapus" finds "hapus".
#pragma once

#include <string>
#include <string_view>

#include "lib/json.h"

namespace tk {

// The whole guide as Markdown: a heading, an introduction, then one "## "
// section per topic.
std::string_view app_guide_text();

// At most three best sections {"judul", "isi"} under "bagian" with every
// title under "daftar_isi"; or "daftar_isi" and "catatan" when nothing
// matches. Never fails.
Json guide_search(std::string_view question);

// The lower-cased word with at most one prefix and one suffix removed.
std::string word_stem(std::string_view word);

}  // namespace tk
