# The upper layer's decoder and state machine fed with arbitrary peer bytes.
add_executable(fuzz_engine_pdu ${CMAKE_CURRENT_LIST_DIR}/fuzz_engine_pdu.cpp)
target_link_libraries(fuzz_engine_pdu PRIVATE plavex_toolkit)
target_link_options(fuzz_engine_pdu PRIVATE -fsanitize=fuzzer)
