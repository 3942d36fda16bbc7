# Capture mode against the assembled-data-set mode (in memory and over the network with storescu),
# and pixel conversion against the DCMTK and GDCM command-line tools: bench/capture_bench
add_executable(capture_bench ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
target_link_libraries(capture_bench PRIVATE plavex_benchsupport DCMTK::dcmdata
  benchmark::benchmark)

