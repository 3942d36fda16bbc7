# Capture mode against the assembled-data-set mode, and pixel conversion against the DCMTK and
# GDCM command-line tools.
add_executable(capture_bench ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
target_link_libraries(capture_bench PRIVATE plavex_receive plavex_testsupport DCMTK::dcmdata
  benchmark::benchmark)

# Both modes over the network with storescu: bench/capture_net_bench [--runs N]
add_executable(capture_net_bench ${CMAKE_CURRENT_LIST_DIR}/capture_net_bench.cpp)
target_link_libraries(capture_net_bench PRIVATE plavex_receive plavex_testsupport)
