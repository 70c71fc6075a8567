# Writes OUTPUT: C++ array definitions holding each HLSL file of SOURCE_DIR
# named in NAMES as text (main.hlsl -> kMainHlsl), included by
# shader_sources.cpp. NAMES is comma-separated. Run with cmake -P.
string(REPLACE "," ";" NAMES "${NAMES}")
set(body "// Generated from renderer/shaders/*.hlsl; do not edit.\n")
foreach(name IN LISTS NAMES)
  file(READ "${SOURCE_DIR}/${name}.hlsl" text)
  string(SUBSTRING "${name}" 0 1 first)
  string(SUBSTRING "${name}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  string(APPEND body "constexpr char k${first}${rest}Hlsl[] = R\"hlsl_text(${text})hlsl_text\";\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
