# How the window code reaches Tcl, Tk and fontconfig.
#
# Windows links them as import libraries. Elsewhere the window code calls Tcl
# and Tk through their stubs tables (the static stub libraries are linked) and
# the shared libraries are loaded only when an interpreter starts: a run that
# opens no window (a conversion, --help) neither loads nor maps them, nor the
# X libraries below them. The code loads them by the sonames found here.

# The soname of a shared library file (its DT_SONAME entry), else its file name.
function(kelvio_soname out library)
  set(_name "")
  if(CMAKE_READELF)
    execute_process(COMMAND ${CMAKE_READELF} -d ${library}
      OUTPUT_VARIABLE _dynamic RESULT_VARIABLE _rc ERROR_QUIET)
    if(_rc EQUAL 0 AND _dynamic MATCHES "\\(SONAME\\)[^\n]*\\[([^]\n]+)\\]")
      set(_name ${CMAKE_MATCH_1})
    endif()
  endif()
  if(NOT _name)
    get_filename_component(_name ${library} NAME)
  endif()
  set(${out} ${_name} PARENT_SCOPE)
endfunction()

# The library of `libraries` (full paths) whose file name matches `pattern`.
function(kelvio_pick out pattern)
  set(_found "")
  foreach(_lib ${ARGN})
    get_filename_component(_file ${_lib} NAME)
    if(_file MATCHES "${pattern}")
      set(_found ${_lib})
      break()
    endif()
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

if(WIN32)
  target_link_libraries(kelvio_ui PUBLIC PkgConfig::TCLTK)
  return()
endif()

kelvio_pick(_tcl_shared "^libtcl[0-9.]*\\.so" ${TCLTK_LINK_LIBRARIES})
kelvio_pick(_tk_shared "^libtk[0-9.]*\\.so" ${TCLTK_LINK_LIBRARIES})
find_library(KELVIO_TCL_STUB_LIBRARY NAMES tclstub${TCLTK_tcl_VERSION} tclstub8.6 tclstub
  HINTS ${TCLTK_LIBRARY_DIRS})
find_library(KELVIO_TK_STUB_LIBRARY NAMES tkstub${TCLTK_tk_VERSION} tkstub8.6 tkstub
  HINTS ${TCLTK_LIBRARY_DIRS})
if(NOT _tcl_shared OR NOT _tk_shared OR NOT KELVIO_TCL_STUB_LIBRARY OR NOT KELVIO_TK_STUB_LIBRARY)
  message(FATAL_ERROR "The window needs Tcl/Tk with their stub libraries (tclstub, tkstub); "
    "found: ${TCLTK_LINK_LIBRARIES} ${KELVIO_TCL_STUB_LIBRARY} ${KELVIO_TK_STUB_LIBRARY}")
endif()
kelvio_soname(KELVIO_TCL_SONAME ${_tcl_shared})
kelvio_soname(KELVIO_TK_SONAME ${_tk_shared})
message(STATUS "Tcl/Tk loaded at the window's start: ${KELVIO_TCL_SONAME}, ${KELVIO_TK_SONAME}")

target_include_directories(kelvio_ui SYSTEM PUBLIC ${TCLTK_INCLUDE_DIRS})
target_compile_definitions(kelvio_ui PRIVATE USE_TCL_STUBS USE_TK_STUBS
  KELVIO_TCL_SONAME="${KELVIO_TCL_SONAME}" KELVIO_TK_SONAME="${KELVIO_TK_SONAME}")
# Tk's stub library calls into Tcl's stubs table: Tk first.
target_link_libraries(kelvio_ui PUBLIC ${KELVIO_TK_STUB_LIBRARY} ${KELVIO_TCL_STUB_LIBRARY} ${CMAKE_DL_LIBS})

# Where Tk draws its text through fontconfig, the window's start reads the
# font configuration beside the toolkit's own start, from the library Tk
# loads with it.
pkg_check_modules(FONTCONFIG QUIET fontconfig)
if(FONTCONFIG_FOUND)
  kelvio_pick(_fontconfig_shared "^libfontconfig\\.so" ${FONTCONFIG_LINK_LIBRARIES})
  if(_fontconfig_shared)
    kelvio_soname(KELVIO_FONTCONFIG_SONAME ${_fontconfig_shared})
    target_compile_definitions(kelvio_ui PRIVATE KELVIO_FONTCONFIG_SONAME="${KELVIO_FONTCONFIG_SONAME}")
  endif()
endif()
