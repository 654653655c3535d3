/*
 * Supplies the rows that export tests read: export_fixture_fill inserts a small project with fixed
 * ids, and export_fixture_scripts then reworks one text and adds names in many scripts. The second
 * needs the first, because it changes taxon 2 and its topic 1. Both send their SQL as one batch
 * through the project.
 */
#include "support/export_fixture.h"

#include <string>

#include <fmt/format.h>

namespace tk::testing {

// Taxon 2 carries nearly all the linked data, while the others stand for special states: 3 is
// excluded, 4 needs review and 5 is deleted. Topic 3, media 3 and glossary term 3 are excluded as
// well, so an export that lets them through shows texts such as "rahasia" or "disembunyikan". The
// alternative names are inserted out of their sort_order, which reveals an export that relies on
// row order.
void export_fixture_fill(TestProject& p) {
    p.exec(R"SQL(
INSERT INTO setting(key, value) VALUES('project.title', 'Flora Uji')
  ON CONFLICT(key) DO UPDATE SET value = excluded.value;
INSERT INTO topic(id, title, group_name, field_type, dwc_term, color, hide_heading, excluded, sort_order) VALUES
  (1, 'Deskripsi', 'Morfologi', 'richtext', 'description', '#112233', 0, 0, 1),
  (2, 'Habitat', 'Ekologi', 'text', 'habitat', '', 1, 0, 2),
  (3, 'Catatan', '', 'richtext', '', '', 0, 1, 3);
INSERT INTO taxon(id, parent_id, rank, scientific_name, authorship, kingdom, family, genus, specific_epithet,
                  infraspecific_epithet, powo_id, gbif_key, iucn_category, author, description, needs_review,
                  excluded, created_at, updated_at, deleted_at) VALUES
  (1, NULL, 'genus', 'Rafflesia', 'R.Br.', 'Plantae', 'Rafflesiaceae', 'Rafflesia', '', '', '', '', '', '', '',
   0, 0, '2024-01-01 00:00:00', '2024-01-01 00:00:00', NULL),
  (2, 1, 'species', 'Rafflesia arnoldii', 'R.Br.', 'Plantae', 'Rafflesiaceae', 'Rafflesia', 'arnoldii', '',
   'urn:1', '123', 'EN', 'Ani', 'Bunga <terbesar> & "harum"', 0, 0, '2024-01-02 00:00:00',
   '2024-01-03 00:00:00', NULL),
  (3, 1, 'species', 'Rafflesia keithii', '', 'Plantae', 'Rafflesiaceae', 'Rafflesia', 'keithii', '', '', '', '',
   '', '', 0, 1, '2024-01-02 00:00:00', '2024-01-02 00:00:00', NULL),
  (4, 1, 'form', 'Rafflesia patma f. alba', '', '', '', '', '', 'alba', '', '', '', '', '', 1, 0,
   '2024-01-02 00:00:00', '2024-01-02 00:00:00', NULL),
  (5, 1, 'species', 'Rafflesia zollingeriana', '', '', '', '', '', '', '', '', '', '', '', 0, 0,
   '2024-01-02 00:00:00', '2024-01-02 00:00:00', '2024-02-01 00:00:00');
INSERT INTO alt_name(taxon_id, name, name_type, language, region, authorship, source, sort_order) VALUES
  (2, 'Bunga bangkai', 'vernacular', 'id', '', '', '', 2),
  (2, 'Padma raksasa', 'vernacular', 'id', 'Jawa', '', 'KBBI', 1),
  (2, 'Kerubut', 'local', '', 'Bengkulu', '', '', 0),
  (2, 'Rafflesia titan', 'synonym', '', '', 'Jack', '', 0),
  (2, 'Rafflesia gigas', 'misapplied', '', '', '', '', 0);
INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES
  (2, 1, '<p>Bunga besar, merah</p>', 'Bunga besar, merah'),
  (2, 2, '<p>Hutan "primer"</p><p>Sumatra</p>', 'Hutan "primer" Sumatra'),
  (2, 3, '<p>rahasia</p>', 'rahasia');
INSERT INTO media(id, file_path, media_type, mime, width, height, caption, creator, license, rights_holder,
                  source_url, watermark, excluded) VALUES
  (1, 'img/raff.jpg', 'image', 'image/jpeg', 800, 600, '<b>Bunga</b> mekar', 'Budi', 'CC-BY', 'LIPI', '', '', 0),
  (2, 'aud/suara.wav', 'audio', 'audio/wav', 0, 0, '', 'Citra', '', '', '', '', 0),
  (3, 'img/gelap.jpg', 'image', 'image/jpeg', 0, 0, 'disembunyikan', '', '', '', '', '', 1);
INSERT INTO media_link(media_id, taxon_id, topic_id, caption_override, is_primary, sort_order) VALUES
  (1, 2, NULL, NULL, 1, 0),
  (3, 2, NULL, NULL, 0, 1),
  (2, 2, 2, 'Suara kumbang', 0, 0);
INSERT INTO reference(id, citation, doi, url, year) VALUES (1, 'Meijer 1997', '10.1/x', '', '1997');
INSERT INTO taxon_reference(taxon_id, reference_id) VALUES (2, 1);
INSERT INTO occurrence(id, taxon_id, basis_of_record, event_date, locality, province, country_code, latitude,
                       longitude, recorded_by, catalog_number) VALUES
  (1, 2, 'PreservedSpecimen', '2020-01-02', 'Bukit Kaba', 'Bengkulu', 'ID', -6.2, 106.0, 'Budi', 'BO-1'),
  (2, 2, 'HumanObservation', '', '', '', 'ID', NULL, NULL, '', '');
INSERT INTO taxon_status(taxon_id, p106_no, p106_name, cites_appendix, checked_at) VALUES
  (2, 12, 'Rafflesia arnoldii', 'II', '2024-03-01 00:00:00');
INSERT INTO glossary_set(id, name, sort_order) VALUES (10, 'Botani', 0);
INSERT INTO glossary_term(id, set_id, term, definition, alias_of, excluded) VALUES
  (1, 10, 'perigon', '<p>daun tenda</p>', NULL, 0),
  (2, 10, 'tenda', '', 1, 0),
  (3, 10, 'rahasia', 'x', NULL, 1);
)SQL");
}

void export_fixture_scripts(TestProject& p) {
    std::string nested;
    // Odd depths open a ul and even ones an ol. The li is left open, so the next list falls inside
    // it and ten levels result.
    for (int depth = 1; depth <= 10; ++depth)
        nested += fmt::format("<{0}><li>tingkat {1}", depth % 2 ? "ul" : "ol", depth);
    // Closes from the inside out with the same odd and even rule, so each closing tag fits its
    // opening one.
    for (int depth = 10; depth >= 1; --depth) nested += fmt::format("</li></{}>", depth % 2 ? "ul" : "ol");
    std::string text = "<p>Rafflesia arnoldii";
    for (const char* name : kScriptNames) text += fmt::format(" \u00b7 {}", name);
    // Adds emoji, Chinese characters and a right-to-left override with no character to end it,
    // then empty lists and tables, the nested list, and a table whose second row has no cells. The
    // closing paragraph "akhir" shows whether an export carries on after all of these.
    text += " \U0001F33A\U0001F41D \u5927\u738B\u82B1 <b>\u202Eterbalik</b></p><ul></ul><ol><li></li></ol>" + nested +
            "<table></table><table><tr></tr></table><table><tr><td>sel</td></tr><tr></tr></table><p>akhir</p>";
    // Doubles single quotes, as an SQL string literal requires: a'b becomes 'a''b'. Without this,
    // a name with an apostrophe would end the literal early.
    auto quoted = [](std::string_view s) {
        std::string out = "'";
        for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    };
    // Replaces only the html column; the statement leaves plain as the fill wrote it, so the two
    // no longer agree.
    std::string sql =
        fmt::format("UPDATE taxon_topic SET html = {} WHERE taxon_id = 2 AND topic_id = 1;\n", quoted(text));
    // Starts above the sort orders 0 to 2 used by the fill, so the script names sort after those
    // of taxon 2 and keep the order of kScriptNames.
    int order = 10;
    for (const char* name : kScriptNames)
        sql += fmt::format(
            "INSERT INTO alt_name(taxon_id, name, name_type, language, region, authorship, source, "
            "sort_order) VALUES (2, {}, 'local', '', '', '', '', {});\n",
            quoted(name), order++);
    p.exec(sql);
}

}  // namespace tk::testing
