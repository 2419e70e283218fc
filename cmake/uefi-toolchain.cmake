# Freestanding x86-64 PE images. MinGW's calling convention and image format are UEFI's.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
find_program(FOYER_WINDRES x86_64-w64-mingw32-windres REQUIRED)

# UEFI calls with the stack aligned to 16 bytes; without unwind tables GCC would not assume it and would
# realign the stack in every function that keeps a 16-byte value there. The image is far below 2 GiB, so
# the small code model reaches every symbol directly instead of through a pointer of its own.
string(JOIN " " freestanding -Os -ffreestanding -mno-red-zone -mno-stack-arg-probe
       -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-ident -mincoming-stack-boundary=4
       -mcmodel=small)
set(CMAKE_C_FLAGS_INIT "${freestanding}")
# Without -mno-ms-bitfields, packed structures would be laid out unlike the host's.
set(CMAKE_CXX_FLAGS_INIT "${freestanding} -mno-ms-bitfields -fno-exceptions -fno-rtti -fno-threadsafe-statics")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -s -Wl,--dynamicbase,--nxcompat,--enable-reloc-section,--no-insert-timestamp")
