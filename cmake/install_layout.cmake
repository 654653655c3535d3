# Where `cmake --install` puts each thing, relative to the prefix. The
# programs find one another and what they read at run time from their own
# file's place, so an installed tree can move as a whole; in the build
# folder, where the programs sit side by side, the files read at run time
# come from the source checkout instead.
set(TK_INSTALL_PROGRAM_DIR "${CMAKE_INSTALL_LIBEXECDIR}/tanakora")
set(TK_INSTALL_DATA_DIR "${CMAKE_INSTALL_DATADIR}/tanakora")
foreach(_dir BINDIR PROGRAM_DIR DATA_DIR)
  if(_dir STREQUAL "BINDIR")
    set(_value "${CMAKE_INSTALL_BINDIR}")
  else()
    set(_value "${TK_INSTALL_${_dir}}")
  endif()
  if(IS_ABSOLUTE "${_value}")
    file(RELATIVE_PATH _value "${CMAKE_INSTALL_PREFIX}" "${_value}")
  endif()
  set(TK_LAYOUT_${_dir} "${_value}")
endforeach()
set(TK_LAYOUT_SOURCE_TYPST_DIR "${CMAKE_SOURCE_DIR}/tools/typst")
configure_file(cmake/install_layout.h.in "${CMAKE_BINARY_DIR}/generated/lib/install_layout.h" @ONLY)
