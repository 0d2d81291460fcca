# Writes a C++ source defining quarnel::downloadPhp() from the bytes of INPUT.
file(READ "${INPUT}" content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"publish/DownloadPhp.h\"\n"
  "namespace quarnel {\n"
  "namespace {\n"
  "const unsigned char kBytes[] = {${bytes}};\n"
  "}\n"
  "std::string_view downloadPhp() { return {reinterpret_cast<const char*>(kBytes), sizeof kBytes}; }\n"
  "}  // namespace quarnel\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
