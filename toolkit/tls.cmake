# DICOM over TLS: the station's identity and trust turned into the transport's configuration.
target_sources(plavex_toolkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ldicomtls.h
  ${CMAKE_CURRENT_LIST_DIR}/ul/tlssettings.h
  ${CMAKE_CURRENT_LIST_DIR}/ul/tls.h
  ${CMAKE_CURRENT_LIST_DIR}/ul/tls.cpp)
