# Capture mode against DCMTK's storescu on 127.0.0.1, in every transfer syntax the station files.
plavex_add_test(capture_interop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture/capture_storescu_test.cpp
  LIBS plavex_receive plavex_testsupport DCMTK::dcmdata
  LABELS interop
  TIMEOUT 600)
