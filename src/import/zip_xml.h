// XML parts of a zipped workbook, looked at by local names: writers differ
// in the namespace prefixes they choose, never in the names themselves.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "import/zip_archive.h"
#include "lib/error.h"

namespace tk {

// Parses one member; fails with 'bagian "{}" bukan XML yang sah: {}'.
Result<std::shared_ptr<pugi::xml_document>> zip_xml_part(const ZipArchive& zip, const std::string& name);

std::string_view xml_local_name(std::string_view qualified);
inline std::string_view xml_local_name(const pugi::xml_node& n) { return xml_local_name(n.name()); }
// First child element, and attribute, with that local name.
pugi::xml_node xml_child(const pugi::xml_node& parent, std::string_view local);
pugi::xml_attribute xml_attr(const pugi::xml_node& n, std::string_view local);

}  // namespace tk
