/*
 * Fills a project with a small worked example inside one transaction. Static tables hold the
 * species, their texts and the glossary terms; fill walks the species in order, builds the chain
 * of parents above each one, then adds its names, texts and subset memberships. The tables are
 * tied together by position and wording: a text names its species by row number and its topic by
 * title, and words inside the texts decide the subsets. The reference and the glossary follow, and
 * the search index is rebuilt at the end.
 */
#include "app/sample_project.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "db/change_log.h"
#include "db/settings.h"
#include "names/scientific_name.h"
#include "repo/contents.h"
#include "repo/glossary.h"
#include "repo/records.h"
#include "repo/taxon_extras.h"
#include "repo/taxon_writes.h"
#include "repo/topics.h"

namespace tk {

namespace {

struct LocalName {
    const char* name;
    const char* region;
};

// One species or subspecies with the data needed to place it. phylum, class_name and order do not
// become records of their own; fill copies them as text onto the family. The pointers must not be
// null, since fill hands them to strings and reads the first character of iucn.
struct SampleRow {
    const char* scientific_name;
    const char* authorship;
    const char* kingdom;
    const char* phylum;
    const char* class_name;
    const char* order;
    const char* family;
    const char* iucn;  // empty: no category
    std::vector<const char*> vernacular;
    std::vector<LocalName> local;
};

// A text for one topic of one species. The topic must equal the title of a topic in the project
// letter for letter, or the text is not written. The text is HTML and goes into a paragraph
// unescaped, so a literal ampersand or angle bracket has to be written as an entity.
struct SampleContent {
    int row;  // 1-based row of kSampleRows
    const char* topic;
    const char* text;
};

struct SampleTerm {
    const char* term;
    const char* definition;
};

// Built on the first call and kept for the life of the program; the vector members rule out a
// constexpr array like kSampleTerms. The order matters: sample_contents refers to rows by
// position, so a row inserted in the middle shifts the numbers of those after it, while one added
// at the end does not.
const std::vector<SampleRow>& sample_rows() {
    static const std::vector<SampleRow> rows = {
        {"Rafflesia arnoldii", "R.Br.", "Plantae", "Tracheophyta", "Magnoliopsida", "Malpighiales", "Rafflesiaceae", "",
         {"Padma raksasa", "Bunga bangkai"}, {{"Kerubut", "Bengkulu"}}},
        {"Amorphophallus titanum", "(Becc.) Becc.", "Plantae", "Tracheophyta", "Liliopsida", "Alismatales", "Araceae", "EN",
         {"Bunga bangkai raksasa", "Suweg raksasa"}, {{"Kibut", "Bengkulu"}}},
        {"Nepenthes ampullaria", "Jack", "Plantae", "Tracheophyta", "Magnoliopsida", "Caryophyllales", "Nepenthaceae", "LC",
         {"Kantong semar"}, {{"Periuk monyet", "Kalimantan"}}},
        {"Tectona grandis", "L.f.", "Plantae", "Tracheophyta", "Magnoliopsida", "Lamiales", "Lamiaceae", "",
         {"Jati"}, {{"Deleg", "Jawa"}}},
        {"Santalum album", "L.", "Plantae", "Tracheophyta", "Magnoliopsida", "Santalales", "Santalaceae", "VU",
         {"Cendana"}, {{"Ai nitu", "Nusa Tenggara Timur"}}},
        {"Myristica fragrans", "Houtt.", "Plantae", "Tracheophyta", "Magnoliopsida", "Magnoliales", "Myristicaceae", "",
         {"Pala"}, {}},
        {"Phalaenopsis amabilis", "(L.) Blume", "Plantae", "Tracheophyta", "Liliopsida", "Asparagales", "Orchidaceae", "",
         {"Anggrek bulan"}, {}},
        {"Durio zibethinus", "L.", "Plantae", "Tracheophyta", "Magnoliopsida", "Malvales", "Malvaceae", "",
         {"Durian"}, {{"Duren", "Jawa"}}},
        {"Varanus komodoensis", "Ouwens, 1912", "Animalia", "Chordata", "Reptilia", "Squamata", "Varanidae", "EN",
         {"Komodo", "Biawak komodo"}, {{"Ora", "Flores"}}},
        {"Pongo abelii", "Lesson, 1827", "Animalia", "Chordata", "Mammalia", "Primates", "Hominidae", "CR",
         {"Orangutan sumatra"}, {}},
        {"Panthera tigris sumatrae", "Pocock, 1929", "Animalia", "Chordata", "Mammalia", "Carnivora", "Felidae", "",
         {"Harimau sumatra"}, {{"Inyiak balang", "Sumatra Barat"}}},
        {"Rhinoceros sondaicus", "Desmarest, 1822", "Animalia", "Chordata", "Mammalia", "Perissodactyla", "Rhinocerotidae", "CR",
         {"Badak jawa"}, {}},
    };
    return rows;
}

// The wording has effects beyond display: "Endemik" puts a species in the first subset and
// "Dilindungi" in the second. As the texts stand, rows 1, 2, 9 and 10 become endemic, and rows 1,
// 9 and 11 protected. Rewording a sentence can therefore change a membership.
const std::vector<SampleContent>& sample_contents() {
    static const std::vector<SampleContent> contents = {
    {1, "Deskripsi", "Tumbuhan holoparasit tanpa daun, batang, maupun akar sejati. Bunganya merupakan salah satu bunga tunggal terbesar di dunia, berdiameter hingga sekitar 1 m, dengan lima <i>perigone</i> berwarna merah bata berbintik putih."},
    {1, "Habitat", "Hutan hujan tropis dataran rendah hingga perbukitan, hidup sebagai parasit pada akar dan batang liana <i>Tetrastigma</i>."},
    {1, "Sebaran", "Endemik Sumatra (terutama Bengkulu dan Sumatra Barat) serta dilaporkan di Kalimantan."},
    {1, "Status Konservasi", "Dilindungi berdasarkan peraturan perundangan Indonesia. Merupakan salah satu puspa langka nasional."},
    {2, "Deskripsi", "Herba berumbi raksasa dengan perbungaan majemuk (tongkol) yang dapat mencapai tinggi lebih dari 3 m. Saat mekar mengeluarkan bau busuk untuk menarik serangga penyerbuk."},
    {2, "Habitat", "Tepi hutan hujan dan hutan sekunder di lereng bukit."},
    {2, "Sebaran", "Endemik Sumatra."},
    {2, "Fenologi", "Siklus hidup bergantian antara fase vegetatif (satu daun besar) dan fase generatif (perbungaan), yang dapat berselang beberapa tahun."},
    {3, "Deskripsi", "Tumbuhan pemanjat dengan kantong bawah berbentuk bulat seperti periuk yang sering tumbuh berkelompok di permukaan tanah. Tutup kantong kecil dan melengkung ke belakang."},
    {3, "Ciri Pembeda", "Kantong yang membulat dengan tutup sempit; sebagian besar nutrisinya berasal dari serasah daun yang jatuh ke dalam kantong."},
    {3, "Habitat", "Hutan rawa gambut dan hutan kerangas yang lembap dan teduh."},
    {3, "Sebaran", "Sumatra, Kalimantan, Semenanjung Malaya, hingga Papua."},
    {4, "Deskripsi", "Pohon besar menggugurkan daun, tinggi dapat mencapai 30–40 m. Daun tunggal sangat lebar, kasar, dan bila diremas mengeluarkan warna merah."},
    {4, "Habitat", "Hutan musim dengan musim kemarau yang jelas, pada tanah berdrainase baik."},
    {4, "Manfaat", "Kayu bernilai tinggi untuk mebel, konstruksi, dan kapal karena kuat serta tahan rayap."},
    {5, "Deskripsi", "Pohon kecil semiparasit akar dengan kayu teras yang harum."},
    {5, "Sebaran", "Nusa Tenggara Timur (Sumba, Timor), juga ditanam di berbagai daerah."},
    {5, "Manfaat", "Kayu dan minyak atsirinya digunakan untuk wewangian, dupa, dan kerajinan."},
    {5, "Status Konservasi", "Populasi alam menurun akibat eksploitasi berlebih."},
    {6, "Deskripsi", "Pohon selalu hijau berumah dua. Buah berdaging, saat masak membelah dan memperlihatkan biji yang diselubungi salut biji (fuli) berwarna merah."},
    {6, "Sebaran", "Asli Kepulauan Banda, Maluku."},
    {6, "Manfaat", "Biji dan fuli merupakan rempah penting sejak masa perdagangan rempah."},
    {7, "Deskripsi", "Anggrek epifit dengan daun tebal lebar dan tandan bunga putih yang menjuntai."},
    {7, "Habitat", "Hutan hujan dataran rendah yang lembap, menempel pada batang pohon."},
    {7, "Catatan", "Ditetapkan sebagai puspa pesona Indonesia."},
    {8, "Deskripsi", "Pohon tinggi dengan buah besar berduri tajam dan aroma yang khas."},
    {8, "Manfaat", "Buah dikonsumsi segar atau diolah; kayunya dimanfaatkan untuk bangunan ringan."},
    {9, "Deskripsi", "Kadal terbesar di dunia, panjang dewasa dapat mencapai 3 m. Bertubuh kekar dengan ekor panjang dan lidah bercabang."},
    {9, "Habitat", "Savana dan hutan musim kering di pulau-pulau kecil."},
    {9, "Sebaran", "Endemik Pulau Komodo, Rinca, Gili Motang, Nusa Kode, dan pesisir barat Flores."},
    {9, "Status Konservasi", "Dilindungi; sebagian besar populasinya berada di Taman Nasional Komodo."},
    {10, "Deskripsi", "Kera besar arboreal dengan rambut cokelat kemerahan yang lebih terang dan wajah lebih ramping dibanding orangutan kalimantan."},
    {10, "Habitat", "Hutan hujan tropis dataran rendah hingga pegunungan."},
    {10, "Sebaran", "Endemik bagian utara Sumatra (Aceh dan Sumatra Utara)."},
    {11, "Deskripsi", "Populasi harimau terkecil yang masih bertahan, dengan loreng rapat dan surai pipi yang tebal pada jantan."},
    {11, "Sebaran", "Pulau Sumatra."},
    {11, "Status Konservasi", "Dilindungi; terancam oleh hilangnya habitat dan perburuan."},
    {12, "Deskripsi", "Badak bercula satu dengan lipatan kulit yang menyerupai baju zirah."},
    {12, "Sebaran", "Saat ini hanya tersisa di Taman Nasional Ujung Kulon, Banten."},
    {12, "Status Konservasi", "Salah satu mamalia besar paling terancam punah di dunia."},
    };
    return contents;
}

constexpr SampleTerm kSampleTerms[] = {
    {"Holoparasit", "Tumbuhan parasit yang sepenuhnya bergantung pada inang karena tidak berklorofil."},
    {"Endemik", "Hanya ditemukan secara alami di suatu wilayah geografis tertentu."},
    {"Epifit", "Tumbuhan yang menumpang pada tumbuhan lain tanpa mengambil makanan darinya."},
    {"Arboreal", "Hidup atau beraktivitas sebagian besar di pepohonan."},
};

constexpr const char* kSampleTitle = "Contoh: Flora & Fauna Indonesia";
constexpr const char* kSampleDescription = "Proyek contoh Tanakora berisi beberapa spesies khas Indonesia.";
constexpr const char* kSampleAuthor = "Tim Tanakora";
constexpr const char* kSampleCitation =
    "Nais, J. (2001). Rafflesia of the World. Natural History Publications (Borneo), Kota Kinabalu.";
constexpr const char* kSampleCitationYear = "2001";

// ?1 is the id although it stands second in the text, so values are bound by number, not by order
// of appearance.
constexpr const char* kTaxonIucnSet = "UPDATE taxon SET iucn_category = ?2 WHERE id = ?1";
constexpr const char* kFirstGlossarySet = "SELECT id FROM glossary_set ORDER BY id LIMIT 1";

// The name alone decides. When a record with it exists, its id is returned and the rest of the
// given Taxon is dropped, which is how rows 2 to 8 share the Plantae made for row 1. Two different
// parents spelled alike would be merged.
Result<int64_t> find_or_insert(db::Connection& conn, Taxon t) {
    TK_ASSIGN(auto found, taxon_find_by_name(conn, t.scientific_name));
    if (found) return *found;
    return taxon_record_insert(conn, std::move(t), false);
}

Taxon taxon_named(std::string name, std::string rank, std::optional<int64_t> parent) {
    Taxon t;
    t.scientific_name = std::move(name);
    t.rank = std::move(rank);
    t.parent_id = parent;
    return t;
}

// Expects to run inside a transaction: a failing step returns at once and leaves the earlier
// writes for the caller to roll back.
Status fill(db::Connection& conn) {
    TK_TRY(setting_set(conn, "project.title", kSampleTitle));
    TK_TRY(setting_set(conn, "project.description", kSampleDescription));
    TK_ASSIGN(auto topics, topics_load(conn));
    TK_ASSIGN(int64_t endemic_id, subset_upsert(conn, 0, "Endemik Indonesia", "#c2410c"));
    TK_ASSIGN(int64_t protected_id, subset_upsert(conn, 0, "Dilindungi", "#2563eb"));

    const auto& rows = sample_rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const SampleRow& r = rows[i];
        const ParsedName parsed = scientific_name_parse(r.scientific_name);

        // The tree is built from the top, as each record needs its parent's id: kingdom, family,
        // genus, then the row's own taxon. The kingdom has no parent and stands at the root.
        Taxon kingdom = taxon_named(r.kingdom, "kingdom", std::nullopt);
        kingdom.kingdom = r.kingdom;
        TK_ASSIGN(int64_t kingdom_id, find_or_insert(conn, std::move(kingdom)));

        Taxon family = taxon_named(r.family, "family", kingdom_id);
        family.kingdom = r.kingdom;
        family.phylum = r.phylum;
        family.class_ = r.class_name;
        family.order = r.order;
        family.family = r.family;
        TK_ASSIGN(int64_t family_id, find_or_insert(conn, std::move(family)));

        TK_ASSIGN(int64_t parent_id, find_or_insert(conn, taxon_named(parsed.genus, "genus", family_id)));
        // A three-part name needs the species in between: "Panthera tigris sumatrae" gets
        // "Panthera tigris" as its parent, which in turn hangs under "Panthera". Reusing parent_id
        // lets the insert below serve both cases.
        if (!parsed.infraspecific_epithet.empty()) {
            TK_ASSIGN(parent_id, find_or_insert(conn, taxon_named(parsed.genus + " " + parsed.specific_epithet,
                                                                  "species", parent_id)));
        }

        // No lookup here, unlike for the parents: the twelve names are distinct and none is also
        // made as a parent, so in a fresh project each is new.
        Taxon own = taxon_named(r.scientific_name, "", parent_id);
        own.authorship = r.authorship;
        own.author = kSampleAuthor;
        TK_ASSIGN(int64_t taxon_id, taxon_record_insert(conn, std::move(own), false));
        if (*r.iucn) {
            // The insert leaves the category to later edits, so it is set here.
            TK_ASSIGN(auto st, conn.prepare(kTaxonIucnSet));
            st.bind(1, taxon_id).bind(2, r.iucn);
            TK_TRY(st.run());
        }

        for (const char* name : r.vernacular) {
            AltName a;
            a.taxon_id = taxon_id;
            a.name = name;
            a.name_type = "vernacular";
            a.language = "id";
            TK_TRY(alt_name_upsert(conn, std::move(a)));
        }
        // Local names carry a region and leave the language unset, where the vernacular ones above
        // carry the language "id" and no region.
        for (const auto& local : r.local) {
            AltName a;
            a.taxon_id = taxon_id;
            a.name = local.name;
            a.name_type = "local";
            a.region = local.region;
            TK_TRY(alt_name_upsert(conn, std::move(a)));
        }

        // Gathers the row's texts for the two word searches after the loop. The text is added
        // before the topic lookup, so one whose topic is absent from the project still counts
        // towards the subsets.
        std::string joined;
        for (const auto& c : sample_contents()) {
            // i counts from 0 and row from 1, so i = 0 picks the texts of row 1. The cast keeps
            // the comparison between signed values.
            if (c.row != static_cast<int>(i + 1)) continue;
            joined += c.text;
            auto topic = std::find_if(topics.begin(), topics.end(), [&](const Topic& t) { return t.title == c.topic; });
            if (topic == topics.end()) continue;
            TK_TRY(content_write(conn, taxon_id, topic->id, fmt::format("<p>{}</p>", c.text), false));
        }
        // Case matters: "Endemik" is matched with its capital, as the texts have it at the start
        // of a sentence. The next search leaves the first letter off, so both "Dilindungi" and
        // "dilindungi" match.
        if (joined.find("Endemik") != std::string::npos) TK_TRY(subset_members_set(conn, endemic_id, {taxon_id}, true));
        if (joined.find("ilindungi") != std::string::npos)
            TK_TRY(subset_members_set(conn, protected_id, {taxon_id}, true));
    }

    // Looked up by name rather than remembered from the loop; should the row be taken out of the
    // table, the reference is left out without an error.
    TK_ASSIGN(auto rafflesia, taxon_find_by_name(conn, "Rafflesia arnoldii"));
    if (rafflesia) {
        Reference ref;
        ref.citation = kSampleCitation;
        ref.year = kSampleCitationYear;
        TK_TRY(reference_upsert(conn, ref, *rafflesia));
    }

    TK_ASSIGN(auto set_id, conn.query_int(kFirstGlossarySet));
    // The terms need a set to belong to, so a project without one fails here and the species
    // written above are rolled back too.
    if (!set_id) return fail("Set glosarium tidak ditemukan");
    for (const auto& t : kSampleTerms) {
        GlossaryTerm g;
        g.set_id = *set_id;
        g.term = t.term;
        g.definition = fmt::format("<p>{}</p>", t.definition);
        TK_TRY(glossary_term_upsert(conn, g));
    }
    // Comes after the last write so that nothing added above is missed. It is still inside the
    // transaction, so a failure here undoes the sample as well.
    return search_index_rebuild(conn);
}

}  // namespace

Status project_sample_fill(db::Connection& conn) {
    return db::with_transaction(conn, [&] { return fill(conn); });
}

}  // namespace tk
