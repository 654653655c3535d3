/*
 * Loads a member of the archive into a pugixml tree and finds children and attributes by the part
 * of their name after the prefix, so "x:row" and "row" both answer to "row".
 */
#include "import/zip_xml.h"

#include <fmt/format.h>

namespace tk {

Result<std::shared_ptr<pugi::xml_document>> zip_xml_part(const ZipArchive& zip, const std::string& name) {
    TK_ASSIGN(std::string bytes, zip.read(name));
    // load_buffer copies the bytes, so the tree stays valid after `bytes` is gone.
    auto doc = std::make_shared<pugi::xml_document>();
    // Whitespace-only text is kept where it is a cell's whole text.
    auto ok = doc->load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!ok) return fail(fmt::format("bagian \"{}\" bukan XML yang sah: {}", name, ok.description()));
    return doc;
}

std::string_view xml_local_name(std::string_view qualified) {
    size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

pugi::xml_node xml_child(const pugi::xml_node& parent, std::string_view local) {
    for (auto c : parent.children())
        if (xml_local_name(c) == local) return c;
    // An empty node, which pugixml lets callers query further, so chained lookups need no test in
    // between.
    return {};
}

pugi::xml_attribute xml_attr(const pugi::xml_node& n, std::string_view local) {
    for (auto a : n.attributes())
        if (xml_local_name(a.name()) == local) return a;
    return {};
}

}  // namespace tk
