# cmake -DTK_LIST=FILE -P npm_copy_out.cmake: FILE holds pairs of lines, a
# source and its copy; run by tk_npm_copy_out (cmake/npm.cmake) with the
# install's lock held.
file(STRINGS "${TK_LIST}" _lines)
list(LENGTH _lines _n)
math(EXPR _last "${_n} - 1")
foreach(_i RANGE 0 ${_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET _lines ${_i} _source)
  list(GET _lines ${_j} _copy)
  if(NOT EXISTS "${_source}")
    message(FATAL_ERROR "${_source} is missing: install the npm packages again")
  endif()
  file(COPY_FILE "${_source}" "${_copy}" ONLY_IF_DIFFERENT)
endforeach()
