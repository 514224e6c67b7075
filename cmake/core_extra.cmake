# Additions to kelvio_core that need more than the source glob.

# Windows data protection lives in crypt32.
if(WIN32)
  target_link_libraries(kelvio_core PUBLIC crypt32)
endif()
