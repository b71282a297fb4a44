# Shared CMake helpers.

# xom_glob_library(<name> <deps...>): a static library from every .cpp/.h in the
# calling folder (not recursive). Does nothing while the folder has no sources.
function(xom_glob_library name)
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    if(NOT sources)
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# xom_embed_file(<input> <output.cpp> <symbol>): writes a .cpp defining
# `extern const unsigned char <symbol>[]` and `extern const unsigned long long <symbol>Size`
# with the bytes of <input>, regenerated whenever the input changes.
function(xom_embed_file input output symbol)
    add_custom_command(
        OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
                -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
        DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
        VERBATIM)
endfunction()
