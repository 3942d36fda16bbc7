# Dataset bodies from outside (the network) and their frames through every decoder.
add_executable(fuzz_dataset_body ${CMAKE_CURRENT_LIST_DIR}/fuzz_dataset_body.cpp)
target_link_libraries(fuzz_dataset_body PRIVATE plavex_toolkit)
target_link_options(fuzz_dataset_body PRIVATE -fsanitize=fuzzer)
