# The signing key of the board's applications, made once in the build folder and never kept anywhere
# else, and the applications it signs. The firmware carries only the public modulus.
set(signing_key ${PROJECT_BINARY_DIR}/keys/applications.pem)
set(key_header ${PROJECT_BINARY_DIR}/generated/diagnostics_key.h)
add_custom_command(
  OUTPUT ${signing_key}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/keys
  COMMAND openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_keygen_pubexp:65537
          -out ${signing_key}
  COMMENT "Making the build's signing key")
add_custom_command(
  OUTPUT ${key_header}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/key_header.py --key ${signing_key}
          --name DIAGNOSTICS_PUBLIC_MODULUS --output ${key_header}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/key_header.py ${signing_key})
target_sources(foyer_board PRIVATE ${key_header})

# The update key and policy, raw files of the driver's firmware volume: the modulus of the same key, and
# a policy that asks for a signature on every image to be flashed. board_volume_files is what the
# volume adds for them.
set(FOYER_UPDATE_POLICY_FLAGS 0x08 CACHE STRING "The flag byte of the update policy (0x08: flash signed images only)")
set(update_key ${PROJECT_BINARY_DIR}/generated/update_key.bin)
set(update_policy ${PROJECT_BINARY_DIR}/generated/update_policy.bin)
add_custom_command(
  OUTPUT ${update_key}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/key_header.py --key ${signing_key} --binary
          --output ${update_key}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/key_header.py ${signing_key})
add_custom_command(
  OUTPUT ${update_policy}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/update_policy.py --flags ${FOYER_UPDATE_POLICY_FLAGS}
          --output ${update_policy}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/update_policy.py)
set(board_volume_files RAW E6264F52-63FC-488A-B93D-98EBFFC089B3 ${update_key}
                       RAW D29E7C99-764E-4BC8-8DC7-5B066CD2816A ${update_policy})

if(CMAKE_CROSSCOMPILING)
  # Each application goes to apps/<folder>/<file> with its detached signature beside it, the layout
  # that the driver looks for on a disk. SIGN passes sign.py its digest and byte order.
  set(apps_folder ${PROJECT_BINARY_DIR}/apps)
  function(foyer_signed_application name)
    cmake_parse_arguments(PARSE_ARGV 1 app "" "SOURCE;FOLDER;FILE;SIGNATURE" "SIGN")
    foyer_image(${name} APPLICATION ENTRY ApplicationEntryPoint SOURCES ${app_SOURCE})
    set(placed ${apps_folder}/${app_FOLDER}/${app_FILE})
    set(signature ${apps_folder}/${app_FOLDER}/${app_SIGNATURE})
    add_custom_command(
      OUTPUT ${placed} ${signature}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${apps_folder}/${app_FOLDER}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}> ${placed}
      COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/sign.py --key ${signing_key} ${app_SIGN}
              --output ${signature} ${placed}
      DEPENDS ${name} ${signing_key} ${CMAKE_CURRENT_LIST_DIR}/sign.py
      COMMENT "Signing ${app_FILE}")
    add_custom_target(${name}_signed ALL DEPENDS ${placed} ${signature})
  endfunction()

  foyer_signed_application(diagnostics_app SOURCE ${CMAKE_CURRENT_LIST_DIR}/diagnostics.cpp
                           FOLDER EFI/BV/Tessvane FILE Tessvane.efi SIGNATURE Tessvane.s12)
  foyer_signed_application(update_app SOURCE ${CMAKE_CURRENT_LIST_DIR}/update.cpp FOLDER EFI/BV/BIOSUpdate
                           FILE BvBiosUpdate.efi SIGNATURE BvBiosUpdate.sig SIGN --digest sha1 --reversed)

  # Test-only applications for the machine tests, beside board.efi and never on a disk of users: an
  # operating-system tool's update request, and a stand-in for the factory recovery loader.
  foreach(application update_request recovery_loader)
    foyer_image(${application} APPLICATION ENTRY ApplicationEntryPoint
                SOURCES ${PROJECT_SOURCE_DIR}/tests/machine/${application}.cpp)
  endforeach()
endif()
