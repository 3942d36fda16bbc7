# The stitched image sent 20 times into storescp: the station's sender against DCMTK storescu.
add_executable(send_bench ${CMAKE_CURRENT_LIST_DIR}/send/send_bench.cpp)
target_link_libraries(send_bench PRIVATE plavex_send plavex_receive plavex_audit plavex_testsupport plavex_benchcpu benchmark::benchmark Qt6::Network)
target_compile_definitions(send_bench PRIVATE PLAVEX_SOURCE_TREE="${CMAKE_SOURCE_DIR}")
