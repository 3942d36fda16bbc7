# The station end to end: storescu sends a set, the operator aligns and saves, storescp archives it;
# examinations of two patients from storescu, and two saves into Orthanc.
plavex_add_test(workstation_interop_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/workstation/wsfixture.cpp
          ${CMAKE_SOURCE_DIR}/tests/workstation/endtoend_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/workstation/examarrival_test.cpp
  LIBS plavex_workstation plavex_testsupport
  LABELS interop
  TIMEOUT 180)
target_include_directories(workstation_interop_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/workstation)
# The headless station is the real executable.
target_compile_definitions(workstation_interop_tests PRIVATE PLAVEX_EXECUTABLE="$<TARGET_FILE:plavex>")
add_dependencies(workstation_interop_tests plavex)
