# The test host: loads the built libquendor.so with dlopen and plays the host
# DAW and the keyboard through counted fakes. Shared by the extension's tests
# and its benchmark (a benchmark build has no tests, so both include this
# file).
if(NOT TARGET quendor_testhost)
    find_package(GTest REQUIRED)
    add_library(quendor_testhost STATIC
        ${CMAKE_CURRENT_LIST_DIR}/Fake.h ${CMAKE_CURRENT_LIST_DIR}/Fake.cpp
        ${CMAKE_CURRENT_LIST_DIR}/HostFakes.h ${CMAKE_CURRENT_LIST_DIR}/HostFakes.cpp
        ${CMAKE_CURRENT_LIST_DIR}/KeyboardModel.h ${CMAKE_CURRENT_LIST_DIR}/KeyboardModel.cpp
        ${CMAKE_CURRENT_LIST_DIR}/Studio.h ${CMAKE_CURRENT_LIST_DIR}/Studio.cpp
        ${CMAKE_CURRENT_LIST_DIR}/QuendorModule.h ${CMAKE_CURRENT_LIST_DIR}/QuendorModule.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TestHost.h ${CMAKE_CURRENT_LIST_DIR}/TestHost.cpp)
    target_link_libraries(quendor_testhost PUBLIC GTest::gtest ${CMAKE_DL_LIBS})
    target_compile_definitions(quendor_testhost PRIVATE QUENDOR_LIBRARY_PATH="$<TARGET_FILE:quendor>")
    add_dependencies(quendor_testhost quendor)
    set_target_properties(quendor_testhost PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endif()
