# Capture mode: naming rules, post-processing and raw P-DATA capture.
plavex_add_test(capture_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/capture_naming_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_pdv_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_filing_test.cpp
  LIBS plavex_receive plavex_testsupport DCMTK::dcmdata DCMTK::dcmjpeg)
