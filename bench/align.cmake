# Automatic alignment of a full-size three-plate set beside loading that set and copying its overlaps.
add_executable(align_bench ${CMAKE_CURRENT_LIST_DIR}/align/align_bench.cpp)
target_link_libraries(align_bench PRIVATE plavex_imaging plavex_toolkit plavex_testsupport benchmark::benchmark)
