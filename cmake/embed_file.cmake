# Script mode helper for quorvin_embed: writes INPUT's bytes as a C++ array.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
"// Generated from ${INPUT}; do not edit.\n#include <span>\n\nnamespace ${NAMESPACE} {\nnamespace {\nconstexpr unsigned char kData[] = {\n${bytes}0};\n}  // namespace\n\nstd::span<const unsigned char> ${SYMBOL}() { return {kData, ${size}}; }\n\n}  // namespace ${NAMESPACE}\n")
