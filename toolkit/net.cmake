# Upper layer (PS3.8) and DIMSE (PS3.7): sources added by the engine.
target_sources(plavex_toolkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ldicomnet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomnet_dimse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomnet_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomnet_private.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/associate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/pdu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/fsm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/dimse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/datasetprogress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/acse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/transport.h
  ${CMAKE_CURRENT_LIST_DIR}/ul/transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/socketio.h
  ${CMAKE_CURRENT_LIST_DIR}/ul/socketio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/qtsocketio.h
  ${CMAKE_CURRENT_LIST_DIR}/ul/qtsocketio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/association.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/inflightbudget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/listener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ul/sheddingepisode.h
  ${CMAKE_CURRENT_LIST_DIR}/ul/sheddingepisode.cpp)
# Plain TCP at the descriptor, where there is one to read and write directly.
if(NOT WIN32)
  target_sources(plavex_toolkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ul/posixsocketio.h
    ${CMAKE_CURRENT_LIST_DIR}/ul/posixsocketio.cpp)
endif()
