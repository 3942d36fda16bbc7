# The station's receiving side against real DCMTK peers and a byte-level device, on 127.0.0.1.
plavex_add_test(receive_interop_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/receive/storescu_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/receive/rawpeer_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/receive/filing_test.cpp
  LIBS plavex_receive plavex_testsupport
  TIMEOUT 300
  LABELS interop)
