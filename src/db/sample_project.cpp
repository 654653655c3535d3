/*
 * Fills a project with demonstration content inside one transaction: settings, subsets, a small
 * taxon tree with names and topic texts, a reference and glossary terms. The static tables hold
 * the content, and fill walks them in order, creating shared ancestors on demand before the taxon
 * that hangs below them. Ids returned by one insert feed the next, so parents, subsets and topics
 * must be known before the rows that point at them. The topics and a glossary set are looked up,
 * not created, and so must already be in the database. Search index entries are refreshed last,
 * from the finished rows.
 */
#include "db/sample_project.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "db/change_log.h"
#include "html/html_text.h"
#include "names/scientific_name.h"
#include "repo/settings.h"

namespace tk {

namespace {

struct LocalName {
    const char* name;
    const char* region;
};

// Members are filled by position from the table below, and most are plain C strings, so swapping
// two of them still compiles. Use "" for an unknown value, not a null pointer, because fill
// dereferences iucn to test for emptiness. The authorship goes to the row's own taxon; the
// ancestors created for it get an empty one.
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

// The text is an HTML fragment without its outer paragraph: fill wraps it in <p> as it stands, so
// inline tags such as <i> work and a literal < or & has to be written as an entity. The topic must
// equal a topic title exactly, including case.
struct SampleContent {
    int row;  // 1-based row of kSampleRows
    const char* topic;
    const char* text;
};

struct SampleTerm {
    const char* term;
    const char* definition;
};

// The position of a row is its key: SampleContent.row counts from 1 in this order. Append new taxa
// at the end, since a row inserted in the middle would shift the texts of those after it onto the
// wrong taxon. The vector is built on the first call and the reference stays valid until the
// program ends.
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

// Rows need not be grouped, because fill scans the whole list for each taxon. A row number outside
// 1 to 12 matches no taxon and is dropped without an error. The wording matters too: fill decides
// subset membership by searching these texts.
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

// Definitions are wrapped in <p> when written, like the topic texts. A term must be unique within
// its glossary set, so a duplicate here, or one already in the target set, makes the insert fail.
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

// The sample is data written once into a fresh project, so its rows are
// written with plain statements: every value a taxon insert would derive
// (rank, genus, epithets, the classification inherited from the parent) is
// set here from the parsed name and the parent row.
constexpr const char* kTaxonFindByName =
    "SELECT id FROM taxon WHERE scientific_name = ?1 COLLATE NOCASE AND deleted_at IS NULL LIMIT 1";
// The parameter numbers match the bind calls in insert_taxon one for one. The sort order is one
// above the highest in the whole table, deleted rows included; in an empty table MAX gives NULL,
// NULL+1 stays NULL, and COALESCE turns it into 0. Starting empty, Plantae gets 0, Rafflesiaceae
// 1, Rafflesia 2 and Rafflesia arnoldii 3.
constexpr const char* kTaxonInsert =
    "INSERT INTO taxon(parent_id, rank, scientific_name, authorship, genus, specific_epithet, infraspecific_epithet, "
    "kingdom, phylum, class, \"order\", family, taxonomic_status, author, sort_order) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 'accepted', ?13, "
    "COALESCE((SELECT MAX(sort_order)+1 FROM taxon), 0))";
// inherit reads these columns by position, so a change in their order must be matched in its field
// table. The word order is an SQL keyword and needs the quotes.
constexpr const char* kTaxonClassification =
    "SELECT rank, scientific_name, kingdom, phylum, class, \"order\", family FROM taxon WHERE id = ?1";
constexpr const char* kTaxonIucnSet = "UPDATE taxon SET iucn_category = ?2 WHERE id = ?1";
constexpr const char* kTopicsLoad = "SELECT id, title FROM topic ORDER BY sort_order, id";
// A plain INSERT on a table whose name column is UNIQUE: a project that already has a subset of
// the same name gets an error here.
constexpr const char* kSubsetInsert = "INSERT INTO subset(name, color) VALUES(?1, ?2)";
constexpr const char* kSubsetMemberAdd = "INSERT OR IGNORE INTO subset_member(subset_id, taxon_id) VALUES(?1, ?2)";
// The sort order is counted per taxon, so the first name of a taxon gets 0 whatever other taxa
// have.
constexpr const char* kAltNameInsert =
    "INSERT INTO alt_name(taxon_id, name, name_type, language, region, authorship, source, sort_order) "
    "VALUES(?1, ?2, ?3, ?4, ?5, '', '', COALESCE((SELECT MAX(sort_order)+1 FROM alt_name WHERE taxon_id = ?1), 0))";
// The key is the pair of taxon and topic, so a second text for the same pair replaces the first
// instead of failing.
constexpr const char* kContentInsert =
    "INSERT INTO taxon_topic(taxon_id, topic_id, html, plain, updated_at) VALUES(?1, ?2, ?3, ?4, datetime('now')) "
    "ON CONFLICT(taxon_id, topic_id) DO UPDATE SET html = excluded.html, plain = excluded.plain, "
    "updated_at = excluded.updated_at";
// The column default for updated_at applies on insert alone, so later changes to a taxon's content
// have to set it explicitly.
constexpr const char* kTaxonTouch = "UPDATE taxon SET updated_at = datetime('now') WHERE id = ?1";
constexpr const char* kReferenceInsert = "INSERT INTO reference(citation, doi, url, year) VALUES(?1, '', '', ?2)";
constexpr const char* kTaxonReferenceLink =
    "INSERT OR IGNORE INTO taxon_reference(taxon_id, reference_id) VALUES(?1, ?2)";
constexpr const char* kFirstGlossarySet = "SELECT id FROM glossary_set ORDER BY id LIMIT 1";
constexpr const char* kGlossaryTermInsert =
    "INSERT INTO glossary_term(set_id, term, definition, alias_of, needs_review, excluded, no_link) "
    "VALUES(?1, ?2, ?3, NULL, 0, 0, 0)";
constexpr const char* kLiveTaxonIds = "SELECT id FROM taxon WHERE deleted_at IS NULL ORDER BY id";

// Callers fill this by position in the order kingdom, phylum, class, order, family. As the members
// share one type, a swapped pair would compile and be stored in the wrong columns.
struct Classification {
    std::string kingdom, phylum, class_name, order, family;
};

struct NewTaxon {
    std::optional<int64_t> parent_id;
    std::string rank;  // empty: the parsed rank
    std::string scientific_name;
    std::string authorship;
    Classification given;  // fields left empty are inherited from the parent
    std::string author;
};

// Keeps three outcomes apart: an error, an empty optional when no live taxon has the name, and the
// id. The comparison ignores ASCII case, and rows with deleted_at set don't count, so a name that
// exists only as a deleted taxon is reported as not found.
Result<std::optional<int64_t>> find_by_name(db::Connection& conn, std::string_view name) {
    TK_ASSIGN(auto st, conn.prepare(kTaxonFindByName));
    st.bind(1, name);
    TK_ASSIGN(bool row, st.step());
    if (!row) return std::optional<int64_t>{};
    TK_ASSIGN(int64_t id, st.int64(0));
    return std::optional<int64_t>(id);
}

// Fills each empty field from the parent: its name where the parent is of
// that very rank, else the parent's own value of the field.
Status inherit(db::Connection& conn, int64_t parent_id, Classification& c) {
    TK_ASSIGN(auto st, conn.prepare(kTaxonClassification));
    st.bind(1, parent_id);
    TK_ASSIGN(bool row, st.step());
    // A missing parent is not an error here: the fields stay as the caller gave them.
    if (!row) return {};
    TK_ASSIGN(auto rank, st.text(0));
    TK_ASSIGN(auto name, st.text(1));
    struct Field {
        const char* rank;
        std::string* value;
        int column;
    };
    // The pointers lead into the caller's struct, so the loop writes straight into c. The rank
    // strings must equal the values stored in taxon.rank, and the numbers are column positions in
    // kTaxonClassification.
    const Field fields[] = {{"kingdom", &c.kingdom, 2}, {"phylum", &c.phylum, 3}, {"class", &c.class_name, 4},
                            {"order", &c.order, 5},     {"family", &c.family, 6}};
    for (const auto& f : fields) {
        // A value the caller gave wins over the parent's. A family row in fill comes with its five
        // fields set, so nothing is taken from the kingdom above it.
        if (!f.value->empty()) continue;
        // For the genus Rafflesia the parent has rank family, so family becomes that parent's
        // name, Rafflesiaceae, while phylum is copied from its column 3, Tracheophyta. A species
        // under that genus finds no field of rank genus and copies the five columns.
        if (rank == f.rank) *f.value = name;
        else { TK_ASSIGN(*f.value, st.text(f.column)); }
    }
    return {};
}

// The rank is the caller's if given, else the parsed one, else species. Inheritance runs before
// the insert, so the parent must already carry its own classification; that is why fill works from
// the kingdom downwards.
Result<int64_t> insert_taxon(db::Connection& conn, NewTaxon t) {
    const ParsedName parsed = scientific_name_parse(t.scientific_name);
    std::string rank = !t.rank.empty() ? t.rank : (!parsed.rank.empty() ? parsed.rank : "species");
    Classification c = t.given;
    if (t.parent_id) TK_TRY(inherit(conn, *t.parent_id, c));
    // A family names itself in its own family column when the caller left it empty. The other
    // ranks get no such default, which is why fill passes the kingdom's name in the classification
    // as well.
    if (rank == "family" && c.family.empty()) c.family = t.scientific_name;

    TK_ASSIGN(auto st, conn.prepare(kTaxonInsert));
    st.bind(1, t.parent_id).bind(2, rank).bind(3, t.scientific_name).bind(4, t.authorship);
    st.bind(5, parsed.genus).bind(6, parsed.specific_epithet).bind(7, parsed.infraspecific_epithet);
    st.bind(8, c.kingdom).bind(9, c.phylum).bind(10, c.class_name).bind(11, c.order).bind(12, c.family);
    st.bind(13, t.author);
    TK_TRY(st.run());
    // Read the id before anything else touches the connection: the last insert id belongs to the
    // connection, and another insert, such as one for the change log, would replace it.
    const int64_t id = conn.last_insert_id();
    change_log_add(conn, log_action::kAdd, log_entity::kTaxon, id, t.scientific_name);
    return id;
}

// Matches on the name alone, not on rank or parent. A taxon that is found is returned as it is,
// and the other fields of t are then ignored. This lets the eight plant rows share one Plantae
// row.
Result<int64_t> find_or_insert(db::Connection& conn, NewTaxon t) {
    TK_ASSIGN(auto found, find_by_name(conn, t.scientific_name));
    if (found) return *found;
    return insert_taxon(conn, std::move(t));
}

// The meaning of a and b follows the statement: subset then taxon for kSubsetMemberAdd, but taxon
// then reference for kTaxonReferenceLink. Both are integers, so a swap isn't caught by the
// compiler.
Status run_with_id(db::Connection& conn, const char* sql, int64_t a, int64_t b) {
    TK_ASSIGN(auto st, conn.prepare(sql));
    st.bind(1, a).bind(2, b);
    return st.run();
}

Status add_alt_name(db::Connection& conn, int64_t taxon_id, std::string_view name, std::string_view type,
                    std::string_view language, std::string_view region) {
    TK_ASSIGN(auto st, conn.prepare(kAltNameInsert));
    st.bind(1, taxon_id).bind(2, name).bind(3, type).bind(4, language).bind(5, region);
    return st.run();
}

// Stores the HTML together with its plain text, so the two columns agree, and then marks the taxon
// as changed.
Status write_content(db::Connection& conn, int64_t taxon_id, int64_t topic_id, const std::string& html) {
    TK_ASSIGN(auto st, conn.prepare(kContentInsert));
    st.bind(1, taxon_id).bind(2, topic_id).bind(3, html).bind(4, html_to_text(html));
    TK_TRY(st.run());
    TK_ASSIGN(auto touch, conn.prepare(kTaxonTouch));
    touch.bind(1, taxon_id);
    return touch.run();
}

// For inserts with two text parameters into a table with an integer id. The id is valid because
// nothing else is inserted between the run and the read.
Result<int64_t> insert_returning_id(db::Connection& conn, const char* sql, std::string_view a, std::string_view b) {
    TK_ASSIGN(auto st, conn.prepare(sql));
    st.bind(1, a).bind(2, b);
    TK_TRY(st.run());
    return conn.last_insert_id();
}

// Stops at the first error and undoes nothing itself, so whatever was written before stays
// pending. It therefore has to run inside a transaction, which project_sample_fill supplies.
Status fill(db::Connection& conn) {
    TK_TRY(setting_set(conn, "project.title", kSampleTitle));
    TK_TRY(setting_set(conn, "project.description", kSampleDescription));

    // Topics are read once into memory so that each text can be matched by title without another
    // query. The block lets go of the statement before the inserts start.
    std::vector<std::pair<int64_t, std::string>> topics;
    {
        TK_ASSIGN(auto st, conn.prepare(kTopicsLoad));
        for (;;) {
            TK_ASSIGN(bool row, st.step());
            if (!row) break;
            TK_ASSIGN(int64_t id, st.int64(0));
            TK_ASSIGN(auto title, st.text(1));
            topics.emplace_back(id, std::move(title));
        }
    }

    TK_ASSIGN(int64_t endemic_id, insert_returning_id(conn, kSubsetInsert, "Endemik Indonesia", "#c2410c"));
    TK_ASSIGN(int64_t protected_id, insert_returning_id(conn, kSubsetInsert, "Dilindungi", "#2563eb"));

    const auto& rows = sample_rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const SampleRow& r = rows[i];
        const ParsedName parsed = scientific_name_parse(r.scientific_name);

        // A kingdom has no parent to inherit from, so its own name is passed as its
        // classification. The family and genus below it then pick up or repeat that value.
        TK_ASSIGN(int64_t kingdom_id,
                  find_or_insert(conn, {std::nullopt, "kingdom", r.kingdom, "", {r.kingdom, "", "", "", ""}, ""}));
        TK_ASSIGN(int64_t family_id,
                  find_or_insert(conn, {kingdom_id, "family", r.family, "",
                                        {r.kingdom, r.phylum, r.class_name, r.order, r.family}, ""}));
        // The empty classification makes insert_taxon take the five fields from the family row.
        TK_ASSIGN(int64_t parent_id, find_or_insert(conn, {family_id, "genus", parsed.genus, "", {}, ""}));
        // A three-part name needs its species in between. For Panthera tigris sumatrae, parent_id
        // first holds the genus Panthera; here "Panthera tigris" is found or created below it and
        // parent_id moves on to that species.
        if (!parsed.infraspecific_epithet.empty()) {
            const std::string species = parsed.genus + " " + parsed.specific_epithet;
            TK_ASSIGN(parent_id, find_or_insert(conn, {parent_id, "species", species, "", {}, ""}));
        }
        // The sample taxon is inserted without a lookup, so it becomes a new row even if the name
        // exists. The empty rank leaves the choice to the parsed name.
        TK_ASSIGN(int64_t taxon_id,
                  insert_taxon(conn, {parent_id, "", r.scientific_name, r.authorship, {}, kSampleAuthor}));
        // The insert statement doesn't cover the category, hence the separate update; with an
        // empty one the column keeps its default.
        if (*r.iucn) {
            TK_ASSIGN(auto st, conn.prepare(kTaxonIucnSet));
            st.bind(1, taxon_id).bind(2, r.iucn);
            TK_TRY(st.run());
        }

        // National names carry the language code and no region, local names a region and no
        // language. As they are added in this order, Rafflesia arnoldii gets Padma raksasa as 0,
        // Bunga bangkai as 1 and the local Kerubut as 2.
        for (const char* name : r.vernacular) TK_TRY(add_alt_name(conn, taxon_id, name, "vernacular", "id", ""));
        for (const auto& local : r.local) TK_TRY(add_alt_name(conn, taxon_id, local.name, "local", "", local.region));

        std::string joined;
        for (const auto& c : sample_contents()) {
            if (c.row != static_cast<int>(i + 1)) continue;
            // The text is collected before the topic lookup, so a project that lacks a topic loses
            // that text but the taxon still lands in the right subsets.
            joined += c.text;
            auto topic = std::find_if(topics.begin(), topics.end(), [&](const auto& t) { return t.second == c.topic; });
            if (topic == topics.end()) continue;
            TK_TRY(write_content(conn, taxon_id, topic->first, fmt::format("<p>{}</p>", c.text)));
        }
        // Membership comes from the wording: rows 1, 2, 9 and 10 contain this word. The search is
        // case-sensitive, so a lowercase "endemik" would not count, and rewording a text can
        // change the subset.
        if (joined.find("Endemik") != std::string::npos)
            TK_TRY(run_with_id(conn, kSubsetMemberAdd, endemic_id, taxon_id));
        // Leaving out the first letter matches both "Dilindungi" and "dilindungi". Rows 1, 9 and
        // 11 qualify.
        if (joined.find("ilindungi") != std::string::npos)
            TK_TRY(run_with_id(conn, kSubsetMemberAdd, protected_id, taxon_id));
    }

    TK_ASSIGN(auto rafflesia, find_by_name(conn, "Rafflesia arnoldii"));
    if (rafflesia) {
        TK_ASSIGN(int64_t ref_id, insert_returning_id(conn, kReferenceInsert, kSampleCitation, kSampleCitationYear));
        TK_TRY(run_with_id(conn, kTaxonReferenceLink, *rafflesia, ref_id));
    }

    TK_ASSIGN(auto set_id, conn.query_int(kFirstGlossarySet));
    // The terms need a set to belong to, and none is created here. Without one, the whole fill
    // ends in an error.
    if (!set_id) return fail("Set glosarium tidak ditemukan");
    for (const auto& t : kSampleTerms) {
        TK_ASSIGN(auto st, conn.prepare(kGlossaryTermInsert));
        st.bind(1, *set_id).bind(2, t.term).bind(3, fmt::format("<p>{}</p>", t.definition));
        TK_TRY(st.run());
    }

    // One pass over the index once everything is written.
    std::vector<int64_t> ids;
    {
        // The ids are copied out first, so no select on taxon is still being stepped while the
        // index is refreshed. The list covers the ancestors as well as the sample taxa, and any
        // live taxon that was there before.
        TK_ASSIGN(auto st, conn.prepare(kLiveTaxonIds));
        for (;;) {
            TK_ASSIGN(bool row, st.step());
            if (!row) break;
            TK_ASSIGN(int64_t id, st.int64(0));
            ids.push_back(id);
        }
    }
    for (int64_t id : ids) TK_TRY(search_index_refresh(conn, id));
    return {};
}

}  // namespace

// Not meant to be repeated on the same project: the subset names are unique, so a second call
// fails at the first subset insert while those subsets exist.
Status project_sample_fill(db::Connection& conn) {
    return db::with_transaction(conn, [&] { return fill(conn); });
}

}  // namespace tk
