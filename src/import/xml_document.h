// A whole XML document read through pugixml, for the imports that apply a
// document only once it is known to be whole (the own export format). The
// bytes are taken in the encoding the document declares (its byte-order
// mark, else its XML declaration, else UTF-8), converted to UTF-8 through
// ICU, so a file saved as ISO-8859-1 or Windows-1252 keeps its accented
// letters instead of losing the texts that hold them. CDATA sections come
// as they stand; entity references in text and attribute values are left
// to the caller (`xml_text_decode`, `xml_unescape`), which also knows the
// names of HTML. A document that declares entities of its own is refused.
#pragma once

#include <memory>
#include <string_view>

#include <pugixml.hpp>

#include "lib/error.h"

namespace tk {

// Fails with "XML tidak valid pada baris {} kolom {}: …", "dokumen XML
// terpotong: elemen <{}> tidak ditutup", "berkas tidak memuat elemen XML",
// 'pengodean "{}" tidak dikenal', "bukan teks UTF-8 yang sah pada baris {}" or
// "dokumen mendeklarasikan entitas sendiri (<!ENTITY {}>)…".
Result<std::unique_ptr<pugi::xml_document>> xml_document_read(std::string_view bytes);

}  // namespace tk
