# Checks the digest settings of cmake/halvreth_dump.cmake with the test
# cartridge: configures and builds dump_check with each setting and compares
# the digest it prints; runs the module's build-time step on altered copies
# of the cartridge. Arguments: ROM, PROJECT_ROOT, CHECK_SOURCE, WORK,
# GENERATOR.

set(module "${PROJECT_ROOT}/cmake/halvreth_dump.cmake")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(failures 0)

function(fail text)
  message(SEND_ERROR "${text}")
endfunction()

# The expected digest: SHA-1 of everything after the 16-byte header (the
# cartridge has no trainer and nothing after its PRG).
execute_process(COMMAND tail -c +17 "${ROM}" COMMAND sha1sum
  OUTPUT_VARIABLE sum RESULT_VARIABLE failed)
string(SUBSTRING "${sum}" 0 40 expected)
if(failed OR NOT expected MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "cannot take the SHA-1 of ${ROM}")
endif()
string(TOUPPER "${expected}" expected_upper)

# Configures and builds dump_check in WORK/<name> with the given -D options;
# `want` is the digest it must print, or "FAIL:<text>" for a configure that
# must fail saying <text>.
function(check_build name want)
  set(dir "${WORK}/${name}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${CHECK_SOURCE}" -B "${dir}" -G "${GENERATOR}"
            "-DHALVRETH_ROOT=${PROJECT_ROOT}" ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
  if(want MATCHES "^FAIL:(.*)$")
    set(text "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "[ \t\n]+" " " err "${err}")  # CMake wraps its messages
    string(FIND "${err}" "${text}" at)
    if(NOT failed OR at EQUAL -1)
      fail("${name}: configure should fail with \"${text}\"; got ${failed}:\n${err}")
    endif()
    return()
  endif()
  if(failed)
    fail("${name}: configure failed:\n${out}\n${err}")
    return()
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${dir}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
  if(failed)
    fail("${name}: build failed:\n${out}\n${err}")
    return()
  endif()
  execute_process(COMMAND "${dir}/print_digest" OUTPUT_VARIABLE printed)
  string(STRIP "${printed}" printed)
  if(NOT printed STREQUAL "[${want}]")
    fail("${name}: the build accepts ${printed}, expected [${want}]")
  endif()
endfunction()

check_build(dump "${expected}" "-DHALVRETH_DUMP=${ROM}")
check_build(dump_wins "${expected}" "-DHALVRETH_DUMP=${ROM}"
  "-DHALVRETH_SUPPORTED_SHA1=0000000000000000000000000000000000000000")
check_build(digest "${expected}" "-DHALVRETH_SUPPORTED_SHA1=${expected_upper}")
check_build(none "")
check_build(short_digest "FAIL:must be 40 hexadecimal digits" "-DHALVRETH_SUPPORTED_SHA1=1234")
check_build(bad_digest "FAIL:must be 40 hexadecimal digits"
  "-DHALVRETH_SUPPORTED_SHA1=${expected}0")
check_build(missing_dump "FAIL:cannot open" "-DHALVRETH_DUMP=${WORK}/missing.nes")

# The build-time step on altered copies. `make` is a shell command writing
# the copy to $1; `want` as above, "FAIL:<text>" for a refused dump.
function(check_dump name make want)
  set(copy "${WORK}/${name}.nes")
  execute_process(COMMAND sh -c "${make}" sh "${copy}" "${ROM}" RESULT_VARIABLE failed)
  if(failed)
    fail("${name}: cannot make the copy")
    return()
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DDUMP=${copy}" "-DOUT=${WORK}/${name}.cpp" -P "${module}"
    WORKING_DIRECTORY "${WORK}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
  if(want MATCHES "^FAIL:(.*)$")
    set(text "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "[ \t\n]+" " " err "${err}")  # CMake wraps its messages
    string(FIND "${err}" "${text}" at)
    if(NOT failed OR at EQUAL -1)
      fail("${name}: should be refused with \"${text}\"; got ${failed}:\n${err}")
    endif()
    return()
  endif()
  if(failed)
    fail("${name}: refused:\n${err}")
    return()
  endif()
  file(READ "${WORK}/${name}.cpp" source)
  if(NOT source MATCHES "recomp_rom_sha1 = \"([0-9a-f]*)\"")
    fail("${name}: no digest in the generated source:\n${source}")
    return()
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL want)
    fail("${name}: digest ${CMAKE_MATCH_1}, expected ${want}")
  endif()
  file(GLOB leftovers "${WORK}/*.prgchr")
  if(leftovers)
    fail("${name}: scratch files left behind: ${leftovers}")
  endif()
endfunction()

# Header bytes 4-7 of the cartridge are 32 PRG units, no CHR, $12, $00.
check_dump(plain "cat \"$2\" > \"$1\"" "${expected}")
check_dump(trainer_and_tail
  "{ printf 'NES\\032\\040\\000\\026\\000\\000\\000\\000\\000\\000\\000\\000\\000'; head -c 512 /dev/urandom; tail -c +17 \"$2\"; printf 'left by a dumper'; } > \"$1\""
  "${expected}")
check_dump(nes2_header
  "{ printf 'NES\\032\\040\\000\\022\\010\\000\\000\\000\\000\\000\\000\\000\\000'; tail -c +17 \"$2\"; } > \"$1\""
  "${expected}")
check_dump(one_byte_short "head -c 524303 \"$2\" > \"$1\""
  "FAIL:truncated ROM (expected 524288 bytes of PRG+CHR)")
check_dump(trainer_missing
  "{ printf 'NES\\032\\040\\000\\026\\000\\000\\000\\000\\000\\000\\000\\000\\000'; tail -c +17 \"$2\"; } > \"$1\""
  "FAIL:truncated ROM")
check_dump(no_prg
  "{ printf 'NES\\032\\000\\000\\020\\000\\000\\000\\000\\000\\000\\000\\000\\000'; tail -c +17 \"$2\"; } > \"$1\""
  "FAIL:no PRG ROM")
check_dump(not_ines "{ printf 'SNES'; tail -c +5 \"$2\"; } > \"$1\"" "FAIL:not an iNES file")
check_dump(too_small "head -c 16399 \"$2\" > \"$1\"" "FAIL:file too small")
