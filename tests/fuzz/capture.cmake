# The capture path on arbitrary data set bytes, from the first fragment to the filed image.
add_executable(fuzz_capture ${CMAKE_CURRENT_LIST_DIR}/fuzz_capture.cpp)
target_link_libraries(fuzz_capture PRIVATE plavex_receive)
target_link_options(fuzz_capture PRIVATE -fsanitize=fuzzer)
