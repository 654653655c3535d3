# Settings of each build of the desktop shell, and the embedded interface.
# They reach the code through a generated header rather than compile flags,
# so the core's precompiled header stays shared with the tests.
set(TK_UPDATE_HOST "pembaruan.tanakora.id" CACHE STRING "Host of the update server")
set(TK_UPDATE_PUBKEY "" CACHE STRING
  "Base64 of the minisign public-key file that signs this build's updates (empty: updates cannot be installed)")
option(TK_DEV_SERVER "Load the interface from the Vite development server on port 1420" OFF)
# Builds for testing carry a self-test of the window (see shell_impl.h);
# release builds leave it out.
option(TK_RELEASE "Build without test hooks" OFF)

set(TK_UPDATE_ENDPOINT "https://${TK_UPDATE_HOST}/tanakora/pembaruan.json")
set(TK_SHELL_DEV_SERVER_URL "")
if(TK_DEV_SERVER)
  set(TK_SHELL_DEV_SERVER_URL "http://localhost:1420/")
endif()
set(TK_SHELL_TEST_HOOKS 0)
if(NOT TK_RELEASE)
  set(TK_SHELL_TEST_HOOKS 1)
endif()
configure_file(cmake/shell_settings.h.in "${CMAKE_BINARY_DIR}/generated/shell/shell_settings.h" @ONLY)

# The desktop shell with the embedded interface, and the start that wires it
# to the dispatcher, are the two layers above the core (cmake/layers.cmake).
# Only the desktop program and the tests link them, so nothing else loads
# GTK or WebKit.
target_link_libraries(tanakora_shell PUBLIC PkgConfig::TKSHELLPC)

include(cmake/embed_ui.cmake)
