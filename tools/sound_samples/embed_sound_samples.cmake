# Writes OUTPUT: one byte array per Ogg file of SOURCE_DIR named in NAMES (comma-separated;
# click.ogg -> kClickOgg), included by the sample-data writer. Run with cmake -P.
string(REPLACE "," ";" NAMES "${NAMES}")
set(body "// Generated from tools/sound_samples/*.ogg; do not edit.\n")
foreach(name IN LISTS NAMES)
  file(READ "${SOURCE_DIR}/${name}.ogg" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(SUBSTRING "${name}" 0 1 first)
  string(SUBSTRING "${name}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  string(APPEND body "constexpr unsigned char k${first}${rest}Ogg[] = {${bytes}};\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
