# The npm packages of the interface (ui/) and of the typesetter's Node script
# (tools/typst/), installed by the build whenever a lock file changed. The
# stamp is the one scripts/setup.sh writes, so either may install first.
#
# `npm ci` empties node_modules before it fills it again, so each step that
# reads those folders while building (the interface's Vite build, the site's
# web fonts) depends on the stamp file: Ninja then runs it after the install,
# and again after every new one.
#
# Two build folders of one checkout (build/ and build-sanitize/, say) share
# the same node_modules, and Ninja orders steps within one build only: the
# install holds DIR/.tk-npm.lock (cmake/npm_install.sh) and the readers hold
# it too, so an install in one build never empties the folder under a step
# of the other.
find_program(TK_NPM npm REQUIRED)
find_program(TK_NODE node REQUIRED)
find_program(TK_FLOCK flock REQUIRED)
set(TK_NPM_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

# tk_npm_packages(TARGET DIR PREFIX): target TARGET installs DIR's packages.
# Sets PREFIX_STAMP to the stamp file it leaves, PREFIX_LOCK to the command
# prefix that runs a step writing where the install writes (DIR itself) with
# the lock held alone, and PREFIX_SHARED_LOCK to the one for a step that only
# reads node_modules.
function(tk_npm_packages target dir prefix)
  set(_stamp "${dir}/node_modules/.tk-lock-stamp")
  add_custom_command(
    OUTPUT "${_stamp}"
    COMMAND sh "${TK_NPM_CMAKE_DIR}/npm_install.sh" "${dir}" "${TK_NPM}"
    DEPENDS "${dir}/package-lock.json" "${TK_NPM_CMAKE_DIR}/npm_install.sh"
    COMMENT "Installing the npm packages of ${dir}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${_stamp}")
  set(${prefix}_STAMP "${_stamp}" PARENT_SCOPE)
  set(${prefix}_LOCK "${TK_FLOCK};${dir}/.tk-npm.lock" PARENT_SCOPE)
  set(${prefix}_SHARED_LOCK "${TK_FLOCK};--shared;${dir}/.tk-npm.lock" PARENT_SCOPE)
endfunction()

# tk_npm_copy_out(DIR PREFIX OUT_DIR PAIRS_VAR OUTPUTS_VAR): copies files out
# of DIR/node_modules into the build folder OUT_DIR, after each install and
# under its shared lock, so a compile that takes their bytes reads a copy no
# install of another build can empty. PAIRS_VAR names a list of
# "name|source" entries (source under DIR/node_modules, name under OUT_DIR);
# OUTPUTS_VAR receives the copies' paths. A copy that did not change keeps its
# time, so what takes it in is not compiled again.
function(tk_npm_copy_out dir prefix out_dir pairs_var outputs_var)
  set(_outputs "")
  set(_list "")
  foreach(_pair IN LISTS ${pairs_var})
    string(REPLACE "|" ";" _parts "${_pair}")
    list(GET _parts 0 _name)
    list(GET _parts 1 _source)
    list(APPEND _outputs "${out_dir}/${_name}")
    string(APPEND _list "${_source}\n${out_dir}/${_name}\n")
  endforeach()
  string(MAKE_C_IDENTIFIER "${out_dir}" _id)
  set(_list_file "${CMAKE_BINARY_DIR}/CMakeFiles/tk_npm_copy_${_id}.txt")
  file(CONFIGURE OUTPUT "${_list_file}" CONTENT "${_list}")
  add_custom_command(
    OUTPUT ${_outputs}
    COMMAND ${${prefix}_SHARED_LOCK} "${CMAKE_COMMAND}" "-DTK_LIST=${_list_file}"
            -P "${TK_NPM_CMAKE_DIR}/npm_copy_out.cmake"
    DEPENDS "${${prefix}_STAMP}" "${_list_file}" "${TK_NPM_CMAKE_DIR}/npm_copy_out.cmake"
    COMMENT "Copying files out of ${dir}/node_modules"
    VERBATIM)
  set(${outputs_var} "${_outputs}" PARENT_SCOPE)
endfunction()

tk_npm_packages(tk_ui_npm "${CMAKE_SOURCE_DIR}/ui" TK_UI_NPM)
tk_npm_packages(tk_typst_npm "${CMAKE_SOURCE_DIR}/tools/typst" TK_TYPST_NPM)
