# Every outside library the core uses, gathered into one interface target so
# that modules can start using a library without touching the build.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(pugixml REQUIRED)

pkg_check_modules(TKPC REQUIRED IMPORTED_TARGET
  sqlite3 icu-uc icu-i18n libpcre2-8 libcurl libzip zlib libbrotlienc libbrotlidec
  vips exiv2 freetype2 fontconfig cairo fftw3 fftw3f gumbo libsodium libcrypto libsecret-1
  xlsxwriter libgsf-1)
# Only the desktop program links these (cmake/shell.cmake).
pkg_check_modules(TKSHELLPC REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

# Pango (with HarfBuzz) shapes the text drawn into pictures. Only the text
# drawer includes it: its headers stay off every other compile line, and the
# library reaches the link through tk_deps.
pkg_check_modules(TKPANGO REQUIRED pangocairo)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/image/text_draw.cpp APPEND PROPERTY INCLUDE_DIRECTORIES ${TKPANGO_INCLUDE_DIRS})
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/image/text_draw.cpp APPEND PROPERTY COMPILE_OPTIONS ${TKPANGO_CFLAGS_OTHER})

# libxml2 streams the large XML parts of workbooks and the imports' own XML
# files (import/xml_sax). Only that adapter includes it.
pkg_check_modules(TKXML2 REQUIRED libxml-2.0)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/import/xml_sax.cpp APPEND PROPERTY INCLUDE_DIRECTORIES ${TKXML2_INCLUDE_DIRS})

add_library(tk_deps INTERFACE)
target_link_libraries(tk_deps INTERFACE
  SQLiteCpp PkgConfig::TKPC fmt::fmt nlohmann_json::nlohmann_json pugixml::pugixml
  Threads::Threads ${TKPANGO_LINK_LIBRARIES} ${TKXML2_LINK_LIBRARIES})
target_compile_definitions(tk_deps INTERFACE PCRE2_CODE_UNIT_WIDTH=8)
