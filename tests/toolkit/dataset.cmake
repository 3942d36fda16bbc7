plavex_add_test(toolkit_dataset_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dataset_io_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dataset_value_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dataset_image_test.cpp
  LIBS plavex_toolkit plavex_testsupport DCMTK::dcmdata
  TIMEOUT 300)
