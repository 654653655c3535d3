# The npm packages of the interface (ui/) and of the typesetter's Node script
# (tools/typst/), installed by the build whenever a lock file changed. The
# stamp is the one scripts/setup.sh writes, so either may install first.
#
# `npm ci` empties node_modules before it fills it again, so each step that
# reads those folders while building (the interface's Vite build, the site's
# web fonts) depends on the stamp file: Ninja then runs it after the install,
# and again after every new one.
find_program(TK_NPM npm REQUIRED)
find_program(TK_NODE node REQUIRED)

# tk_npm_packages(TARGET DIR STAMP_VAR): target TARGET installs DIR's
# packages; STAMP_VAR names the stamp file it leaves.
function(tk_npm_packages target dir stamp_var)
  set(_stamp "${dir}/node_modules/.tk-lock-stamp")
  add_custom_command(
    OUTPUT "${_stamp}"
    COMMAND ${TK_NPM} ci --no-audit --no-fund
    COMMAND ${CMAKE_COMMAND} -E copy "${dir}/package-lock.json" "${_stamp}"
    DEPENDS "${dir}/package-lock.json"
    WORKING_DIRECTORY "${dir}"
    COMMENT "Installing the npm packages of ${dir}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${_stamp}")
  set(${stamp_var} "${_stamp}" PARENT_SCOPE)
endfunction()

tk_npm_packages(tk_ui_npm "${CMAKE_SOURCE_DIR}/ui" TK_UI_NPM_STAMP)
tk_npm_packages(tk_typst_npm "${CMAKE_SOURCE_DIR}/tools/typst" TK_TYPST_NPM_STAMP)
