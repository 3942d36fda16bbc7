# storescu into the station's receiver vs into DCMTK's storescp: bench/receive/receive_bench --help
add_executable(receive_bench ${CMAKE_CURRENT_SOURCE_DIR}/receive/receive_bench.cpp)
target_link_libraries(receive_bench PRIVATE plavex_benchsupport)
