# Upper layer (PS3.8) and DIMSE (PS3.7): sources added by the engine.
target_sources(plavex_toolkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ldicomnet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomnet_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomassociate.cpp)
