# The demonstration patches: variants of the test cartridge assembled at build
# time, the IPS patch from the cartridge to each variant (ips_make), and the
# table halvreth_hacks_demo embedded from them with demo_patches.txt.
# Included by this folder's CMakeLists.txt after the cartridge is defined.

set(DEMO_PATCH_DIR "${CMAKE_CURRENT_BINARY_DIR}/demo_patches")
configure_file(demo_patches.txt "${DEMO_PATCH_DIR}/manifest.txt" COPYONLY)

# name:variant defines separated by commas (see board.s and probes.s)
set(demo_variants
  "boardswap:PATCH_BOARD=1,PATCH_BLOCK=4,PATCH_ROUTINE=4,PATCH_BYTE=4"
  "block:PATCH_BLOCK=1"
  "routine:PATCH_ROUTINE=2"
  "onebyte:PATCH_BYTE=3")
set(demo_ips)
foreach(variant IN LISTS demo_variants)
  string(FIND "${variant}" ":" colon)
  string(SUBSTRING "${variant}" 0 ${colon} name)
  math(EXPR rest "${colon} + 1")
  string(SUBSTRING "${variant}" ${rest} -1 defines)
  string(REPLACE "," ";" defines "${defines}")
  halvreth_cart(testcart_${name} DEFINES ${defines})
  set(ips "${DEMO_PATCH_DIR}/${name}.ips")
  add_custom_command(OUTPUT "${ips}"
    COMMAND ips_make "${HALVRETH_CART_ROM}" "${CMAKE_CURRENT_BINARY_DIR}/testcart_${name}.nes" "${ips}"
    DEPENDS ips_make testcart testcart_${name}
            "${HALVRETH_CART_ROM}" "${CMAKE_CURRENT_BINARY_DIR}/testcart_${name}.nes"
    COMMENT "Making the demonstration patch ${name}.ips"
    VERBATIM)
  list(APPEND demo_ips "${ips}")
endforeach()
add_custom_target(demo_patches DEPENDS ${demo_ips})
set_property(GLOBAL PROPERTY HALVRETH_DEMO_PATCH_DIR "${DEMO_PATCH_DIR}")

halvreth_hacks(demo "${DEMO_PATCH_DIR}/manifest.txt" DEPENDS ${demo_ips})
