# The built-in patches: a table of IPS data embedded at build time.
#
# Cache setting:
#   HALVRETH_PATCHES   folder holding "manifest.txt" and the IPS files it
#                      names (one patch per line: key|title|version|author|
#                      year|parent|kind|file; tools/patch_embed.cpp); empty:
#                      the program has no built-in patches
#
# Object libraries (a program links exactly one, beside halvreth_patchlist):
#   halvreth_hacks_none      the empty table
#   halvreth_hacks_builtin   the table from HALVRETH_PATCHES (when it is set)
#   HALVRETH_PROGRAM_HACKS   names the one the program links
#
# Function:
#   halvreth_hacks(<name> <manifest> [DEPENDS <files or targets>...])
#       Defines halvreth_hacks_<name>: the table embedded from <manifest> by
#       patch_embed, remade when the manifest or a DEPENDS item changes.

set(HALVRETH_PATCHES "" CACHE PATH
  "Folder with manifest.txt and the IPS files of the built-in patches")

function(halvreth_hacks name manifest)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEPENDS")
  set(source "${CMAKE_BINARY_DIR}/generated/hacks_${name}.cpp")
  add_custom_command(OUTPUT "${source}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/generated"
    COMMAND patch_embed "${manifest}" "${source}"
    DEPENDS patch_embed "${manifest}" ${arg_DEPENDS}
    COMMENT "Embedding the patches of ${manifest}"
    VERBATIM)
  add_library(halvreth_hacks_${name} OBJECT "${source}")
  target_include_directories(halvreth_hacks_${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

add_library(halvreth_hacks_none OBJECT ${CMAKE_SOURCE_DIR}/patch/hacks_none.cpp)
target_include_directories(halvreth_hacks_none PRIVATE ${CMAKE_SOURCE_DIR})

if(HALVRETH_PATCHES)
  set(manifest "${HALVRETH_PATCHES}/manifest.txt")
  if(NOT EXISTS "${manifest}")
    message(FATAL_ERROR "HALVRETH_PATCHES: no manifest.txt in ${HALVRETH_PATCHES}")
  endif()
  file(GLOB patch_files CONFIGURE_DEPENDS "${HALVRETH_PATCHES}/*")
  halvreth_hacks(builtin "${manifest}" DEPENDS ${patch_files})
  set(HALVRETH_PROGRAM_HACKS halvreth_hacks_builtin)
else()
  set(HALVRETH_PROGRAM_HACKS halvreth_hacks_none)
endif()
