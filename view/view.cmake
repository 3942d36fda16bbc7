target_sources(plavex_view PRIVATE ${CMAKE_CURRENT_LIST_DIR}/placeholder.cpp)
