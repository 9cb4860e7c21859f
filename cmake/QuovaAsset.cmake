# quova_asset(TARGET FILE path SYMBOL name)
#
# Embeds one file in the binary with the assembler's .incbin, as its own small library, so that a program links only
# the assets that it uses. Code includes "assets/NAME.h" and calls quova_assets::NAME(), which returns the bytes.
function(quova_asset target)
  cmake_parse_arguments(ASSET "" "FILE;SYMBOL" "" ${ARGN})
  if(NOT EXISTS "${ASSET_FILE}")
    message(FATAL_ERROR "asset ${target}: ${ASSET_FILE} is missing; run scripts/setup")
  endif()
  set(gen "${PROJECT_BINARY_DIR}/generated")
  set(asm "${gen}/asset_${ASSET_SYMBOL}.S")
  set(header "${gen}/assets/${ASSET_SYMBOL}.h")
  file(WRITE "${asm}.in"
"    .section .rodata.quova_asset_${ASSET_SYMBOL},\"a\"
    .balign 16
    .global quova_asset_${ASSET_SYMBOL}_begin
    .global quova_asset_${ASSET_SYMBOL}_end
quova_asset_${ASSET_SYMBOL}_begin:
    .incbin \"${ASSET_FILE}\"
quova_asset_${ASSET_SYMBOL}_end:
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")
  configure_file("${asm}.in" "${asm}" COPYONLY)
  file(WRITE "${header}.in"
"// The embedded bytes of ${ASSET_SYMBOL}.
#pragma once
#include <cstddef>
#include <span>

extern \"C\" const unsigned char quova_asset_${ASSET_SYMBOL}_begin[];
extern \"C\" const unsigned char quova_asset_${ASSET_SYMBOL}_end[];

namespace quova_assets {
inline std::span<const unsigned char> ${ASSET_SYMBOL}() {
    return {quova_asset_${ASSET_SYMBOL}_begin, quova_asset_${ASSET_SYMBOL}_end};
}
}  // namespace quova_assets
")
  configure_file("${header}.in" "${header}" COPYONLY)
  add_library(${target} STATIC "${asm}")
  set_property(GLOBAL APPEND PROPERTY QUOVA_ASSETS ${target})
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${ASSET_FILE}")
  target_include_directories(${target} PUBLIC "${gen}")
endfunction()
