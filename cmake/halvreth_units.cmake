# halvreth_units(NAME ROM [HINTS file] [FRAMES n])
# Translates ROM into native units at build time and makes the object library
# halvreth_units_NAME (the unit table, the units and the dump's digest) that a
# program links instead of halvreth_units_none.
function(halvreth_units name rom)
  cmake_parse_arguments(U "" "HINTS;FRAMES" "" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/units/${name})
  set(outs ${dir}/recomp_table.cpp)
  foreach(b RANGE 0 31)
    if(b LESS 10)
      set(b "0${b}")
    endif()
    list(APPEND outs ${dir}/b${b}_8000.cpp ${dir}/b${b}_C000.cpp)
  endforeach()
  set(args ${rom} ${dir})
  set(deps halvreth_translate ${rom})
  if(U_HINTS)
    list(APPEND args --hints ${U_HINTS})
    list(APPEND deps ${U_HINTS})
  endif()
  if(U_FRAMES)
    list(APPEND args --frames ${U_FRAMES})
  endif()
  add_custom_command(OUTPUT ${outs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND halvreth_translate ${args}
    DEPENDS ${deps}
    COMMENT "Translating ${name} into native units"
    VERBATIM)
  add_library(halvreth_units_${name} OBJECT ${outs})
  target_link_libraries(halvreth_units_${name} PUBLIC halvreth_core)
  # Generated straight-line code: optimise lightly, it compiles far faster and
  # the hot work is in the chips it calls.
  target_compile_options(halvreth_units_${name} PRIVATE -O1)
  # Instrumented, each unit takes many minutes to compile. The units are
  # checked against the interpreter in lockstep, and the bus and the chips
  # they call stay instrumented.
  if(HALVRETH_SANITIZE)
    target_compile_options(halvreth_units_${name} PRIVATE -fno-sanitize=all)
  endif()
endfunction()
