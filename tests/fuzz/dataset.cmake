# Dataset bodies from outside (the network) and their frames through every decoder.
add_executable(dataset_fuzz ${CMAKE_CURRENT_LIST_DIR}/dataset_fuzz.cpp)
target_link_libraries(dataset_fuzz PRIVATE plavex_toolkit)
target_link_options(dataset_fuzz PRIVATE -fsanitize=fuzzer)
