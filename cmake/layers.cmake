# One static library per layer of cmake/layers.txt, lowest first. Each
# layer links the layer under it (and through it every lower one) and
# nothing above, so a call from a lower layer into a higher one has no
# definition to resolve against: tests/layers links every layer whole on its
# own to show it.
#
# Off in side checkouts: a precompiled header is specific to its build folder,
# so without it the compiler cache serves every checkout of the same sources.
option(TK_PCH "Precompile the core's common header" ON)

# tk_layer(NAME FOLDER...): the library NAME of every source under those
# folders of src/, on top of the layer made before it.
set(TK_LAYERS "")
function(tk_layer name)
  set(_sources "")
  foreach(_folder IN LISTS ARGN)
    file(GLOB_RECURSE _found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${_folder}/*.cpp)
    list(APPEND _sources ${_found})
  endforeach()
  add_library(${name} STATIC ${_sources})
  if(TK_LAYERS)
    list(GET TK_LAYERS -1 _below)
    target_link_libraries(${name} PUBLIC ${_below})
    if(TK_PCH)
      target_precompile_headers(${name} REUSE_FROM tk_lib)
    endif()
  endif()
  set(TK_LAYERS ${TK_LAYERS} ${name} PARENT_SCOPE)
endfunction()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/layers.txt)
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/layers.txt _layer_lines REGEX "^[^#]")
foreach(_line IN LISTS _layer_lines)
  string(REGEX MATCHALL "[^ \t]+" _words "${_line}")
  list(LENGTH _words _count)
  if(_count LESS 2)
    message(FATAL_ERROR "cmake/layers.txt: a layer needs its library and at least one folder: ${_line}")
  endif()
  tk_layer(${_words})
endforeach()

# The ground carries what every layer compiles and links with.
target_include_directories(tk_lib PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(tk_lib PUBLIC tk_deps)
target_compile_definitions(tk_lib PUBLIC TK_VERSION="${PROJECT_VERSION}")
if(TK_PCH)
  target_precompile_headers(tk_lib PRIVATE src/pch.h)
else()
  target_compile_options(tk_lib PUBLIC "SHELL:-include ${CMAKE_SOURCE_DIR}/src/pch.h")
endif()

# What the programs, the test front ends and the benchmarks link: the whole
# core, without the window (the shell and its start, the two layers above).
add_library(tanakora_core INTERFACE)
target_link_libraries(tanakora_core INTERFACE tk_commands)

# Every source of src/ is in a layer or is a program's entry, so a new
# folder without a layer stops the configure instead of leaving its files
# out of every library.
function(tk_layers_cover_sources)
  file(GLOB_RECURSE _left CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
  foreach(_target IN LISTS TK_LAYERS)
    get_target_property(_sources ${_target} SOURCES)
    list(REMOVE_ITEM _left ${_sources})
  endforeach()
  list(REMOVE_ITEM _left ${CMAKE_SOURCE_DIR}/src/main.cpp ${CMAKE_SOURCE_DIR}/src/cli_main.cpp
       ${CMAKE_SOURCE_DIR}/src/desktop_main.cpp)
  if(_left)
    message(FATAL_ERROR "Sources in no layer (give their folder one in cmake/layers.txt): ${_left}")
  endif()
endfunction()
