# `cmake --install build --prefix <folder>` lays out an installed copy in one
# folder, as the Windows installer would:
#   kelvio              the program
#   kelvio.installed    the marker that makes the program an installed copy
#   data/admin.dat      the seed post-processor file, sealed at install time
#                       with KELVIO_ADMIN_PASSWORD (asked for when unset);
#                       an existing one is kept, never sealed again
#   assets/ templates/             read-only data of the application root
#   _tcl_data/ _tk_data/           the Tcl and Tk script libraries
# The machine files are not laid out: an installed copy takes them from the
# built-in machine package, and a machines/MX_340_70 folder in the install
# folder is the layout of an older installation, which the first start
# retires into the protected state.
#
# A program folder with the marker but without its sealed seed refuses every
# start, so what can stop the install for a reason of its own (a tool not
# built, a password the seal refuses) happens before anything is laid out,
# and the marker goes in last: an install that stops half-way (a full disk)
# leaves no folder that takes itself for an installed copy.

if(NOT TARGET kelvio)
  return()
endif()

# The install runs the sealing tool and lays out the editor stand-in, so
# building the program builds them too: the build of `--target kelvio` is
# one that installs (and a development run finds its editor).
add_dependencies(kelvio seal_admin_seed)
set(_kelvio_built "\"$<TARGET_FILE:kelvio>\" \"$<TARGET_FILE:seal_admin_seed>\"")
if(TARGET sektra_standin)
  add_dependencies(kelvio sektra_standin)
  string(APPEND _kelvio_built " \"$<TARGET_FILE:sektra_standin>\"")
endif()

# The seed is sealed into a folder of the build, one per install folder (the
# tests install from one build into several folders at once), and moved into
# the install folder at the end.
install(CODE "
  foreach(_built ${_kelvio_built})
    if(NOT EXISTS \"\${_built}\")
      message(FATAL_ERROR \"Not built: \${_built}\\nNothing was installed. Build the program and its install tools first: cmake --build ${CMAKE_BINARY_DIR} --target kelvio\")
    endif()
  endforeach()
  set(_admin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/data/admin.dat\")
  string(SHA256 _stage \"\${_admin}\")
  string(SUBSTRING \"\${_stage}\" 0 16 _stage)
  set(_kelvio_seed \"${CMAKE_BINARY_DIR}/install-stage/\${_stage}/admin.dat\")
  file(REMOVE_RECURSE \"${CMAKE_BINARY_DIR}/install-stage/\${_stage}\")
  if(EXISTS \"\${_admin}\")
    set(_kelvio_seed \"\")
  else()
    message(STATUS \"Sealing: \${_admin}\")
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} \"$<TARGET_FILE:seal_admin_seed>\" \"\${_kelvio_seed}\"
                    RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      file(REMOVE_RECURSE \"${CMAKE_BINARY_DIR}/install-stage/\${_stage}\")
      message(FATAL_ERROR \"The seed data/admin.dat could not be sealed. Nothing was installed.\")
    endif()
  endif()
")

install(TARGETS kelvio RUNTIME DESTINATION .)

install(DIRECTORY ${KELVIO_ROOT}/assets ${KELVIO_ROOT}/templates DESTINATION .)

# The Tcl and Tk script libraries of the system's Tcl/Tk 8.6; on Windows those
# of the cross-built Tcl/Tk, with its libraries beside the program.
if(WIN32 AND KELVIO_WIN_PREFIX)
  install(DIRECTORY ${KELVIO_WIN_PREFIX}/lib/tcl8.6/ DESTINATION _tcl_data)
  install(DIRECTORY ${KELVIO_WIN_PREFIX}/lib/tk8.6/ DESTINATION _tk_data)
  file(GLOB _win_dlls ${KELVIO_WIN_PREFIX}/bin/*.dll)
  install(FILES ${_win_dlls} DESTINATION .)
  set(KELVIO_TCLSH "")
else()
  find_program(KELVIO_TCLSH NAMES tclsh8.6 tclsh)
endif()
if(KELVIO_TCLSH)
  file(WRITE ${CMAKE_BINARY_DIR}/tcl_library.tcl "puts -nonewline [info library]\n")
  execute_process(COMMAND ${KELVIO_TCLSH} ${CMAKE_BINARY_DIR}/tcl_library.tcl
    OUTPUT_VARIABLE KELVIO_TCL_LIBRARY RESULT_VARIABLE _tcl_rc ERROR_QUIET)
  if(_tcl_rc EQUAL 0 AND EXISTS ${KELVIO_TCL_LIBRARY}/init.tcl)
    install(DIRECTORY ${KELVIO_TCL_LIBRARY}/ DESTINATION _tcl_data)
    get_filename_component(_tcl_parent ${KELVIO_TCL_LIBRARY} DIRECTORY)
    get_filename_component(_tcl_name ${KELVIO_TCL_LIBRARY} NAME)
    string(REPLACE "tcl" "tk" _tk_name ${_tcl_name})
    if(EXISTS ${_tcl_parent}/${_tk_name}/tk.tcl)
      install(DIRECTORY ${_tcl_parent}/${_tk_name}/ DESTINATION _tk_data)
    endif()
  endif()
endif()

# The external CAD editor (our stand-in) in the sektra folder.
if(TARGET sektra_standin)
  install(TARGETS sektra_standin RUNTIME DESTINATION sektra)
endif()

# The sealed seed, then the marker: from here on the folder is an installed copy.
install(CODE "
  if(_kelvio_seed)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/data\" TYPE FILE FILES \"\${_kelvio_seed}\")
    get_filename_component(_stage \"\${_kelvio_seed}\" DIRECTORY)
    file(REMOVE_RECURSE \"\${_stage}\")
  else()
    message(STATUS \"Kept: \${_admin}\")
  endif()
")
set(KELVIO_MARKER ${CMAKE_BINARY_DIR}/install-marker/kelvio.installed)
file(WRITE ${KELVIO_MARKER} "Kelvio ${PROJECT_VERSION}\n")
install(FILES ${KELVIO_MARKER} DESTINATION .)
