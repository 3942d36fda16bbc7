# The engine against DCMTK's echoscu, storescu and storescp, pixelmed's and odil's storage SCU and
# SCP, on 127.0.0.1.
plavex_add_test(engine_interop_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/toolkit/net_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine/engine_interop_test.cpp
  LIBS plavex_testsupport plavex_toolkit DCMTK::dcmdata
  TIMEOUT 300
  LABELS interop)
target_compile_definitions(engine_interop_tests PRIVATE
  PLAVEX_ODIL_STORESCP="${CMAKE_CURRENT_LIST_DIR}/engine/odil_storescp.py")
