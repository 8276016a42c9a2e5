# cmake -DIN=<file> -DOUT=<cpp> -DNAME=<symbol> -P EmbedFile.cmake
# Writes the bytes of IN as `const unsigned char NAME[]` (namespace vl) into OUT.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" len)
math(EXPR bytes "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" body "${body}")
file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.\n#include <cstddef>\nnamespace vl {\nextern const unsigned char ${NAME}[${bytes}] = {\n${body}\n};\nextern const size_t ${NAME}Size = ${bytes};\n}\n")
