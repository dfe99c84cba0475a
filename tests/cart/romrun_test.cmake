# Runs the test cartridge in romrun for 599 and for 600 frames. Each run must
# pass (the cartridge jams on any failed self-check, which romrun reports),
# run all its frames and show the cartridge's screen; the two runs must end
# on different frames. Arguments: ROMRUN, ROM.

set(hashes)
foreach(frames 599 600)
  execute_process(COMMAND "${ROMRUN}" "${ROM}" --frames ${frames}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "romrun failed after ${frames} frames (${failed}):\n${out}${err}")
  endif()
  foreach(line "screen: TEST CARTRIDGE" "screen: BOOTS 0001" "frames ${frames},")
    string(FIND "${out}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "romrun after ${frames} frames does not show \"${line}\":\n${out}")
    endif()
  endforeach()
  if(NOT out MATCHES "frame-hash ([0-9a-f]+)")
    message(FATAL_ERROR "romrun printed no frame hash:\n${out}")
  endif()
  list(APPEND hashes "${CMAKE_MATCH_1}")
endforeach()
list(GET hashes 0 first)
list(GET hashes 1 second)
if(first STREQUAL second)
  message(FATAL_ERROR "frames 599 and 600 end in the same state (${first})")
endif()
