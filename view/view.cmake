target_sources(plavex_view PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cbasebitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clayerinfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windowlevel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stitch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/align.cpp
  ${CMAKE_CURRENT_LIST_DIR}/alignsearch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/alignlevels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/alignscore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/viewtransform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screenpicture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cplavexctrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cplavexctrlpaint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cplavexctrlmouse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cplavexctrlseams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cplavexctrl.h)
# The alignment's inner loops are written for the vectoriser, which -O2 leaves mostly unused.
if(NOT MSVC)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/alignlevels.cpp ${CMAKE_CURRENT_LIST_DIR}/alignscore.cpp
    PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3;-fassociative-math;-fno-signed-zeros;-fno-trapping-math>")
endif()
