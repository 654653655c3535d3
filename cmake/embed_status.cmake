# The conservation status document the program carries, made at build time
# from the shipped lists in TK_SHARED_DATA_DIR (never copied into the
# repository). Its version is the date of the newer source.
set(TK_STATUS_P106_CSV "${TK_SHARED_DATA_DIR}/id-protected-p106/GetTaxonCS_PSG_v3.csv")
set(TK_STATUS_CITES_CSV "${TK_SHARED_DATA_DIR}/cites/cites_listings_2017-04-21_lean.csv")
set(TK_STATUS_DATA_VERSION "2018-12-28" CACHE STRING "Version (date) of the built-in status data")

pkg_check_modules(TK_STATUS_ICU REQUIRED IMPORTED_TARGET icu-uc)
add_executable(tk-make-status-data tools/status_data/make_status_data.cpp src/lib/unicode.cpp)
target_include_directories(tk-make-status-data PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tk-make-status-data PRIVATE PkgConfig::TK_BROTLIENC PkgConfig::TK_STATUS_ICU
  nlohmann_json::nlohmann_json)

set(TK_STATUS_EMBED_SOURCE "${CMAKE_BINARY_DIR}/generated/status_data_embedded.cpp")
set(TK_STATUS_DATA_JSON "${CMAKE_BINARY_DIR}/generated/status-konservasi.json")
add_custom_command(
  OUTPUT "${TK_STATUS_EMBED_SOURCE}" "${TK_STATUS_DATA_JSON}"
  COMMAND tk-make-status-data "${TK_STATUS_P106_CSV}" "${TK_STATUS_CITES_CSV}" "${TK_STATUS_DATA_VERSION}"
          "${TK_STATUS_EMBED_SOURCE}" "${TK_STATUS_DATA_JSON}"
  DEPENDS tk-make-status-data "${TK_STATUS_P106_CSV}" "${TK_STATUS_CITES_CSV}"
  COMMENT "Making the built-in conservation status data"
  VERBATIM)
target_sources(tk_services PRIVATE "${TK_STATUS_EMBED_SOURCE}")
