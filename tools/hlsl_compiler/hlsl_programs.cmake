# The renderer's HLSL programs compiled to byte code at build time by hlslc
# (build_hlslc.sh beside this file; scripts/setup builds it once per machine,
# configuring builds it when missing). Used by renderer/d3d11 in the Windows
# configuration.
#
# quorvel_hlsl_programs(OUTPUT file.inc
#                       PROGRAM "source name" ENTRY PROFILE MACROS FILE[,FILE...]
#                       ...)
# MACROS is NAME=VALUE[,NAME=VALUE...] or - for none. Each PROGRAM becomes one
# build step; a program that does not compile fails the build with hlslc's
# messages (file and line). OUTPUT gets one table row per program.

set(QUORVEL_HLSL_COMPILER_DIR ${CMAKE_CURRENT_LIST_DIR})

function(quorvel_find_hlslc out)
  execute_process(
    COMMAND bash ${QUORVEL_HLSL_COMPILER_DIR}/build_hlslc.sh
    OUTPUT_VARIABLE program
    ERROR_VARIABLE messages
    RESULT_VARIABLE result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0 OR NOT EXISTS "${program}")
    message(FATAL_ERROR "The HLSL compiler could not be built (tools/hlsl_compiler/build_hlslc.sh):\n"
                        "${messages}\nRun scripts/setup, or set QUORVEL_HLSLC_MIRROR.")
  endif()
  set(${out} ${program} PARENT_SCOPE)
endfunction()

function(quorvel_hlsl_programs)
  cmake_parse_arguments(ARG "" "OUTPUT" "" ${ARGN})
  quorvel_find_hlslc(hlslc)
  set(rest ${ARG_UNPARSED_ARGUMENTS})
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/hlsl_programs)
  file(MAKE_DIRECTORY ${folder})
  set(manifest "")
  set(outputs "")
  set(index 0)
  list(LENGTH rest remaining)
  while(remaining GREATER 0)
    list(POP_FRONT rest keyword source_name entry profile macros files)
    if(NOT keyword STREQUAL "PROGRAM" OR NOT files)
      message(FATAL_ERROR "quorvel_hlsl_programs: PROGRAM \"source name\" ENTRY PROFILE MACROS FILES")
    endif()
    string(REPLACE "," ";" file_list "${files}")
    set(defines "")
    if(NOT macros STREQUAL "-")
      string(REPLACE "," ";" macro_list "${macros}")
      foreach(macro IN LISTS macro_list)
        list(APPEND defines -D ${macro})
      endforeach()
    endif()
    string(MAKE_C_IDENTIFIER "${index}_${entry}_${macros}" stem)
    set(output ${folder}/${stem}.dxbc)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${hlslc} --profile ${profile} --entry ${entry} ${defines} -o ${output} ${file_list}
      DEPENDS ${file_list} ${hlslc}
      COMMENT "Compiling HLSL ${entry} (${profile}, ${macros})"
      VERBATIM)
    list(APPEND outputs ${output})
    string(APPEND manifest "${source_name}|${entry}|${macros}|${output}\n")
    math(EXPR index "${index} + 1")
    list(LENGTH rest remaining)
  endwhile()
  set(manifest_file ${folder}/manifest.txt)
  file(CONFIGURE OUTPUT ${manifest_file} CONTENT "${manifest}")
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest_file} -DOUTPUT=${ARG_OUTPUT}
            -P ${QUORVEL_HLSL_COMPILER_DIR}/embed_bytecode.cmake
    DEPENDS ${outputs} ${manifest_file} ${QUORVEL_HLSL_COMPILER_DIR}/embed_bytecode.cmake
    COMMENT "Embedding the byte code of ${index} HLSL programs"
    VERBATIM)
endfunction()
