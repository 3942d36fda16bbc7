# Loading a three-image set and saving its stitch, each beside the memcpy / plain write of its bytes.
add_executable(workstation_bench ${CMAKE_CURRENT_LIST_DIR}/workstation/workstation_bench.cpp)
target_link_libraries(workstation_bench PRIVATE plavex_workstation plavex_testsupport benchmark::benchmark)
target_include_directories(workstation_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
