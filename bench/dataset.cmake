# Load + GetImage of a 2500 x 3000 16-bit image per syntax, beside the DICOM tools' decoders.
add_executable(bench_dataset ${CMAKE_CURRENT_LIST_DIR}/dataset/bench_dataset.cpp)
target_link_libraries(bench_dataset PRIVATE plavex_toolkit plavex_testsupport benchmark::benchmark)
