# The memory as lines of text, shared by the tests and the fuzz targets (the
# fuzz build builds no tests, so both include this file).
if(NOT TARGET corvane_memory_lines)
    add_library(corvane_memory_lines STATIC
        ${CMAKE_CURRENT_LIST_DIR}/MemoryLines.h ${CMAKE_CURRENT_LIST_DIR}/MemoryLines.cpp)
    target_link_libraries(corvane_memory_lines PUBLIC corvane_memory Qt5::Core)
endif()
