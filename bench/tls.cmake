# storescu (+tls) into the station's plain and TLS ports vs into DCMTK's storescp +tls.
add_executable(tls_bench ${CMAKE_CURRENT_SOURCE_DIR}/tls/tls_bench.cpp)
target_link_libraries(tls_bench PRIVATE plavex_benchsupport)
target_compile_definitions(tls_bench PRIVATE PLAVEX_SOURCE_TREE="${CMAKE_SOURCE_DIR}")
