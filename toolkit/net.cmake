# Upper layer (PS3.8) and DIMSE (PS3.7): sources added by the engine.
target_sources(plavex_toolkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ldicomnet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomnet_dimse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomnet_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomassociate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/pdu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/fsm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/dimse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/connection.h
  ${CMAKE_CURRENT_LIST_DIR}/ul/connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/connection_pdu.cpp)
