# C-STORE over loopback beside DCMTK's storescu and storescp (run by hand: bench_engine [repetitions]).
add_executable(bench_engine ${CMAKE_CURRENT_LIST_DIR}/engine/bench_engine.cpp)
target_link_libraries(bench_engine PRIVATE plavex_benchcpu plavex_testsupport plavex_toolkit DCMTK::dcmdata)
