# corvane_add_subfolders([EXCEPT name...]): adds every subfolder of the
# current source folder that has a CMakeLists.txt, in name order, so that a
# new piece needs no edit of its parent folder.
function(corvane_add_subfolders)
    cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
    file(GLOB _dirs CONFIGURE_DEPENDS LIST_DIRECTORIES true
         RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT _dirs)
    foreach(dir IN LISTS _dirs)
        if(NOT dir IN_LIST ARG_EXCEPT AND IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()
