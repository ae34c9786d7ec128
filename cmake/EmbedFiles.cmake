# quorvin_embed(TARGET_SOURCES_VAR NAMESPACE ns SYMBOL name FILE path)
# turns a file into a C++ source defining `std::span<const unsigned char> ns::name()`,
# regenerated whenever the file changes.
function(quorvin_embed out_var)
  cmake_parse_arguments(EMBED "" "NAMESPACE;SYMBOL;FILE" "" ${ARGN})
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${EMBED_SYMBOL}.cpp")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${EMBED_FILE} -DOUTPUT=${output}
            -DNAMESPACE=${EMBED_NAMESPACE} -DSYMBOL=${EMBED_SYMBOL}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${EMBED_FILE} ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${EMBED_FILE}")
  set(${out_var} ${${out_var}} ${output} PARENT_SCOPE)
endfunction()
