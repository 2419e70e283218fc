# The .cpp files in and below the given folders of the current directory.
function(foyer_sources variable)
  list(TRANSFORM ARGN APPEND "/*.cpp" OUTPUT_VARIABLE patterns)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()

# Compiles a folder of string files. Targets that link <name> can include generated/<name>.h, and
# <name>_PACKAGE names the HII package list, <name>_DEFLATED the same list deflated as an image carries
# it, and <name>_GUID is its GUID.
function(foyer_string_package name folder guid)
  set(stem ${PROJECT_BINARY_DIR}/generated/${name})
  set(compiler ${PROJECT_SOURCE_DIR}/tools/compile_strings.py)
  set(texts ${PROJECT_SOURCE_DIR}/config/texts.txt)
  file(GLOB languages CONFIGURE_DEPENDS ${folder}/*.txt)
  add_custom_command(
    OUTPUT ${stem}.bin ${stem}.deflated.bin
    BYPRODUCTS ${stem}.h
    COMMAND Python3::Interpreter ${compiler} --guid ${guid} --texts ${texts} --package ${stem}.bin
            --deflated ${stem}.deflated.bin --header ${stem}.h ${ARGN} ${languages}
    DEPENDS ${compiler} ${texts} ${languages}
    COMMENT "Compiling the strings in ${folder}")
  add_library(${name} INTERFACE ${stem}.bin ${stem}.deflated.bin)
  target_include_directories(${name} INTERFACE ${PROJECT_BINARY_DIR})
  set(${name}_PACKAGE ${stem}.bin CACHE INTERNAL "")
  set(${name}_DEFLATED ${stem}.deflated.bin CACHE INTERNAL "")
  set(${name}_GUID ${guid} CACHE INTERNAL "")
endfunction()

# A UEFI image, <name>.efi, in the top build folder. STRINGS, deflated, becomes its HII resource.
#   foyer_image(<name> DRIVER|APPLICATION ENTRY <symbol> [STRINGS <package>] [SOURCES <file>...])
function(foyer_image name kind)
  cmake_parse_arguments(PARSE_ARGV 2 image "" "ENTRY;STRINGS" "SOURCES")
  set(subsystem_APPLICATION 10)
  set(subsystem_DRIVER 11)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/src/support/freestanding.cpp ${image_SOURCES})
  set_target_properties(${name} PROPERTIES SUFFIX .efi RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  target_link_options(${name} PRIVATE LINKER:-e,${image_ENTRY},-u,${image_ENTRY},--subsystem,${subsystem_${kind}})
  target_link_libraries(${name} PRIVATE foyer_support)
  if(image_STRINGS)
    set(resource ${CMAKE_CURRENT_BINARY_DIR}/${name}_strings)
    file(CONFIGURE OUTPUT ${resource}.rc CONTENT "1 HII \"${${image_STRINGS}_DEFLATED}\"\n")
    add_custom_command(
      OUTPUT ${resource}.o
      COMMAND ${FOYER_WINDRES} --preprocessor=cat ${resource}.rc ${resource}.o
      DEPENDS ${image_STRINGS} ${${image_STRINGS}_DEFLATED})
    target_sources(${name} PRIVATE ${resource}.o)
  endif()
endfunction()
