# The capture path on arbitrary data set bytes, from the first fragment to the filed image.
add_executable(capture_fuzz ${CMAKE_CURRENT_LIST_DIR}/capture_fuzz.cpp)
target_link_libraries(capture_fuzz PRIVATE plavex_receive)
target_link_options(capture_fuzz PRIVATE -fsanitize=fuzzer)
