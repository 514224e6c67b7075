# Additions to kelvio_core that need more than the source glob.

# Windows data protection lives in crypt32; std::min and std::max stay usable
# beside <windows.h>.
if(WIN32)
  target_link_libraries(kelvio_core PUBLIC crypt32 ws2_32)
  target_compile_definitions(kelvio_core PUBLIC NOMINMAX)
  # The static ICU of the cross build: its data library last on the line.
  if(CMAKE_CROSSCOMPILING)
    find_package(ICU REQUIRED COMPONENTS data)
    target_compile_definitions(kelvio_core PUBLIC U_STATIC_IMPLEMENTATION)
    target_link_libraries(kelvio_core PUBLIC ICU::i18n ICU::uc ICU::data)
  endif()
endif()

# The built-in machine package, packed from machines/MX_340_70 at build time.
set(KELVIO_PAYLOAD_SOURCE ${CMAKE_BINARY_DIR}/generated/kelvio/machine_payload.cpp)
set(KELVIO_PAYLOAD_INPUTS
  ${KELVIO_ROOT}/machines/MX_340_70/MX_340_70.mcf
  ${KELVIO_ROOT}/machines/MX_340_70/MX_340_70.tool
  ${KELVIO_ROOT}/machines/MX_340_70/machine.json)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/kelvio)
# A cross build packs with a packer built for this machine (tools/host).
set(KELVIO_PAYLOAD_TOOL make_machine_payload)
if(CMAKE_CROSSCOMPILING AND KELVIO_HOST_PAYLOAD_TOOL)
  set(KELVIO_PAYLOAD_TOOL ${KELVIO_HOST_PAYLOAD_TOOL})
endif()
add_custom_command(
  OUTPUT ${KELVIO_PAYLOAD_SOURCE}
  COMMAND ${KELVIO_PAYLOAD_TOOL} ${KELVIO_ROOT}/machines/MX_340_70 ${KELVIO_PAYLOAD_SOURCE}
  DEPENDS ${KELVIO_PAYLOAD_TOOL} ${KELVIO_PAYLOAD_INPUTS}
  COMMENT "Packing the built-in machine package"
  VERBATIM)
target_sources(kelvio_core PRIVATE ${KELVIO_PAYLOAD_SOURCE})
