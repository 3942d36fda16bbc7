# storescu into the station's receiver vs into DCMTK's storescp: bench/receive/receive_bench --help
add_executable(receive_bench ${CMAKE_CURRENT_SOURCE_DIR}/receive/receive_bench.cpp)
target_link_libraries(receive_bench PRIVATE plavex_benchsupport)
# Durable receiving against storescp idle, beside busy loops and a parallel compile, and the small
# image's wait under a held budget: bench/receive/receive_pressure_bench --help
add_executable(receive_pressure_bench ${CMAKE_CURRENT_SOURCE_DIR}/receive/pressure_bench.cpp)
target_link_libraries(receive_pressure_bench PRIVATE plavex_benchsupport)
