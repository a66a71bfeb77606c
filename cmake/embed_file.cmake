# Build step: writes a C++ source that holds the bytes of one file.
#   cmake -DINPUT=<file> -DOUTPUT=<.cpp> -DSYMBOL=<name> -P embed_file.cmake
# The source defines lumerand::embedded::<name> (the bytes, and one 0 after
# them so that a text can be read in place) and <name>_size (without the 0).
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "embed_file: ${INPUT} is missing")
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; not to be edited.
#include <cstddef>
#include <cstdint>

namespace lumerand::embedded {
extern const uint8_t ${SYMBOL}[];
extern const std::size_t ${SYMBOL}_size;
const uint8_t ${SYMBOL}[] = {
${bytes}0};
const std::size_t ${SYMBOL}_size = ${size};
}  // namespace lumerand::embedded
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
