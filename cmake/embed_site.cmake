# What the species-page site carries inside the program: the built-in page
# templates, stylesheets and site script (sources under
# src/export/site/builtin), and the web fonts with their licences, taken from
# the font packages the interface installs (ui/node_modules) and renamed to
# the names the stylesheet's font rules use. The assembler links the bytes
# in, so a site never depends on node_modules at run time.
set(TK_SITE_BUILTIN_DIR "${CMAKE_SOURCE_DIR}/src/export/site/builtin")
set(TK_FONT_LATO "${CMAKE_SOURCE_DIR}/ui/node_modules/@fontsource/lato")
set(TK_FONT_PLAYFAIR "${CMAKE_SOURCE_DIR}/ui/node_modules/@fontsource-variable/playfair-display")

# key | source file
set(TK_SITE_EMBED
  "builtin/base.html|${TK_SITE_BUILTIN_DIR}/base.html"
  "builtin/sheet.html|${TK_SITE_BUILTIN_DIR}/sheet.html"
  "builtin/index.html|${TK_SITE_BUILTIN_DIR}/index.html"
  "builtin/glossary.html|${TK_SITE_BUILTIN_DIR}/glossary.html"
  "builtin/style.css|${TK_SITE_BUILTIN_DIR}/style.css"
  "builtin/rimbara/base.html|${TK_SITE_BUILTIN_DIR}/rimbara/base.html"
  "builtin/rimbara/sheet.html|${TK_SITE_BUILTIN_DIR}/rimbara/sheet.html"
  "builtin/rimbara/index.html|${TK_SITE_BUILTIN_DIR}/rimbara/index.html"
  "builtin/rimbara/style.css|${TK_SITE_BUILTIN_DIR}/rimbara/style.css"
  "builtin/editorial/base.html|${TK_SITE_BUILTIN_DIR}/editorial/base.html"
  "builtin/editorial/sheet.html|${TK_SITE_BUILTIN_DIR}/editorial/sheet.html"
  "builtin/editorial/index.html|${TK_SITE_BUILTIN_DIR}/editorial/index.html"
  "builtin/editorial/style.css|${TK_SITE_BUILTIN_DIR}/editorial/style.css"
  "builtin/icon.svg|${TK_SITE_BUILTIN_DIR}/icon.svg"
  "builtin/rimbara/icon.svg|${TK_SITE_BUILTIN_DIR}/rimbara/icon.svg"
  "builtin/editorial/icon.svg|${TK_SITE_BUILTIN_DIR}/editorial/icon.svg"
  "builtin/fonts.css|${TK_SITE_BUILTIN_DIR}/fonts.css"
  "builtin/app.js|${TK_SITE_BUILTIN_DIR}/app.js"
  "builtin/LISENSI-FONT.txt|${TK_SITE_BUILTIN_DIR}/LISENSI-FONT.txt")

# key | source file under ui/node_modules; the bytes are taken from a copy in
# the build folder (tk_npm_copy_out), made under the install's lock.
set(TK_SITE_FONTS
  "fonts/lato-19dcbaef.woff2|${TK_FONT_LATO}/files/lato-latin-ext-400-italic.woff2"
  "fonts/lato-4340fe8e.woff2|${TK_FONT_LATO}/files/lato-latin-ext-700-normal.woff2"
  "fonts/lato-a658a6a6.woff2|${TK_FONT_LATO}/files/lato-latin-700-normal.woff2"
  "fonts/lato-b342c30a.woff2|${TK_FONT_LATO}/files/lato-latin-400-italic.woff2"
  "fonts/lato-d5b18a30.woff2|${TK_FONT_LATO}/files/lato-latin-400-normal.woff2"
  "fonts/lato-ecdb6a36.woff2|${TK_FONT_LATO}/files/lato-latin-ext-400-normal.woff2"
  "fonts/playfairdisplay-05a51d20.woff2|${TK_FONT_PLAYFAIR}/files/playfair-display-cyrillic-wght-italic.woff2"
  "fonts/playfairdisplay-2567a3c1.woff2|${TK_FONT_PLAYFAIR}/files/playfair-display-latin-ext-wght-italic.woff2"
  "fonts/playfairdisplay-49e0be96.woff2|${TK_FONT_PLAYFAIR}/files/playfair-display-vietnamese-wght-normal.woff2"
  "fonts/playfairdisplay-73961b9b.woff2|${TK_FONT_PLAYFAIR}/files/playfair-display-cyrillic-wght-normal.woff2"
  "fonts/playfairdisplay-9deeae77.woff2|${TK_FONT_PLAYFAIR}/files/playfair-display-latin-wght-normal.woff2"
  "fonts/playfairdisplay-a7b958e4.woff2|${TK_FONT_PLAYFAIR}/files/playfair-display-vietnamese-wght-italic.woff2"
  "fonts/playfairdisplay-bbcb5225.woff2|${TK_FONT_PLAYFAIR}/files/playfair-display-latin-wght-italic.woff2"
  "fonts/playfairdisplay-f556cda9.woff2|${TK_FONT_PLAYFAIR}/files/playfair-display-latin-ext-wght-normal.woff2"
  "fonts/OFL-Lato.txt|${TK_FONT_LATO}/LICENSE"
  "fonts/OFL-PlayfairDisplay.txt|${TK_FONT_PLAYFAIR}/LICENSE")
set(TK_SITE_FONTS_DIR "${CMAKE_BINARY_DIR}/generated/site_fonts")
tk_npm_copy_out("${CMAKE_SOURCE_DIR}/ui" TK_UI_NPM "${TK_SITE_FONTS_DIR}" TK_SITE_FONTS TK_SITE_FONT_COPIES)
foreach(_entry IN LISTS TK_SITE_FONTS)
  string(REPLACE "|" ";" _pair "${_entry}")
  list(GET _pair 0 _key)
  list(APPEND TK_SITE_EMBED "${_key}|${TK_SITE_FONTS_DIR}/${_key}")
endforeach()

set(TK_SITE_EMBED_SOURCE "${CMAKE_BINARY_DIR}/generated/site_embedded.cpp")
set(_asm "")
set(_table "")
set(_deps "")
set(_n 0)
foreach(_entry IN LISTS TK_SITE_EMBED)
  string(REPLACE "|" ";" _pair "${_entry}")
  list(GET _pair 0 _key)
  list(GET _pair 1 _file)
  set(_sym "tk_site_${_n}")
  string(APPEND _asm
    "    \".balign 16\\n.global ${_sym}_begin\\n.hidden ${_sym}_begin\\n${_sym}_begin:\\n\"\n"
    "    \".incbin \\\"${_file}\\\"\\n\"\n"
    "    \".global ${_sym}_end\\n.hidden ${_sym}_end\\n${_sym}_end:\\n.byte 0\\n\"\n")
  string(APPEND _decl "extern \"C\" const char ${_sym}_begin[];\nextern \"C\" const char ${_sym}_end[];\n")
  string(APPEND _table "    {\"${_key}\", {${_sym}_begin, static_cast<size_t>(${_sym}_end - ${_sym}_begin)}},\n")
  list(APPEND _deps "${_file}")
  math(EXPR _n "${_n} + 1")
endforeach()
file(CONFIGURE OUTPUT "${TK_SITE_EMBED_SOURCE}" CONTENT
"// Made by cmake/embed_site.cmake.
#include \"export/site/site_embedded.h\"

#include <cstddef>
#include <utility>

${_decl}
asm(\".pushsection .rodata,\\\"a\\\"\\n\"
${_asm}    \".popsection\\n\");

namespace tk {

std::optional<std::string_view> site_embedded_file(std::string_view key) {
    static const std::pair<std::string_view, std::string_view> kFiles[] = {
${_table}    };
    for (const auto& [name, bytes] : kFiles)
        if (name == key) return bytes;
    return std::nullopt;
}

}  // namespace tk
" @ONLY)
# The assembler reads the files itself, so the compile is told of them; the
# font copies are made by a step of this build, which their listing among the
# layer's sources attaches to it.
set_source_files_properties("${TK_SITE_EMBED_SOURCE}" PROPERTIES
  OBJECT_DEPENDS "${_deps}"
  SKIP_PRECOMPILE_HEADERS ON)
target_sources(tk_features PRIVATE "${TK_SITE_EMBED_SOURCE}" ${TK_SITE_FONT_COPIES})
