# Realistic bank contents made from a seed, and the committed factory-like
# bank file. Shared by the tests and the benchmarks (a benchmark build has no
# tests, so both include this file).
if(NOT TARGET corvane_bank_fixture)
    add_library(corvane_bank_fixture STATIC
        ${CMAKE_CURRENT_LIST_DIR}/BankFixture.h ${CMAKE_CURRENT_LIST_DIR}/BankFixture.cpp)
    target_link_libraries(corvane_bank_fixture PUBLIC corvane_memory Qt5::Core)
    target_compile_definitions(corvane_bank_fixture PRIVATE
        CORVANE_MEMORY_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/memory/data")
endif()
