# The template helpers: whole templates in and out of the memory, random
# templates; free of any test framework. Shared by the tests and the
# benchmarks (a benchmark build has no tests, so both include this file).
if(NOT TARGET corvane_template_helpers)
    add_library(corvane_template_helpers STATIC
        ${CMAKE_CURRENT_LIST_DIR}/TemplateHelpers.h ${CMAKE_CURRENT_LIST_DIR}/TemplateHelpers.cpp)
    target_link_libraries(corvane_template_helpers PUBLIC corvane_memory)
endif()
