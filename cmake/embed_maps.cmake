# The map data the program carries: the botanical and country region layers
# as shipped, and the world land outline in its compact form, made at build
# time from the shipped data in TK_SHARED_DATA_DIR (never copied into the
# repository). The embedding source links the files in with the assembler,
# so a build compiles a few lines instead of megabytes of array text.
set(TK_MAP_BOTANICAL "${TK_SHARED_DATA_DIR}/tdwg-wgsrpd/level3.geojson")
set(TK_MAP_COUNTRY "${TK_SHARED_DATA_DIR}/natural-earth/ne_50m_admin_0_countries.geojson")
set(TK_MAP_LAND "${TK_SHARED_DATA_DIR}/natural-earth/ne_10m_land.geojson")

add_executable(tk-make-map-data tools/map_data/make_map_data.cpp)
target_link_libraries(tk-make-map-data PRIVATE nlohmann_json::nlohmann_json)

set(TK_MAP_EMBED_SOURCE "${CMAKE_BINARY_DIR}/generated/map_data_embedded.cpp")
set(TK_MAP_LAND_JSON "${CMAKE_BINARY_DIR}/generated/daratan.json")
# The lighter copies of the country outlines the offline base map draws.
set(TK_MAP_COUNTRY_COARSE "${CMAKE_BINARY_DIR}/generated/negara_kasar.json")
set(TK_MAP_COUNTRY_FULL "${CMAKE_BINARY_DIR}/generated/negara_penuh.json")
add_custom_command(
  OUTPUT "${TK_MAP_EMBED_SOURCE}" "${TK_MAP_LAND_JSON}" "${TK_MAP_COUNTRY_COARSE}" "${TK_MAP_COUNTRY_FULL}"
  COMMAND tk-make-map-data "${TK_MAP_BOTANICAL}" "${TK_MAP_COUNTRY}" "${TK_MAP_LAND}"
          "${TK_MAP_LAND_JSON}" "${TK_MAP_COUNTRY_COARSE}" "${TK_MAP_COUNTRY_FULL}" "${TK_MAP_EMBED_SOURCE}"
  DEPENDS tk-make-map-data "${TK_MAP_BOTANICAL}" "${TK_MAP_COUNTRY}" "${TK_MAP_LAND}"
  COMMENT "Making the built-in map data"
  VERBATIM)
# The assembler reads the files itself: the object depends on them, and the
# precompiled header would only slow the few lines down.
set_source_files_properties("${TK_MAP_EMBED_SOURCE}" PROPERTIES
  OBJECT_DEPENDS "${TK_MAP_BOTANICAL};${TK_MAP_COUNTRY};${TK_MAP_LAND_JSON};${TK_MAP_COUNTRY_COARSE};${TK_MAP_COUNTRY_FULL}"
  SKIP_PRECOMPILE_HEADERS ON)
target_sources(tk_base PRIVATE "${TK_MAP_EMBED_SOURCE}")
