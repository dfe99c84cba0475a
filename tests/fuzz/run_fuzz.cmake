# Builds a fuzz target with clang and runs it for a fixed number of inputs.
# Variables: SRC (project root), BIN (build folder), CXX (clang++), RUNS, EXTRA,
# FUZZ_TARGET (default state_load_fuzz), MAX_LEN (default 30000), OPTIONS (more
# libFuzzer flags).
if(NOT FUZZ_TARGET)
  set(FUZZ_TARGET state_load_fuzz)
endif()
if(NOT MAX_LEN)
  set(MAX_LEN 30000)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SRC}/tests/fuzz -B ${BIN} -G Ninja
                        -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
                        -DHALVRETH_SOURCE_DIR=${SRC} "-DHALVRETH_EXTRA_SOURCES=${EXTRA}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "fuzz: configure failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BIN} --target ${FUZZ_TARGET} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "fuzz: build failed\n${out}")
endif()
execute_process(COMMAND ${BIN}/${FUZZ_TARGET} -runs=${RUNS} -seed=1 -max_len=${MAX_LEN} ${OPTIONS}
                WORKING_DIRECTORY ${BIN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX MATCH "Done [0-9]+ runs[^\n]*" done "${out}")
message("${done}")
if(rc)
  message(FATAL_ERROR "fuzz: finding\n${out}")
endif()
