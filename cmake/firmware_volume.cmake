# A firmware volume that holds one driver file: its dependency expression, its image and its freeform
# sections, which the driver reads back from its own file; and raw files that it reads whole.
#   foyer_firmware_volume(<output> DRIVER <target> NAME <file GUID> [FREEFORM <GUID> <file>]...
#                         [RAW <file GUID> <file>]...)
function(foyer_firmware_volume output)
  cmake_parse_arguments(PARSE_ARGV 1 volume "" "DRIVER;NAME" "FREEFORM;RAW")
  set(packer ${PROJECT_SOURCE_DIR}/tools/pack_fv.py)
  set(sections)
  set(inputs)
  while(volume_FREEFORM)
    list(POP_FRONT volume_FREEFORM guid file)
    list(APPEND sections --freeform ${guid}=${file})
    list(APPEND inputs ${file})
  endwhile()
  while(volume_RAW)
    list(POP_FRONT volume_RAW guid file)
    list(APPEND sections --raw ${guid}=${file})
    list(APPEND inputs ${file})
  endwhile()
  add_custom_command(
    OUTPUT ${output}
    COMMAND Python3::Interpreter ${packer} --driver $<TARGET_FILE:${volume_DRIVER}> --name ${volume_NAME}
            ${sections} --output ${output}
    DEPENDS ${packer} ${volume_DRIVER} ${inputs}
    COMMENT "Packing ${volume_DRIVER} into a firmware volume")
endfunction()
