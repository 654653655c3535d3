/*
 * Brings an opened project database to the layout this program expects. db_migrate reads the
 * version number stored in the file, refuses a file from a newer program, and otherwise runs the
 * schema script, the repairs and the query support step before it records the current version. The
 * script creates what is absent and leaves existing objects alone, so the same path serves a new
 * file, an older one and a current one. The order matters: later steps can rely on the tables, and
 * the version is written once everything before it has succeeded.
 */
#include "db/schema.h"

#include <fmt/format.h>

#include "db/query_support.h"
#include "db/repair.h"

namespace tk {

// IF NOT EXISTS looks at the name of an object, not its definition: a column added to a CREATE
// TABLE here reaches new files but not tables that already exist. The ON DELETE rules act on a
// connection with foreign_keys switched on, and on a real DELETE; setting taxon.deleted_at leaves
// the dependent rows in place. content_history declares no foreign keys, so its rows outlive their
// taxon and topic. media_link may name glossary_term before that table is created, since SQLite
// resolves the reference when rows are changed. NOCASE indexes help comparisons that use the same
// collation.
const char* const kSchemaScript = R"SQL(
CREATE TABLE IF NOT EXISTS setting (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS taxon (
  id                    INTEGER PRIMARY KEY,
  parent_id             INTEGER REFERENCES taxon(id) ON DELETE SET NULL,
  rank                  TEXT NOT NULL DEFAULT 'species',
  scientific_name       TEXT NOT NULL,
  authorship            TEXT NOT NULL DEFAULT '',
  genus                 TEXT NOT NULL DEFAULT '',
  specific_epithet      TEXT NOT NULL DEFAULT '',
  infraspecific_epithet TEXT NOT NULL DEFAULT '',
  kingdom               TEXT NOT NULL DEFAULT '',
  phylum                TEXT NOT NULL DEFAULT '',
  class                 TEXT NOT NULL DEFAULT '',
  "order"               TEXT NOT NULL DEFAULT '',
  family                TEXT NOT NULL DEFAULT '',
  taxonomic_status      TEXT NOT NULL DEFAULT 'accepted',
  name_check_status     TEXT NOT NULL DEFAULT '', -- '', 'valid', 'synonym', 'unknown', 'changed'
  name_check_source     TEXT NOT NULL DEFAULT '',
  name_checked_at       TEXT,
  powo_id               TEXT NOT NULL DEFAULT '',
  ipni_id               TEXT NOT NULL DEFAULT '',
  gbif_key              TEXT NOT NULL DEFAULT '',
  worms_id              TEXT NOT NULL DEFAULT '',
  col_id                TEXT NOT NULL DEFAULT '',
  iucn_category         TEXT NOT NULL DEFAULT '',
  author                TEXT NOT NULL DEFAULT '', -- penulis lembar fakta
  description           TEXT NOT NULL DEFAULT '', -- ringkasan singkat (meta)
  notes                 TEXT NOT NULL DEFAULT '', -- catatan internal, tidak diekspor
  needs_review          INTEGER NOT NULL DEFAULT 0,
  excluded              INTEGER NOT NULL DEFAULT 0,
  sort_order            INTEGER NOT NULL DEFAULT 0,
  created_at            TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at            TEXT NOT NULL DEFAULT (datetime('now')),
  deleted_at            TEXT
);
CREATE INDEX IF NOT EXISTS idx_taxon_parent  ON taxon(parent_id);
CREATE INDEX IF NOT EXISTS idx_taxon_name    ON taxon(scientific_name COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_taxon_family  ON taxon(family COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_taxon_rank    ON taxon(rank);
CREATE INDEX IF NOT EXISTS idx_taxon_deleted ON taxon(deleted_at);
CREATE INDEX IF NOT EXISTS idx_taxon_sort    ON taxon(sort_order);
CREATE INDEX IF NOT EXISTS idx_taxon_updated ON taxon(updated_at);

CREATE TABLE IF NOT EXISTS alt_name (
  id         INTEGER PRIMARY KEY,
  taxon_id   INTEGER NOT NULL REFERENCES taxon(id) ON DELETE CASCADE,
  name       TEXT NOT NULL,
  name_type  TEXT NOT NULL DEFAULT 'vernacular', -- synonym | vernacular | local | misapplied
  language   TEXT NOT NULL DEFAULT '',
  region     TEXT NOT NULL DEFAULT '',
  authorship TEXT NOT NULL DEFAULT '',
  source     TEXT NOT NULL DEFAULT '',
  sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_alt_taxon ON alt_name(taxon_id);
CREATE INDEX IF NOT EXISTS idx_alt_name  ON alt_name(name COLLATE NOCASE);

CREATE TABLE IF NOT EXISTS topic (
  id           INTEGER PRIMARY KEY,
  title        TEXT NOT NULL UNIQUE,
  group_name   TEXT NOT NULL DEFAULT '',
  field_type   TEXT NOT NULL DEFAULT 'richtext', -- richtext | number | choice | date | text
  choices      TEXT NOT NULL DEFAULT '', -- daftar pilihan dipisah baris baru
  dwc_term     TEXT NOT NULL DEFAULT '', -- tipe deskripsi GBIF (mis. habitat, distribution)
  color        TEXT NOT NULL DEFAULT '',
  hide_heading INTEGER NOT NULL DEFAULT 0,
  excluded     INTEGER NOT NULL DEFAULT 0,
  sort_order   INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS taxon_topic (
  taxon_id   INTEGER NOT NULL REFERENCES taxon(id) ON DELETE CASCADE,
  topic_id   INTEGER NOT NULL REFERENCES topic(id) ON DELETE CASCADE,
  html       TEXT NOT NULL DEFAULT '',
  plain      TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  PRIMARY KEY (taxon_id, topic_id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_tt_topic ON taxon_topic(topic_id);

CREATE TABLE IF NOT EXISTS content_history (
  id       INTEGER PRIMARY KEY,
  taxon_id INTEGER NOT NULL,
  topic_id INTEGER NOT NULL,
  html     TEXT NOT NULL,
  saved_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_hist ON content_history(taxon_id, topic_id);

CREATE TABLE IF NOT EXISTS deleted_topic (
  id           INTEGER PRIMARY KEY,
  title        TEXT NOT NULL,
  group_name   TEXT NOT NULL DEFAULT '',
  field_type   TEXT NOT NULL DEFAULT 'richtext',
  choices      TEXT NOT NULL DEFAULT '',
  dwc_term     TEXT NOT NULL DEFAULT '',
  color        TEXT NOT NULL DEFAULT '',
  hide_heading INTEGER NOT NULL DEFAULT 0,
  excluded     INTEGER NOT NULL DEFAULT 0,
  sort_order   INTEGER NOT NULL DEFAULT 0,
  deleted_at   TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS media_category (
  id         INTEGER PRIMARY KEY,
  name       TEXT NOT NULL UNIQUE,
  sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS media (
  id            INTEGER PRIMARY KEY,
  category_id   INTEGER REFERENCES media_category(id) ON DELETE SET NULL,
  file_path     TEXT NOT NULL, -- relatif terhadap folder media/
  original_name TEXT NOT NULL DEFAULT '',
  media_type    TEXT NOT NULL DEFAULT 'image', -- image | video | audio | document | other
  mime          TEXT NOT NULL DEFAULT '',
  sha256        TEXT NOT NULL DEFAULT '',
  size_bytes    INTEGER NOT NULL DEFAULT 0,
  width         INTEGER NOT NULL DEFAULT 0,
  height        INTEGER NOT NULL DEFAULT 0,
  caption       TEXT NOT NULL DEFAULT '',
  creator       TEXT NOT NULL DEFAULT '',
  license       TEXT NOT NULL DEFAULT '',
  rights_holder TEXT NOT NULL DEFAULT '',
  source_url    TEXT NOT NULL DEFAULT '',
  taken_at      TEXT NOT NULL DEFAULT '',
  latitude      REAL,
  longitude     REAL,
  notes         TEXT NOT NULL DEFAULT '',
  watermark     TEXT NOT NULL DEFAULT '',
  needs_review  INTEGER NOT NULL DEFAULT 0,
  excluded      INTEGER NOT NULL DEFAULT 0,
  created_at    TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_media_cat  ON media(category_id);
CREATE INDEX IF NOT EXISTS idx_media_hash ON media(sha256);

CREATE TABLE IF NOT EXISTS media_link (
  id               INTEGER PRIMARY KEY,
  media_id         INTEGER NOT NULL REFERENCES media(id) ON DELETE CASCADE,
  taxon_id         INTEGER REFERENCES taxon(id) ON DELETE CASCADE,
  topic_id         INTEGER REFERENCES topic(id) ON DELETE CASCADE,
  term_id          INTEGER REFERENCES glossary_term(id) ON DELETE CASCADE,
  caption_override TEXT,
  is_primary       INTEGER NOT NULL DEFAULT 0,
  sort_order       INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_ml_media ON media_link(media_id);
CREATE INDEX IF NOT EXISTS idx_ml_taxon ON media_link(taxon_id, topic_id);
CREATE INDEX IF NOT EXISTS idx_ml_term  ON media_link(term_id);

CREATE TABLE IF NOT EXISTS glossary_set (
  id         INTEGER PRIMARY KEY,
  name       TEXT NOT NULL UNIQUE,
  sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS glossary_term (
  id           INTEGER PRIMARY KEY,
  set_id       INTEGER NOT NULL REFERENCES glossary_set(id) ON DELETE CASCADE,
  term         TEXT NOT NULL,
  definition   TEXT NOT NULL DEFAULT '',
  alias_of     INTEGER REFERENCES glossary_term(id) ON DELETE SET NULL,
  needs_review INTEGER NOT NULL DEFAULT 0,
  excluded     INTEGER NOT NULL DEFAULT 0,
  no_link      INTEGER NOT NULL DEFAULT 0,
  UNIQUE(set_id, term)
);

CREATE TABLE IF NOT EXISTS subset (
  id    INTEGER PRIMARY KEY,
  name  TEXT NOT NULL UNIQUE,
  color TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS subset_member (
  subset_id INTEGER NOT NULL REFERENCES subset(id) ON DELETE CASCADE,
  taxon_id  INTEGER NOT NULL REFERENCES taxon(id) ON DELETE CASCADE,
  PRIMARY KEY (subset_id, taxon_id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_sm_taxon ON subset_member(taxon_id);

CREATE TABLE IF NOT EXISTS reference (
  id       INTEGER PRIMARY KEY,
  citation TEXT NOT NULL,
  doi      TEXT NOT NULL DEFAULT '',
  url      TEXT NOT NULL DEFAULT '',
  year     TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS taxon_reference (
  taxon_id     INTEGER NOT NULL REFERENCES taxon(id) ON DELETE CASCADE,
  reference_id INTEGER NOT NULL REFERENCES reference(id) ON DELETE CASCADE,
  PRIMARY KEY (taxon_id, reference_id)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS occurrence (
  id              INTEGER PRIMARY KEY,
  taxon_id        INTEGER NOT NULL REFERENCES taxon(id) ON DELETE CASCADE,
  basis_of_record TEXT NOT NULL DEFAULT 'HumanObservation',
  event_date      TEXT NOT NULL DEFAULT '',
  locality        TEXT NOT NULL DEFAULT '',
  province        TEXT NOT NULL DEFAULT '',
  country_code    TEXT NOT NULL DEFAULT 'ID',
  latitude        REAL,
  longitude       REAL,
  recorded_by     TEXT NOT NULL DEFAULT '',
  catalog_number  TEXT NOT NULL DEFAULT '',
  remarks         TEXT NOT NULL DEFAULT '',
  source          TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_occ_taxon ON occurrence(taxon_id);

CREATE TABLE IF NOT EXISTS ws_cache (
  key        TEXT PRIMARY KEY,
  body       TEXT NOT NULL,
  fetched_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS change_log (
  id        INTEGER PRIMARY KEY,
  at        TEXT NOT NULL DEFAULT (datetime('now')),
  action    TEXT NOT NULL,
  entity    TEXT NOT NULL,
  entity_id INTEGER,
  summary   TEXT NOT NULL DEFAULT ''
);

CREATE VIRTUAL TABLE IF NOT EXISTS search_index USING fts5(names, content, tokenize = 'trigram');

CREATE TABLE IF NOT EXISTS taxon_status (
  taxon_id       INTEGER PRIMARY KEY REFERENCES taxon(id) ON DELETE CASCADE,
  p106_no        INTEGER, -- nomor lampiran P.106; NULL = tidak dilindungi
  p106_name      TEXT NOT NULL DEFAULT '', -- nama sesuai ejaan peraturan
  p106_local     TEXT NOT NULL DEFAULT '', -- nama Indonesia di peraturan
  p106_via       TEXT NOT NULL DEFAULT '', -- nama yang cocok (nama proyek/sinonim/nama diterima)
  cites_appendix TEXT NOT NULL DEFAULT '', -- I | II | III | I/II
  cites_name     TEXT NOT NULL DEFAULT '', -- pencatatan CITES yang berlaku (mis. Troides spp.)
  cites_via      TEXT NOT NULL DEFAULT '', -- spesies | spesies induk | genus | famili
  iucn_source    TEXT NOT NULL DEFAULT '', -- 'GBIF' bila kategori IUCN diambil otomatis
  data_version   TEXT NOT NULL DEFAULT '',
  checked_at     TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_status_p106 ON taxon_status(p106_no);
)SQL";

// Runs in full on each call, not just when the version differs, so every step has to cope with a
// database that is already up to date. It opens no transaction itself. If a step fails, the error
// is returned and the stored version stays as it was; the next call starts again from the top, and
// the script skips the tables that were already created. Suppose kSchemaVersion is 3: a file with
// 4 is refused, one with 3 goes through the steps without a new stamp, and one with 0 goes through
// them and is stamped 3.
Status db_migrate(db::Connection& conn) {
    // user_version is an integer that SQLite keeps in the database header for the application's
    // own use. It can be read before any table exists, which is why the version isn't kept in the
    // setting table.
    TK_ASSIGN(auto version, conn.query_int("PRAGMA user_version"));
    // SQLite reports 0 for a file in which the number was never set, and a query without a row is
    // treated the same way. A new file and an unstamped one therefore look alike and take the same
    // route.
    const int64_t found = version.value_or(0);
    // This check has to come before the script. A newer file may have a layout this program
    // doesn't know, and running the script or the repairs first would change it before the
    // refusal. An equal version passes, because only a greater one is turned away.
    if (found > kSchemaVersion)
        return fail("Proyek ini dibuat dengan versi Tanakora yang lebih baru. Perbarui aplikasi Anda.");
    // The script is executed as a whole, and an error in any statement ends the migration here.
    // That includes the search_index table, which needs an SQLite library built with FTS5 and its
    // trigram tokenizer. The wrap adds the stage to the error message; errors from the steps below
    // are passed on as they come.
    if (auto r = conn.exec(kSchemaScript); !r) return fail(std::move(r).error().wrap("Gagal menyiapkan skema database"));
    // By now the tables named in the script exist even in an older file that lacked some of them,
    // so a repair can query them without checking first. Moving this above the script would make
    // such a query fail on a new file.
    TK_TRY(db_repair_run(conn));
    // A failure here also ends the migration before the stamp, so a recorded version means that
    // this step succeeded too.
    TK_TRY(db::query_support_ensure(conn));
    if (found != kSchemaVersion) TK_TRY(conn.exec(fmt::format("PRAGMA user_version = {}", kSchemaVersion)));
    return {};
}

}  // namespace tk
