# Run by `cmake --install`: writes the desktop entry with the command's full
# installed path, which is known only now (the prefix may be given here).
# A path with a blank or another reserved character is quoted the way the
# desktop entry format asks: in double quotes, with ", `, $ and \ escaped,
# and every backslash then doubled once more for the string value.
set(_exec "${CMAKE_INSTALL_PREFIX}/${TK_DESKTOP_BINDIR}/tanakora")
if(_exec MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
  string(REPLACE "\\" "\\\\" _exec "${_exec}")
  string(REPLACE "\"" "\\\"" _exec "${_exec}")
  string(REPLACE "`" "\\`" _exec "${_exec}")
  string(REPLACE "$" "\\$" _exec "${_exec}")
  string(REPLACE "\\" "\\\\" _exec "${_exec}")
  set(_exec "\"${_exec}\"")
endif()
set(TK_DESKTOP_EXEC "${_exec}")
configure_file("${TK_DESKTOP_ENTRY_IN}" "${TK_DESKTOP_ENTRY_OUT}" @ONLY)
file(INSTALL "${TK_DESKTOP_ENTRY_OUT}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${TK_DESKTOP_DATADIR}/applications")
