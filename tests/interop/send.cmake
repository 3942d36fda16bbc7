# The sender against DCMTK storescp, a private Orthanc and scripted archives, all on 127.0.0.1.
plavex_add_test(send_interop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/send/send_interop_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/send/sendstation.cpp
          ${CMAKE_CURRENT_LIST_DIR}/send/scriptedarchive.cpp
          ${CMAKE_SOURCE_DIR}/tests/send/sendapp.cpp
  LIBS plavex_send plavex_testsupport DCMTK::dcmdata Qt6::Network
  TIMEOUT 180
  LABELS interop)

# The sender over TLS, against storescp +tls and an Orthanc with DICOM TLS; and to DICOMweb
# archives (Orthanc's DICOMweb plugin and a gateway, over HTTP and HTTPS).
plavex_add_test(send_tls_interop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/send/send_tls_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/send/send_stow_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/send/certificatestest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/send/sendstation.cpp
          ${CMAKE_SOURCE_DIR}/tests/send/sendapp.cpp
  LIBS plavex_send plavex_testsupport DCMTK::dcmdata Qt6::Network
  TIMEOUT 240
  LABELS interop)
target_compile_definitions(send_tls_interop_tests PRIVATE PLAVEX_SOURCE_TREE="${CMAKE_SOURCE_DIR}")

