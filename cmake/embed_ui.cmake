# Packs the built interface (ui/dist) into the core at build time. The packer
# runs on every build and rewrites its output only when the interface
# changed; when the interface build target exists it runs first.
set(TK_UI_DIST_DIR "${CMAKE_SOURCE_DIR}/ui/dist" CACHE PATH "Folder of the built interface to embed")

pkg_check_modules(TK_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
add_executable(tk-embed-ui tools/embed_ui/embed_ui.cpp)
target_link_libraries(tk-embed-ui PRIVATE PkgConfig::TK_BROTLIENC)
set_target_properties(tk-embed-ui PROPERTIES CXX_STANDARD 20)

# Another build folder of the checkout may be rewriting ui/dist: the packer
# reads it under the lock that build's Vite holds alone (ui/CMakeLists.txt).
set(TK_UI_EMBED_SOURCE "${CMAKE_BINARY_DIR}/generated/interface_files_embedded.cpp")
add_custom_target(tk_ui_embed
  COMMAND ${TK_UI_NPM_SHARED_LOCK} $<TARGET_FILE:tk-embed-ui> "${TK_UI_DIST_DIR}" "${TK_UI_EMBED_SOURCE}"
  BYPRODUCTS "${TK_UI_EMBED_SOURCE}"
  COMMENT "Embedding the interface files"
  VERBATIM)
add_dependencies(tk_ui_embed tk-embed-ui)
# The interface target may be declared after this file is read.
function(tk_ui_embed_after_dist)
  if(TARGET tk_ui_dist)
    add_dependencies(tk_ui_embed tk_ui_dist)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL tk_ui_embed_after_dist)

target_sources(tanakora_shell PRIVATE "${TK_UI_EMBED_SOURCE}")
add_dependencies(tanakora_shell tk_ui_embed)
