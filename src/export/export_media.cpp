/*
 * Turns one media item into a JSON object, testing its texts before anything is built so that a
 * failure yields no partial object.
 */
#include "export/export_media.h"

#include "lib/unicode.h"

namespace tk {

Result<OrderedJson> media_export_to_json(const ExportMedia& m) {
    // Converted once, because the same string is both tested below and written as "abs".
    const std::string abs = m.abs.string();
    // Lists each text member that is written below; a text member added to the object belongs here
    // too, or it would go out untested. The first invalid one ends the export of the item with its
    // id in the message.
    for (const std::string* text : {&m.rel, &abs, &m.file_name, &m.media_type, &m.mime, &m.caption, &m.creator,
                                    &m.license, &m.rights, &m.source_url, &m.watermark, &m.credit}) {
        if (!utf8_valid(*text)) return fail(fmt::format("Teks media {} bukan UTF-8 yang sah", m.id));
    }
    OrderedJson j = OrderedJson::object();
    j["id"] = m.id;
    j["rel"] = m.rel;
    j["abs"] = abs;
    j["file_name"] = m.file_name;
    j["media_type"] = m.media_type;
    j["mime"] = m.mime;
    j["caption"] = m.caption;
    j["creator"] = m.creator;
    j["license"] = m.license;
    j["rights"] = m.rights;
    j["source_url"] = m.source_url;
    j["width"] = m.width;
    j["height"] = m.height;
    j["watermark"] = m.watermark;
    j["credit"] = m.credit;
    return j;
}

}  // namespace tk
