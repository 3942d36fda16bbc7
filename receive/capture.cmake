# Capture mode: raw P-DATA capture, naming rules and post-processing of received objects.
target_sources(plavex_receive PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/capturefiling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/captureworkfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cdicomnetclientcapture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpdatacapture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filenaming.cpp
  ${CMAKE_CURRENT_LIST_DIR}/postprocess.cpp)
