# LibTomMath, built for the driver from source: the firmware build cannot use a library that needs a
# C library. The source is Debian's source package, fetched into the build folder at configure time,
# or the folder that FOYER_LIBTOMMATH_SOURCE names. Its memory comes from the driver's own heap.
set(FOYER_LIBTOMMATH_SOURCE "" CACHE PATH "A LibTomMath source folder (empty: fetch Debian's source package)")

set(tommath_source ${FOYER_LIBTOMMATH_SOURCE})
if(NOT tommath_source)
  set(fetched ${PROJECT_BINARY_DIR}/libtommath)
  file(GLOB tommath_source LIST_DIRECTORIES true ${fetched}/libtommath-*)
  if(NOT EXISTS ${tommath_source}/tommath.h)
    message(STATUS "Fetching Debian's LibTomMath source package")
    execute_process(
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/fetch_libtommath.sh ${fetched}
      OUTPUT_VARIABLE tommath_source
      OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE fetch_result)
    if(NOT fetch_result EQUAL 0 OR NOT EXISTS ${tommath_source}/tommath.h)
      message(FATAL_ERROR "Could not fetch LibTomMath's source package. Install dpkg-dev, or set "
                          "FOYER_LIBTOMMATH_SOURCE to a LibTomMath source folder.")
    endif()
  endif()
elseif(NOT EXISTS ${tommath_source}/tommath.h)
  message(FATAL_ERROR "FOYER_LIBTOMMATH_SOURCE (${tommath_source}) holds no tommath.h")
endif()

file(GLOB tommath_sources ${tommath_source}/bn_*.c)
# The random sources read the operating system's generator, which firmware does not have.
list(FILTER tommath_sources EXCLUDE REGEX "/bn_(s_mp_rand_platform|mp_rand)\\.c$")
add_library(tommath STATIC ${tommath_sources})
target_include_directories(tommath SYSTEM PUBLIC ${tommath_source})
target_compile_definitions(tommath PUBLIC MP_NO_FILE PRIVATE MP_MALLOC=BigIntAllocate MP_CALLOC=BigIntAllocateZeroed
                                           MP_REALLOC=BigIntReallocate MP_FREE=BigIntFree)
set_target_properties(tommath PROPERTIES COMPILE_WARNING_AS_ERROR OFF POSITION_INDEPENDENT_CODE OFF)
target_compile_options(tommath PRIVATE -w)
# Its 128-bit divisions are calls into the compiler's own library, which must come after it.
target_link_libraries(tommath INTERFACE $<$<BOOL:${CMAKE_CROSSCOMPILING}>:gcc>)
