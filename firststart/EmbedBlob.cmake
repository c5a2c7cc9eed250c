# Writes the bytes of INPUT as the C++ array that DefaultDocuments.cpp reads.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from the packed default documents; do not edit.\n#include <cstddef>\n\n"
     "namespace zv {\nextern const unsigned char DefaultDocumentsBytes[];\nextern const std::size_t DefaultDocumentsSize;\n"
     "alignas(16) const unsigned char DefaultDocumentsBytes[] = {\n${bytes}};\n"
     "const std::size_t DefaultDocumentsSize = ${size};\n}  // namespace zv\n")
