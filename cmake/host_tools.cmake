# The firmware build runs build tools that are host programs, such as the setup-data compiler. They
# come from a host build of this same source tree inside the firmware build folder.
#   foyer_host_tool_output(<variable> TARGET <host target> OUTPUT <files in the host build folder>...)
# sets <variable> to the files and makes the target foyer_host_tools bring them up to date.
include(ExternalProject)

function(foyer_host_tool_output variable)
  cmake_parse_arguments(PARSE_ARGV 1 tool "" "TARGET" "OUTPUT")
  set(folder ${PROJECT_BINARY_DIR}/host-tools)
  if(NOT TARGET foyer_host_tools)
    ExternalProject_Add(foyer_host_tools
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${folder}
      CMAKE_GENERATOR Ninja
      CMAKE_ARGS -DFOYER_LIBTOMMATH_SOURCE=${tommath_source}
      BUILD_COMMAND ""
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON)
  endif()
  list(TRANSFORM tool_OUTPUT PREPEND ${folder}/ OUTPUT_VARIABLE outputs)
  ExternalProject_Add_Step(foyer_host_tools ${tool_TARGET}
    COMMAND ${CMAKE_COMMAND} --build ${folder} --target ${tool_TARGET}
    DEPENDEES configure
    DEPENDERS build
    BYPRODUCTS ${outputs}
    ALWAYS ON)
  set(${variable} ${outputs} PARENT_SCOPE)
endfunction()
