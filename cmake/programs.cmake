# The three programs. `tanakora` is the one people type: it runs the quick
# verbs itself and links only what they reach (--as-needed drops the rest
# of the core's libraries), so `tanakora info` starts about as fast as a bare
# sqlite3 process. It hands the other verbs to `tanakora-cli`, which links
# the whole core but no GTK or WebKit, and a call without a verb to
# `tanakora-desktop`, the only one that loads the window's libraries.
add_executable(tanakora src/main.cpp)
target_link_libraries(tanakora PRIVATE tanakora_core)
target_link_options(tanakora PRIVATE LINKER:--as-needed)

add_executable(tanakora-cli src/cli_main.cpp)
target_link_libraries(tanakora-cli PRIVATE tanakora_core)
target_link_options(tanakora-cli PRIVATE LINKER:--as-needed)

add_executable(tanakora-desktop src/desktop_main.cpp)
target_link_libraries(tanakora-desktop PRIVATE tk_start)

# `tanakora` alone is no whole program: building it builds the other two.
add_dependencies(tanakora tanakora-cli tanakora-desktop)

# The icon theme files, drawn at build time by the strokes the window's icon
# uses.
add_executable(tk-make-icons tools/app_icon/make_icons.cpp src/lib/app_icon.cpp)
target_include_directories(tk-make-icons PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tk-make-icons PRIVATE PkgConfig::TKPC)
set(TK_ICONS_DIR "${CMAKE_BINARY_DIR}/icons")
add_custom_command(
  OUTPUT "${TK_ICONS_DIR}/hicolor/scalable/apps/id.tanakora.app.svg"
  COMMAND tk-make-icons "${TK_ICONS_DIR}"
  DEPENDS tk-make-icons
  COMMENT "Drawing the program's icons"
  VERBATIM)
add_custom_target(tk_icons ALL DEPENDS "${TK_ICONS_DIR}/hicolor/scalable/apps/id.tanakora.app.svg")

# `cmake --install build --prefix DIR` (or `make install PREFIX=DIR`): the
# command, the two programs it starts, the typesetter's Node script with its
# packages, an example occurrence table, and what a Linux desktop shows.
# The build keeps its debug information for tests and debuggers; what is
# installed is stripped (a tenth of the size), unless the caller decides
# otherwise with CMAKE_INSTALL_DO_STRIP.
install(CODE "
  if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)
    set(CMAKE_INSTALL_DO_STRIP 1)
  endif()")
install(TARGETS tanakora RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(TARGETS tanakora-cli tanakora-desktop RUNTIME DESTINATION "${TK_INSTALL_PROGRAM_DIR}")
install(FILES tools/typst/typst_serve.mjs tools/typst/package.json
        DESTINATION "${TK_INSTALL_DATA_DIR}/typst")
install(DIRECTORY tools/typst/node_modules/ DESTINATION "${TK_INSTALL_DATA_DIR}/typst/node_modules"
        USE_SOURCE_PERMISSIONS PATTERN ".tk-lock-stamp" EXCLUDE)
install(FILES examples/okurensi.csv DESTINATION "${TK_INSTALL_DATA_DIR}/examples")
install(DIRECTORY "${TK_ICONS_DIR}/hicolor" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
install(FILES data/id.tanakora.app.metainfo.xml DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(CODE "
  set(TK_DESKTOP_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(TK_DESKTOP_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(TK_DESKTOP_ENTRY_IN \"${CMAKE_SOURCE_DIR}/data/id.tanakora.app.desktop.in\")
  set(TK_DESKTOP_ENTRY_OUT \"${CMAKE_BINARY_DIR}/id.tanakora.app.desktop\")")
install(SCRIPT cmake/install_desktop_entry.cmake)
