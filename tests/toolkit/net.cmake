plavex_add_test(toolkit_net_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/net_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_pdu_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_fsm_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_dimse_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_hostile_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_api_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_messages_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_inflight_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_transport_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_socketio_test.cpp
  LIBS plavex_testsupport plavex_toolkit DCMTK::dcmdata
  TIMEOUT 300)
