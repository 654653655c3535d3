/*
 * Assembles the JSON objects that the page templates read. Sheets are filled in as a struct and
 * written through a field list, which decides whether the neighbour keys appear; the index and
 * glossary objects are built key by key. Index groups hold positions into the entries, so the
 * entries and groups passed in must belong together.
 */
#include "export/site/page_context.h"

#include <map>

namespace tk {

// Overwrites whatever site and root the sheet already carries. The site is copied because the
// caller keeps it, while the sheet itself is given up to the conversion.
OrderedJson sheet_context_to_json(const OrderedJson& site, const std::string& root, SheetContext&& sheet) {
    sheet.site = site;
    sheet.root = root;
    return record_to_json(std::move(sheet), record_fields(std::type_identity<SheetContext>{}));
}

OrderedJson lone_sheet_context_to_json(SheetContext&& sheet) {
    return record_to_json(std::move(sheet), lone_sheet_fields());
}

OrderedJson lone_sheet_context_build(OrderedJson site, std::string root, const ExportEntity& entity,
                                     OrderedJson media, OrderedJson sections) {
    SheetContext sheet;
    sheet.site = std::move(site);
    sheet.root = std::move(root);
    sheet.page = taxon_page_to_json(entity);
    sheet.name_html = name_to_html(entity.taxon.scientific_name, entity.taxon.rank);
    sheet.media = std::move(media);
    sheet.sections = std::move(sections);
    // Set to an empty array because a default JSON value is null, and templates should find a list
    // here.
    sheet.children = OrderedJson::array();
    return lone_sheet_context_to_json(std::move(sheet));
}

OrderedJson index_context_to_json(const OrderedJson& site, const IndexEntries& entries, const IndexGroups& groups,
                                  bool paged, const std::string& current) {
    OrderedJson j = OrderedJson::object();
    j["site"] = site;
    j["root"] = "";
    j["count"] = entries.size();
    j["letters"] = groups.letters;
    j["paged"] = paged;
    j["current"] = current;
    OrderedJson files = OrderedJson::object();
    for (const auto& l : groups.letters) files[l] = index_letter_file(l);
    j["letter_files"] = std::move(files);
    OrderedJson az = OrderedJson::array();
    for (const auto& [letter, items] : groups.by_letter) {
        // Other letters are skipped before their entries are turned into objects, which keeps a
        // one-letter page of a large site small.
        if (paged && letter != current) continue;
        OrderedJson g = OrderedJson::object();
        g["letter"] = letter;
        OrderedJson list = OrderedJson::array();
        for (size_t i : items) list.push_back(index_entry_to_json(entries.at(i)));
        g["items"] = std::move(list);
        az.push_back(std::move(g));
    }
    // The plain index of a paged site lists no letter at all.
    if (paged && current.empty()) az = OrderedJson::array();
    j["az"] = std::move(az);
    OrderedJson families = OrderedJson::array();
    for (const auto& [name, items] : groups.by_family) {
        OrderedJson f = OrderedJson::object();
        f["name"] = name;
        f["count"] = items.size();
        OrderedJson list = OrderedJson::array();
        // On a paged site a family keeps its name and its full count, but its item list stays
        // empty.
        if (!paged) {
            for (size_t i : items) list.push_back(index_entry_to_json(entries.at(i)));
        }
        f["items"] = std::move(list);
        families.push_back(std::move(f));
    }
    j["families"] = std::move(families);
    return j;
}

OrderedJson glossary_context_to_json(const OrderedJson& site, const std::vector<GlossarySetPage>& sets) {
    OrderedJson j = OrderedJson::object();
    j["site"] = site;
    j["root"] = "";
    OrderedJson out = OrderedJson::array();
    for (const auto& set : sets) {
        if (set.terms.empty()) continue;
        // The map puts the letter groups in byte order, so "#" comes before "A". Within a group
        // the terms keep the order in which the set holds them.
        std::map<std::string, OrderedJson> groups;
        for (const auto& t : set.terms) {
            auto& g = groups[index_letter(t.term)];
            if (g.is_null()) g = OrderedJson::array();
            g.push_back(record_to_json(t));
        }
        OrderedJson s = OrderedJson::object();
        s["id"] = set.id;
        s["name"] = set.name;
        OrderedJson list = OrderedJson::array();
        // Taken by non-const reference so that each group's array can be moved out instead of
        // copied.
        for (auto& [letter, items] : groups) {
            OrderedJson g = OrderedJson::object();
            g["letter"] = letter;
            g["items"] = std::move(items);
            list.push_back(std::move(g));
        }
        s["groups"] = std::move(list);
        out.push_back(std::move(s));
    }
    j["sets"] = std::move(out);
    return j;
}

}  // namespace tk
